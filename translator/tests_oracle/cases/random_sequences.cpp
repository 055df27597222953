/*
 * Builds random MIPS test functions as assembler text, integer and floating-point, each with three
 * sets of starting registers. One generator per kind returns an entry of one or more instructions;
 * the two public functions join entries into a body, close it with ret() and hand it to the
 * Builder, whose set they return. The draws come from the Builder's one seeded engine, so adding,
 * dropping or reordering a draw changes what follows it. Register $23 has to hold kData on entry
 * and no entry may write it, since loads and stores address memory through it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <random>

#include "case_builder.h"
#include "instruction_cases.h"

namespace oracle {

namespace {

using namespace case_builder;

// Destination and source registers of random sequences: not $0 (reads only), $at/$k0/$k1 (harness), $sp, $ra, or
// $23, which holds the data pointer.
const int kSeqRegs[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 25};

std::string random_instruction(Builder& B, bool wide) {
    auto reg = [&] { return kSeqRegs[B.rng() % std::size(kSeqRegs)]; };
    // Index 0 of kSeqRegs is $0, so starting at 1 keeps results out of it; $0 has to stay first in
    // that table.
    auto dst = [&] { return kSeqRegs[1 + B.rng() % (std::size(kSeqRegs) - 1)]; };
    const int d = dst(), s = reg(), t = reg();
    const int imm = int16_t(B.rng());
    const unsigned sa = B.rng() % 32;
    static const char* r32[] = {"addu", "subu", "and", "or", "xor", "nor", "slt", "sltu"};
    static const char* v32[] = {"sllv", "srlv", "srav"};
    static const char* sh32[] = {"sll", "srl", "sra"};
    static const char* i32[] = {"addiu", "slti", "sltiu"};
    static const char* u32[] = {"andi", "ori", "xori"};
    // The 64-bit lists leave out word arithmetic such as addu and sra: its result is undefined
    // when a source is not a sign-extended word, and registers here hold arbitrary 64-bit values.
    static const char* r64[] = {"daddu", "dsubu", "and", "or", "xor", "nor", "slt", "sltu"};
    static const char* v64[] = {"dsllv", "dsrlv", "dsrav"};
    static const char* sh64[] = {"dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32"};
    static const char* i64[] = {"daddiu", "slti", "sltiu"};
    static const char* ld32[] = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr"};
    static const char* st32[] = {"sb", "sh", "sw", "swl", "swr"};
    static const char* ld64[] = {"ld", "ldl", "ldr", "lb", "lbu", "lh", "lhu", "lwu", "lw"};
    static const char* st64[] = {"sd", "sdl", "sdr", "sb", "sh", "sw", "swl", "swr"};
    auto pick = [&](const auto& arr) { return arr[B.rng() % std::size(arr)]; };
    auto mem = [&](const char* op) {
        const std::string o = op;
        // Naturally aligned forms get their offset rounded down, while lwl, sdr and the like take
        // any byte. A draw of 0x3FF becomes 1016 for ld, 1020 for lw and 1023 for lwl.
        const int align = (o == "ld" || o == "sd")                 ? 8
                          : (o == "lw" || o == "sw" || o == "lwu") ? 4
                          : (o == "lh" || o == "lhu" || o == "sh") ? 2
                                                                   : 1;
        // Stores read t, which may be $0, and loads write d, which may not. The first letter is
        // enough to tell them apart.
        return fmt::format("  {} ${}, {}($23)\n", op, o[0] == 's' ? t : d, int(B.rng() % 0x400) / align * align);
    };
    switch (B.rng() % 9) {
        case 0:
        case 1:
            return fmt::format("  {} ${}, ${}, ${}\n", wide ? pick(r64) : pick(r32), d, s, t);
        case 2:
            return fmt::format("  {} ${}, ${}, ${}\n", wide ? pick(v64) : pick(v32), d, t, s);
        case 3:
            return fmt::format("  {} ${}, ${}, {}\n", wide ? pick(sh64) : pick(sh32), d, t, sa);
        case 4:
            return fmt::format("  {} ${}, ${}, {}\n", wide ? pick(i64) : pick(i32), d, s, imm);
        case 5:
            // The wide form places bits in the upper half: imm 0x1234 with sa 4 gives 0x12340000,
            // then a left shift by 36 gives 0x2340000000000000.
            return wide ? fmt::format("  lui ${}, {:#x}\n  dsll32 ${}, ${}, {}\n", d, imm & 0xFFFF, d, d, sa)
                        : fmt::format("  {} ${}, ${}, {:#x}\n", pick(u32), d, s, imm & 0xFFFF);
        case 6: {
            // Divisors are forced odd, so never zero.
            const char* mul = wide ? pick(std::array{"dmult", "dmultu", "ddiv", "ddivu"})
                                   : pick(std::array{"mult", "multu", "div", "divu"});
            const bool div = std::string(mul).find("div") != std::string::npos;
            const int d2 = dst();
            // The $0 destination makes the assembler emit the bare divide instead of its macro,
            // which adds checks. If d2 equals d, the mfhi result is the one that stays.
            return fmt::format("  ori $25, ${}, 1\n  {} {}${}, $25\n  mflo ${}\n  mfhi ${}\n", t, mul,
                               div ? "$0, " : "", s, d, d2);
        }
        case 7:
            return mem(wide ? pick(ld64) : pick(ld32));
        default:
            return mem(wide ? pick(st64) : pick(st32));
    }
}

// Floating-point sequences keep single, double and integer values in separate register pools, so no operation
// reads another format's bits (which could be a NaN or a denormal), and values stay small enough never to reach
// infinity: every result is then an ordinary number on the console, under QEMU and on the host.
struct FpPools {
    std::vector<int> singles, doubles, ints;
};

// The pools must not overlap. In the 32-bit mode a double covers an even register and its odd
// neighbour, $f12 and $f13 for example, so the lists step by two.
FpPools fp_pools(bool wide) {
    FpPools p;
    if (wide) {
        for (int r = 0; r < 10; ++r) p.singles.push_back(r);
        for (int r = 10; r < 22; ++r) p.doubles.push_back(r);
        for (int r = 22; r < 32; ++r) p.ints.push_back(r);
    } else {
        // The 32-bit register mode: even registers only for arithmetic.
        p.singles = {0, 2, 4, 6, 8, 10};
        p.doubles = {12, 14, 16, 18, 20, 22};
        p.ints = {24, 26, 28, 30};
    }
    return p;
}

std::string random_fp_instruction(Builder& B, const FpPools& p) {
    auto pick = [&](const auto& v) { return v[B.rng() % std::size(v)]; };
    auto gpr = [&] { return kSeqRegs[1 + B.rng() % (std::size(kSeqRegs) - 1)]; };
    const bool dbl = B.rng() & 1;
    const std::vector<int>& pool = dbl ? p.doubles : p.singles;
    const char fmt_char = dbl ? 'd' : 's';
    switch (B.rng() % 8) {
        case 0:
        case 1: {
            // Naming add and sub twice makes mul one draw in five, which slows the growth of
            // values. Division is left out, so no zero divisor can arise.
            static const char* ops[] = {"add", "sub", "add", "sub", "mul"};
            return fmt::format("  {}.{} $f{}, $f{}, $f{}\n", pick(ops), fmt_char, pick(pool), pick(pool), pick(pool));
        }
        case 2: {
            static const char* ops[] = {"abs", "neg", "mov"};
            return fmt::format("  {}.{} $f{}, $f{}\n", pick(ops), fmt_char, pick(pool), pick(pool));
        }
        case 3:
            return dbl ? fmt::format("  cvt.d.s $f{}, $f{}\n", pick(p.doubles), pick(p.singles))
                       : fmt::format("  cvt.s.d $f{}, $f{}\n", pick(p.singles), pick(p.doubles));
        case 4: {
            // cvt.w rounds by the mode in the status register and the other four by their own
            // rule, so the starting fcsr matters to cvt.w here.
            static const char* ops[] = {"trunc.w", "round.w", "ceil.w", "floor.w", "cvt.w"};
            const int i = pick(p.ints);
            return fmt::format("  {}.{} $f{}, $f{}\n  mfc1 ${}, $f{}\n", pick(ops), fmt_char, i, pick(pool), gpr(), i);
        }
        case 5: {
            const int i = pick(p.ints);
            // The mask gives an integer from 0 to 255, which both formats hold exactly, whatever
            // the general register contains.
            return fmt::format("  andi $25, ${}, 0xff\n  mtc1 $25, $f{}\n  cvt.{}.w $f{}, $f{}\n", gpr(), i, fmt_char,
                               pick(pool), i);
        }
        case 6:
            return fmt::format("  swc1 $f{}, {}($23)\n", pick(p.ints), 4 * (B.rng() % 64));
        default: {
            // The condition moved into a register without a branch: bc1t over one instruction.
            static const char* conds[] = {"c.eq", "c.lt", "c.le", "c.ult", "c.ole", "c.f"};
            // g ends as 0 when the condition holds and 1 when it does not. The first addiu also
            // separates the compare from bc1t, as MIPS III requires, so it has to stay between
            // them. 1f means the nearest following label 1, so repeated copies in one body do not
            // clash.
            const int g = gpr();
            return fmt::format("  {}.{} $f{}, $f{}\n  addiu ${}, $0, 0\n  bc1t 1f\n  nop\n  addiu ${}, $0, 1\n1:\n",
                               pick(conds), fmt_char, pick(pool), pick(pool), g, g);
        }
    }
}

}  // namespace

CaseSet random_fp_sequences(Abi abi, unsigned seed, int functions, int length) {
    Builder b{abi, std::mt19937_64(seed), {}};
    const bool wide = abi == Abi::N32;
    const FpPools pools = fp_pools(wide);
    for (int f = 0; f < functions; ++f) {
        std::string body;
        for (int i = 0; i < length; ++i) body += random_fp_instruction(b, pools);
        auto& fn = b.add("fseq", body + ret());
        for (int k = 0; k < 3; ++k) {
            Block blk = b.base_block(wide);
            blk.gpr[23] = kData;
            // 0 to 3 are the four rounding modes in the lowest two bits; the exception enable bits
            // stay clear.
            blk.fcsr = uint32_t(b.rng() % 4);
            for (int r : pools.singles) {
                // Starting values run from 0.5 to 1.999, normal and non-zero: a draw of 250 gives
                // 0.75. The single's bits fill the low word and leave the upper word zero.
                blk.fpr[r] = std::bit_cast<uint32_t>(float(0.5 + double(b.rng() % 1500) / 1000.0));
            }
            for (int r : pools.doubles) blk.fpr[r] = std::bit_cast<uint64_t>(0.5 + double(b.rng() % 150000) / 100000.0);
            for (int r : pools.ints) blk.fpr[r] = b.rng() & 0xFF;
            fn.inputs.push_back(blk);
        }
    }
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // set would be copied.
    return std::move(b.set);
}

CaseSet random_sequences(Abi abi, unsigned seed, int functions, int length) {
    Builder b{abi, std::mt19937_64(seed), {}};
    const bool wide = abi == Abi::N32;
    static const char* branches[] = {"beq",  "bne",  "blez",  "bgtz",  "bltz",  "bgez",
                                     "beql", "bnel", "blezl", "bgtzl", "bltzl", "bgezl"};
    for (int f = 0; f < functions; ++f) {
        // Forward branches over a few entries; the entry after a branch is its delay slot, never a branch.
        std::vector<std::string> entries(length);
        std::vector<std::string> labels_after(length);
        for (int i = 0; i < length; ++i) entries[i] = random_instruction(b, wide);
        // The bound leaves room for the delay slot and at least one entry to jump over, so a
        // length below 4 gives straight-line code. The next candidate is i + 2 without a branch
        // and i + 3 after one.
        for (int i = 0; i + 3 < length; i += 2) {
            if (b.rng() % 4 != 0) continue;
            const std::string op = branches[b.rng() % std::size(branches)];
            const std::string label = fmt::format(".Lseq{}_{}", f, i);
            // The prefix tests also match beql and bnel; the remaining branches compare one
            // register with zero.
            const bool two = op.rfind("beq", 0) == 0 || op.rfind("bne", 0) == 0;
            const int s = kSeqRegs[b.rng() % std::size(kSeqRegs)], t = kSeqRegs[b.rng() % std::size(kSeqRegs)];
            entries[i] =
                two ? fmt::format("  {} ${}, ${}, {}\n", op, s, t, label) : fmt::format("  {} ${}, {}\n", op, s, label);
            // A taken branch skips entries i + 2 up to and including target. With length 10 and i
            // = 6, draws 0 to 3 give 8, 9, 9 and 9, and a label after entry 9 lands on the return
            // code.
            const int target = std::min(length - 1, i + 2 + int(b.rng() % 4));
            // Appending lets several branches share a target. A label may also fall between a
            // later branch and its delay slot, which then runs as an ordinary instruction for
            // whoever jumps there.
            labels_after[target] += label + ":\n";
            ++i;  // the delay slot keeps its random instruction
        }
        std::string body;
        for (int i = 0; i < length; ++i) body += entries[i] + labels_after[i];
        auto& fn = b.add("seq", body + ret());
        for (int k = 0; k < 3; ++k) {
            Block blk = b.base_block(wide);
            const auto& edges = wide ? edge_values_64() : edge_values_32();
            for (int r : kSeqRegs) {
                // About one register in three gets an edge value; the others keep what base_block
                // gave them.
                if (r != 0 && b.rng() % 3 == 0) blk.gpr[r] = edges[b.rng() % edges.size()];
            }
            blk.gpr[23] = kData;
            fn.inputs.push_back(blk);
        }
    }
    return std::move(b.set);
}

}  // namespace oracle
