/*
 * Builds the table of differential test cases: short MIPS functions as assembly text, with the
 * register and memory blocks to run them on. instruction_cases makes one Builder and hands it to
 * the group functions, which append a function with add and then fill its inputs from edge values,
 * seeded pairs and noise. The groups share the Builder's random generator and function list, so
 * the order of calls decides both the noise and the numbered names. A reference returned by add
 * may dangle after the next add, so inputs are filled before another function is added.
 * CaseSet::assembly turns the finished list into one source text.
 */
#include "instruction_cases.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <span>

#include "case_builder.h"

namespace oracle {

namespace {

using namespace case_builder;

// The 32-bit arithmetic that traps on overflow (add, sub, addi) does so on the console and under QEMU but wraps in
// translated code, which never raises the exception; those inputs are left out.
bool overflows32(const std::string& op, uint64_t a, uint64_t b) {
    // Adding or subtracting the low words in 64 bits cannot overflow, so the result differs from
    // its own 32-bit truncation exactly when the instruction would trap: 0x7FFFFFFF + 1 is
    // 2147483648, which truncates to -2147483648. Other mnemonics fall through to false.
    const int64_t x = int32_t(a), y = int32_t(b);
    if (op == "add") return x + y != int32_t(x + y);
    if (op == "sub") return x - y != int32_t(x - y);
    return false;
}

// With no wider type to compute in, this relies on the compiler's overflow builtins and ignores
// the wrapped result in r. It knows other mnemonics than overflows32, so a caller can ask both
// about the same operation.
bool overflows64(const std::string& op, uint64_t a, uint64_t b) {
    int64_t r;
    if (op == "dadd") return __builtin_add_overflow(int64_t(a), int64_t(b), &r);
    if (op == "dsub") return __builtin_sub_overflow(int64_t(a), int64_t(b), &r);
    return false;
}

void alu_cases(Builder& B, bool wide) {
    const char* rtype32[] = {"addu", "subu", "add", "sub", "and", "or", "xor", "nor", "slt", "sltu"};
    const char* rtype64[] = {"daddu", "dsubu", "dadd", "dsub", "slt", "sltu", "and", "or", "xor", "nor"};
    for (const char* op : wide ? std::span<const char* const>(rtype64) : std::span<const char* const>(rtype32)) {
        auto& f = B.add(op, fmt::format("  {} $2, $4, $5\n", op) + ret());
        for (auto [a, b] : B.pairs(wide)) {
            if (overflows32(op, a, b) || overflows64(op, a, b)) continue;
            Block blk = B.base_block(wide);
            blk.gpr[4] = a;
            blk.gpr[5] = b;
            f.inputs.push_back(blk);
        }
    }
    // negu, the same register as both operands, and writes to $0.
    if (!wide) {
        auto& f = B.add("negu", "  subu $2, $0, $4\n  addu $3, $4, $4\n" + ret());
        for (auto [a, b] : B.pairs(false)) {
            Block blk = B.base_block(false);
            blk.gpr[4] = a;
            blk.gpr[5] = b;
            f.inputs.push_back(blk);
        }
    }
    // $0 as a source: its value must take part with the operation's own signedness and width.
    auto& z = B.add("zeroreads",
                    "  sltiu $2, $0, -1\n  sltiu $3, $0, 0\n  sltu $6, $0, $5\n  slti $7, $0, -1\n"
                    "  sltu $8, $5, $0\n  srav $9, $0, $5\n  nor $10, $0, $0\n  addiu $11, $0, -32768\n"
                    "  sltiu $12, $0, 0x7fff\n  subu $13, $0, $0\n" +
                        ret());
    // Only $5 varies here. With $5 = 1, $6 becomes 1 and $8 becomes 0. The immediate -1 is
    // sign-extended first, so the unsigned compare into $2 sees the largest value and gives 1,
    // while the signed one into $7 gives 0.
    for (uint64_t v : wide ? edge_values_64() : edge_values_32()) {
        Block blk = B.base_block(wide);
        blk.gpr[5] = v;
        z.inputs.push_back(blk);
    }
    const char* itype32[] = {"addiu", "addi", "slti", "sltiu", "andi", "ori", "xori"};
    const char* itype64[] = {"daddiu", "daddi", "slti", "sltiu"};
    const unsigned imms[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x1234};
    // The span gives two arrays of different lengths one type, which the conditional expression
    // needs.
    for (const char* op : wide ? std::span<const char* const>(itype64) : std::span<const char* const>(itype32)) {
        for (unsigned imm : imms) {
            const std::string o = op;
            const bool signed_imm = o != "andi" && o != "ori" && o != "xori";
            // Arithmetic and compare forms sign-extend their immediate, so 0xFFFF has to be
            // written as -1; the logical forms zero-extend it and take 0xffff as it stands.
            const std::string imm_text = signed_imm ? fmt::format("{}", int16_t(imm)) : fmt::format("{:#x}", imm);
            auto& f = B.add(op, fmt::format("  {} $2, $4, {}\n", op, imm_text) + ret());
            for (uint64_t a : wide ? edge_values_64() : edge_values_32()) {
                // The immediate is widened as the instruction does it, so the overflow test sees
                // the real operand: 0x80000000 with immediate 0xFFFF is -2147483648 - 1, which
                // addi would trap on. The helpers know the operation as add or dadd, not by its
                // immediate name.
                const uint64_t b = uint64_t(int64_t(int16_t(imm)));
                if ((o == "addi" && overflows32("add", a, b)) || (o == "daddi" && overflows64("dadd", a, b))) continue;
                Block blk = B.base_block(wide);
                blk.gpr[4] = a;
                f.inputs.push_back(blk);
            }
        }
    }
    if (!wide) {
        for (unsigned imm : imms) {
            auto& f = B.add("lui", fmt::format("  lui $2, {:#x}\n", imm) + ret());
            // lui reads no register, so one block of noise per immediate is enough.
            f.inputs.push_back(B.base_block(false));
        }
    }
}

void shift_cases(Builder& B, bool wide) {
    const char* fixed32[] = {"sll", "srl", "sra"};
    const char* fixed64[] = {"dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32"};
    // The forms ending in 32 add 32 to the encoded amount, so these values reach shifts of 32 to
    // 63 as well: dsll32 with 31 shifts by 63.
    const int amounts[] = {0, 1, 4, 16, 31};
    for (const char* op : wide ? std::span<const char* const>(fixed64) : std::span<const char* const>(fixed32)) {
        for (int sa : amounts) {
            auto& f = B.add(op, fmt::format("  {} $2, $4, {}\n", op, sa) + ret());
            for (uint64_t a : wide ? edge_values_64() : edge_values_32()) {
                Block blk = B.base_block(wide);
                blk.gpr[4] = a;
                f.inputs.push_back(blk);
            }
        }
    }
    const char* var32[] = {"sllv", "srlv", "srav"};
    const char* var64[] = {"dsllv", "dsrlv", "dsrav"};
    // Amounts beyond the register width show the masking: 32-bit shifts use the low five bits and
    // 64-bit shifts the low six. 33 therefore shifts by 1 in sllv and by 33 in dsllv, and the last
    // value, with its high bits set, does the same.
    const uint64_t shift_amounts[] = {0, 1, 31, 32, 33, 63, 64, 0xFFFFFFFFFFFFFFE1ull};
    for (const char* op : wide ? std::span<const char* const>(var64) : std::span<const char* const>(var32)) {
        auto& f = B.add(op, fmt::format("  {} $2, $4, $5\n", op) + ret());
        for (uint64_t a : wide ? edge_values_64() : edge_values_32()) {
            for (uint64_t s : shift_amounts) {
                Block blk = B.base_block(wide);
                blk.gpr[4] = a;
                blk.gpr[5] = wide ? s : sx32(s);
                f.inputs.push_back(blk);
            }
        }
    }
}

// Console and QEMU agree on every quotient except division by zero, which QEMU user mode computes differently;
// those inputs are checked against the console's values in known-value tests of the translated code instead.
void muldiv_cases(Builder& B, bool wide) {
    const char* ops32[] = {"mult", "multu", "div", "divu"};
    const char* ops64[] = {"dmult", "dmultu", "ddiv", "ddivu"};
    for (const char* op : wide ? std::span<const char* const>(ops64) : std::span<const char* const>(ops32)) {
        const std::string o = op;
        const bool is_div = o.find("div") != std::string::npos;
        // A function that never reads hi takes lo from a narrower product than one that does.
        const bool lo_alone = !is_div && !wide;
        for (bool reads_hi : {true, false}) {
            if (!reads_hi && !lo_alone) continue;
            // Naming $0 as the destination makes the assembler emit the bare divide; the usual
            // three-operand form would expand into a sequence with its own checks and result move.
            auto& f = B.add(reads_hi ? o : o + "_lo", fmt::format("  {} {}$4, $5\n  mflo $2\n{}", op,
                                                                  is_div ? "$0, " : "", reads_hi ? "  mfhi $3\n" : "") +
                                                          ret());
            for (auto [a, b] : B.pairs(wide, 10)) {
                if (is_div && (wide ? b : sx32(b)) == 0) continue;
                Block blk = B.base_block(wide);
                blk.gpr[4] = a;
                blk.gpr[5] = b;
                f.inputs.push_back(blk);
            }
            if (is_div) {
                // The one overflowing quotient.
                Block blk = B.base_block(wide);
                // The most negative value divided by -1 does not fit the signed quotient. The edge
                // pairing does not put these two together, so the input is added by hand. For the
                // unsigned forms it is an ordinary division with quotient 0.
                blk.gpr[4] = wide ? 0x8000000000000000ull : sx32(0x80000000u);
                blk.gpr[5] = ~0ull;
                f.inputs.push_back(blk);
            }
        }
    }
}

void hilo_cases(Builder& B, bool wide) {
    // The two registers are written from different operands and read back in the same order, so
    // swapped or shared storage for hi and lo shows in $2 and $3. The wide run uses the same
    // instructions on full 64-bit values, where a truncated copy would show.
    auto& f = B.add("hilo", "  mthi $4\n  mtlo $5\n  mfhi $2\n  mflo $3\n" + ret());
    for (auto [a, b] : B.pairs(wide, 2)) {
        Block blk = B.base_block(wide);
        blk.gpr[4] = a;
        blk.gpr[5] = b;
        f.inputs.push_back(blk);
    }
}

void branch_cases(Builder& B, bool wide) {
    struct Br {
        const char* op;
        bool two;
    } brs[] = {{"beq", true},  {"bne", true},  {"blez", false},  {"bgtz", false},  {"bltz", false},  {"bgez", false},
               {"beql", true}, {"bnel", true}, {"blezl", false}, {"bgtzl", false}, {"bltzl", false}, {"bgezl", false}};
    for (const Br& br : brs) {
        // The delay slot writes $2; the fall-through path writes $3.
        const std::string body =
            fmt::format("  {} $4, {}1f\n  addiu $2, $0, 1\n  addiu $3, $0, 7\n1:\n", br.op, br.two ? "$5, " : "") +
            ret();
        // The pair $2 and $3 tells the paths apart. Taken leaves $2 = 1 and noise in $3; not taken
        // gives $2 = 1 and $3 = 7. A likely branch that is not taken annuls its delay slot, so $2
        // keeps its noise there while $3 becomes 7.
        auto& f = B.add(br.op, body);
        for (auto [a, b] : B.pairs(wide, 4)) {
            Block blk = B.base_block(wide);
            blk.gpr[4] = a;
            // Random pairs are hardly ever equal, so about a quarter of the inputs copy $4 into $5
            // to make the equality branches go both ways.
            blk.gpr[5] = (B.rng() & 3) == 0 ? a : b;
            f.inputs.push_back(blk);
        }
    }
    // Branch-and-link into another function, taken and not taken; the caller keeps its own return address.
    if (!wide) {
        // The callee gets no inputs of its own and is reached only through the branches below. Its
        // increment of $3 records that the call happened.
        auto& callee = B.add("callee", "  addiu $3, $3, 1\n" + ret());
        // The name is copied because the add calls in the loop may reallocate the function list
        // and leave callee dangling.
        const std::string callee_name = callee.name;
        for (const char* op : {"bgezal", "bltzal", "bgezall", "bltzall"}) {
            auto& f = B.add(op, fmt::format("  addiu $29, $29, -8\n  sw $31, 0($29)\n  {} $4, {}\n"
                                            "  addiu $2, $2, 5\n  lw $31, 0($29)\n  jr $31\n  addiu $29, $29, 8\n",
                                            op, callee_name));
            // The sign of $4 decides the call. The linking branches overwrite $31 even when not
            // taken, hence the save and reload around them. With $4 = -1, bgezal skips the callee
            // but still adds 5 to $2 in its delay slot, whereas bgezall annuls that addition too.
            for (uint64_t a : edge_values_32()) {
                Block blk = B.base_block(false);
                blk.gpr[4] = a;
                f.inputs.push_back(blk);
            }
        }
    }
    // A jump that leaves the function for the start of another is a tail call.
    if (!wide) {
        auto& target = B.add("tailee", "  addiu $2, $4, 100\n" + ret());
        const std::string target_name = target.name;
        // $31 is left alone, so the target returns straight to the caller of this function. An
        // input of 0 ends with $2 = 101 and $3 = 9, the latter from the delay slot of the jump.
        auto& f = B.add("tail", fmt::format("  addiu $4, $4, 1\n  j {}\n  addiu $3, $0, 9\n", target_name));
        for (uint64_t a : edge_values_32()) {
            Block blk = B.base_block(false);
            blk.gpr[4] = a;
            f.inputs.push_back(blk);
        }
    }
    // A backward loop: counts $4's low byte down to zero.
    auto& loop = B.add("loop",
                       "  andi $4, $4, 0xff\n  addiu $2, $0, 0\n1:\n  beq $4, $0, 2f\n  nop\n  addiu $4, $4, -1\n"
                       "  b 1b\n  addiu $2, $2, 3\n2:\n" +
                           ret());
    // The addition sits in the delay slot of the backward branch, so $2 ends as three times the
    // low byte: 0x12345678 counts 0x78 = 120 rounds and gives 360. A low byte of zero leaves at
    // once with $2 = 0, and no input takes more than 255 rounds.
    for (uint64_t a : edge_values_32()) {
        Block blk = B.base_block(wide);
        blk.gpr[4] = a;
        loop.inputs.push_back(blk);
    }
}

void memory_cases(Builder& B, bool wide) {
    struct Mem {
        const char* op;
        int align;  // offsets that are allowed: multiples of this
        int span;   // offsets tried: 0 .. span-1
        bool store;
        bool wide_only;
    } mems[] = {
        {"lb", 1, 4, false, false},  {"lbu", 1, 4, false, false}, {"lh", 2, 4, false, false},
        {"lhu", 2, 4, false, false}, {"lw", 4, 8, false, false},  {"lwl", 1, 4, false, false},
        {"lwr", 1, 4, false, false}, {"sb", 1, 4, true, false},   {"sh", 2, 4, true, false},
        {"sw", 4, 8, true, false},   {"swl", 1, 4, true, false},  {"swr", 1, 4, true, false},
        {"lwu", 4, 8, false, true},  {"ld", 8, 16, false, true},  {"sd", 8, 16, true, true},
        {"ldl", 1, 8, false, true},  {"ldr", 1, 8, false, true},  {"sdl", 1, 8, true, true},
        {"sdr", 1, 8, true, true},
    };
    for (const Mem& m : mems) {
        // Each form belongs to just one of the two runs, so n32, which makes both, does not get
        // the narrow ones twice.
        if (m.wide_only != wide) continue;
        // Offsets run on both sides of the base, as in -8, -4, 0 and 4 for lw, to cover sign
        // extension of the displacement. The base lies 0x100 above the window start, which keeps
        // the negative ones inside the window.
        for (int off = -m.span; off < m.span; off += m.align) {
            // Loads merge into or replace $5, whose old value is noise.
            auto& f = B.add(m.op, fmt::format("  {} $5, {}($4)\n", m.op, off) + ret());
            for (int i = 0; i < 3; ++i) {
                Block blk = B.base_block(wide);
                // The base moves in steps of 8, so it reaches other data without changing the
                // alignment that the offset was chosen for.
                blk.gpr[4] = kData + 8 * i;
                blk.gpr[5] = i == 0 ? 0 : B.random_reg(wide);
                f.inputs.push_back(blk);
            }
        }
    }
    // The usual unaligned pairs, at every alignment.
    for (int a = 0; a < 8; ++a) {
        // In big-endian order the left half takes the first byte's address and the right half the
        // last byte's, 3 further on. Both loads together replace the whole word in $2. The stores
        // go 16 bytes higher, clear of the bytes just read: for a = 7 the loads cover 7 to 10 and
        // the stores 23 to 26.
        auto& lw = B.add("ulw", fmt::format("  lwl $2, {}($4)\n  lwr $2, {}($4)\n  swl $5, {}($4)\n  swr $5, {}($4)\n",
                                            a, a + 3, a + 16, a + 19) +
                                    ret());
        Block blk = B.base_block(wide);
        blk.gpr[4] = kData;
        lw.inputs.push_back(blk);
        if (wide) {
            // The doubleword pair spans 8 bytes, so its right half is 7 further on and its stores
            // move to 32 and up, past the last byte loaded at 14.
            auto& ld = B.add("uld", fmt::format("  ldl $2, {}($4)\n  ldr $2, {}($4)\n  sdl $5, {}($4)\n"
                                                "  sdr $5, {}($4)\n",
                                                a, a + 7, a + 32, a + 39) +
                                        ret());
            Block b2 = B.base_block(wide);
            b2.gpr[4] = kData;
            ld.inputs.push_back(b2);
        }
    }
}

// Going through uint32_t leaves the upper half of the 64-bit register image zero.
uint64_t fbits(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t dbits(double d) { return std::bit_cast<uint64_t>(d); }

// NaN results are left out: the console's quiet NaN and the host's have different encodings. Denormals are left
// out too: the console flushes them where the host does not.
const std::vector<double>& fp_values() {
    // The halves separate the rounding modes: 2.5 becomes 2 to nearest even but 3 upwards.
    // 2147483520 is the largest float below 2^31, and 1e300 is the one value outside float range,
    // which the 3e38 tests below skip for single precision. Rounding modes and partners are picked
    // by index, so inserting a value changes later cases.
    static const std::vector<double> v = {0.0,     -0.0,   1.0,  -1.0,  0.5,          1.5,          2.5,
                                          -2.5,    3.5,    -3.5, 1e10,  -3e9,         2147483520.0, 2147483648.0,
                                          1.0 / 3, 100.25, 7.0,  -0.75, 4294967296.0, 1e300};
    return v;
}

void fp_cases(Builder& B, bool wide) {
    const auto& vals = fp_values();
    // Puts the operands in $f12 and $f14 in the chosen precision over a block of fresh noise. The
    // rounding argument becomes the whole control register: 0 is nearest, 1 toward zero, 2 up and
    // 3 down.
    auto fp_block = [&](double a, double b, bool dbl, uint32_t rounding) {
        Block blk = B.base_block(wide);
        blk.fpr[12] = dbl ? dbits(a) : fbits(float(a));
        blk.fpr[14] = dbl ? dbits(b) : fbits(float(b));
        blk.fcsr = rounding;
        return blk;
    };
    struct Bin {
        const char* op;
        bool dbl;
    } bins[] = {{"add.s", false}, {"sub.s", false}, {"mul.s", false}, {"div.s", false},
                {"add.d", true},  {"sub.d", true},  {"mul.d", true},  {"div.d", true}};
    for (const Bin& op : bins) {
        auto& f = B.add("fbin", fmt::format("  {} $f0, $f12, $f14\n", op.op) + ret());
        const bool is_div = std::string(op.op).rfind("div", 0) == 0;
        for (size_t i = 0; i < vals.size(); ++i) {
            // The stride 7 shares no factor with the 20 values, so each of them serves once as the
            // second operand, zeros included.
            const double a = vals[i], b = vals[(i * 7 + 3) % vals.size()];
            if (!op.dbl && (std::fabs(a) > 3e38 || std::fabs(b) > 3e38)) continue;
            // For finite operands 0/0 is the only quotient that is NaN; a nonzero value over zero
            // gives an infinity and stays in.
            if (is_div && a == 0 && b == 0) continue;
            f.inputs.push_back(fp_block(a, b, op.dbl, i % 4));
        }
    }
    const char* unary[] = {"abs", "neg", "mov", "sqrt"};
    for (const char* u : unary) {
        for (bool dbl : {false, true}) {
            auto& f = B.add("funary", fmt::format("  {}.{} $f2, $f12\n", u, dbl ? "d" : "s") + ret());
            for (double v : vals) {
                // The sign-bit test is there for -0.0, which the comparison with zero lets
                // through.
                if (std::string(u) == "sqrt" && (v < 0 || std::signbit(v))) continue;
                if (!dbl && std::fabs(v) > 3e38) continue;
                f.inputs.push_back(fp_block(v, 0, dbl, 0));
            }
        }
    }
    // To integer: every rounding instruction and cvt under every rounding mode, including halves and values out
    // of the 32-bit range.
    const char* to_int[] = {"trunc.w", "round.w", "ceil.w", "floor.w", "cvt.w"};
    for (const char* t : to_int) {
        for (bool dbl : {false, true}) {
            auto& f = B.add("toint", fmt::format("  {}.{} $f0, $f12\n  mfc1 $2, $f0\n", t, dbl ? "d" : "s") + ret());
            for (size_t i = 0; i < vals.size(); ++i) {
                if (!dbl && std::fabs(vals[i]) > 3e38) continue;
                f.inputs.push_back(fp_block(vals[i], 0, dbl, i % 4));
            }
            // Around -2^31, the one value of magnitude 2^31 in range, and NaN, under every rounding mode: where the
            // host's conversion gives its out-of-range answer for an input in range, or the console's differs.
            const double ends[] = {-2147483648.0, -2147483648.5, -2147483649.0, -2147483904.0, 2147483647.5, NAN};
            // In double precision 2147483647.5 fits when rounded toward zero but becomes 2^31, out
            // of range, when rounded to nearest. As a float it is already 2^31, and -2147483904 is
            // the first float below -2^31.
            for (double v : ends) {
                for (uint32_t rounding = 0; rounding < 4; ++rounding) f.inputs.push_back(fp_block(v, 0, dbl, rounding));
            }
        }
    }
    // From integer and between precisions.
    auto& sw = B.add("cvtsw", "  mtc1 $4, $f0\n  cvt.s.w $f2, $f0\n  cvt.d.w $f4, $f0\n" + ret());
    for (uint64_t a : edge_values_32()) {
        Block blk = B.base_block(wide);
        blk.gpr[4] = a;
        sw.inputs.push_back(blk);
    }
    auto& sd = B.add("cvtsd", "  cvt.s.d $f2, $f12\n  cvt.d.s $f4, $f14\n" + ret());
    for (size_t i = 0; i < vals.size(); ++i) {
        const double v = vals[i] * (1.0 + 1e-12);  // not representable as a float: the rounding mode matters
        if (std::fabs(v) > 3e38) continue;
        // Both registers first get the value as a float; $f12 is then overwritten with the double,
        // so each conversion finds the format it reads. For 1.0, at index 2, the mode is upward
        // and the narrowed result is the next float above 1.
        Block blk = fp_block(v, v, false, i % 4);
        blk.fpr[12] = dbits(v);
        sd.inputs.push_back(blk);
    }
    // Comparisons through the condition bit and both branch senses.
    const char* conds[] = {"c.eq", "c.lt", "c.le", "c.olt", "c.ole", "c.ult", "c.ule", "c.f", "c.un", "c.ueq"};
    for (const char* c : conds) {
        for (bool dbl : {false, true}) {
            // A true condition leaves $2 and $3 at 0; a false one gives 1 and 2. The second value
            // is written in the delay slot of a likely branch, which runs only when that branch is
            // taken. The nop keeps the compare and the branch apart, as older MIPS levels require.
            auto& f = B.add("fcmp", fmt::format("  addiu $2, $0, 0\n  addiu $3, $0, 0\n  {}.{} $f12, $f14\n  nop\n"
                                                "  bc1t 1f\n  nop\n  addiu $2, $0, 1\n1:\n  bc1fl 2f\n"
                                                "  addiu $3, $0, 2\n2:\n",
                                                c, dbl ? "d" : "s") +
                                        ret());
            for (size_t i = 0; i < vals.size(); ++i) {
                // Every third input compares a value with itself, so the equal case is met by
                // design and not by chance.
                const double a = vals[i], b = (i % 3 == 0) ? vals[i] : vals[(i * 5 + 1) % vals.size()];
                if (!dbl && (std::fabs(a) > 3e38 || std::fabs(b) > 3e38)) continue;
                f.inputs.push_back(fp_block(a, b, dbl, 0));
            }
        }
    }
    // The rounding mode set through the control register steers cvt; only its mode field is compared, as the
    // translated code keeps no cause or flag bits.
    auto& rm = B.add("fcsr",
                     "  ctc1 $4, $31\n  cvt.w.s $f0, $f12\n  mfc1 $2, $f0\n  cvt.w.d $f2, $f14\n"
                     "  mfc1 $5, $f2\n  cfc1 $3, $31\n  andi $3, $3, 3\n  ctc1 $0, $31\n" +
                         ret());
    for (uint32_t mode = 0; mode < 4; ++mode) {
        for (double v : {2.5, -2.5, 1.5, -0.5, 7.75}) {
            Block blk = fp_block(v, v, false, 0);
            // The second conversion gets a different value of opposite sign, so the modes part
            // further: for 2.5 the results are 2 and -8 to nearest, 2 and -7 toward zero, 3 and -7
            // upwards, 2 and -8 downwards. The block starts in mode 0, so the change can come only
            // from the instruction.
            blk.fpr[14] = dbits(-v * 3);
            blk.gpr[4] = mode;
            rm.inputs.push_back(blk);
        }
    }
    // Moves and memory, including the odd registers' words.
    auto& mv = B.add("fmove",
                     "  mtc1 $4, $f12\n  mtc1 $5, $f13\n  mfc1 $2, $f13\n  lwc1 $f15, 0($6)\n  swc1 $f15, 12($6)\n"
                     "  mfc1 $3, $f15\n  ldc1 $f16, 16($6)\n  sdc1 $f12, 24($6)\n  swc1 $f12, 32($6)\n" +
                         ret());
    // Narrow pairs serve both ABIs because mtc1 moves one word. Under o32 $f12 and $f13 form one
    // double, so sdc1 stores $5 as its high word and $4 as its low word.
    for (auto [a, b] : B.pairs(false, 4)) {
        Block blk = B.base_block(wide);
        blk.gpr[4] = a;
        blk.gpr[5] = b;
        blk.gpr[6] = kData;
        mv.inputs.push_back(blk);
    }
    if (wide) {
        auto& dm = B.add("dmove", "  dmtc1 $4, $f3\n  dmfc1 $2, $f3\n  cvt.d.l $f4, $f3\n  cvt.s.l $f6, $f3\n" + ret());
        // An odd register can hold a full doubleword only with 64-bit floating-point registers,
        // hence n32 alone. Values such as 0x7FFFFFFFFFFFFFFF have more bits than a double's
        // significand and must be rounded.
        for (uint64_t a : edge_values_64()) {
            Block blk = B.base_block(wide);
            blk.gpr[4] = a;
            dm.inputs.push_back(blk);
        }
        auto& tl =
            B.add("tolong", "  cvt.l.d $f0, $f12\n  dmfc1 $2, $f0\n  cvt.l.s $f2, $f14\n  dmfc1 $3, $f2\n" + ret());
        for (size_t i = 0; i < vals.size(); ++i) {
            Block blk = fp_block(vals[i], vals[i], true, i % 4);
            // Out of float range, 1e300 is replaced by 1.0 for the single conversion only, so the
            // double conversion in the same block still gets it.
            blk.fpr[14] = fbits(float(std::fabs(vals[i]) > 3e38 ? 1.0 : vals[i]));
            tl.inputs.push_back(blk);
        }
    }
}

}  // namespace

const std::vector<uint64_t>& edge_values_64() {
    // Builder::pairs picks partners by position, so inserting or reordering values changes the
    // pairs. Its stride of 3 reaches each entry as long as the count is not a multiple of 3. Some
    // entries are not sign-extended from bit 31 and suit only 64-bit operations.
    static const std::vector<uint64_t> v = {0,
                                            1,
                                            ~0ull,
                                            0x7FFFFFFF,
                                            sx32(0x80000000u),
                                            0x7FFFFFFFFFFFFFFFull,
                                            0x8000000000000000ull,
                                            0x00000000FFFFFFFFull,
                                            0x0000000080000000ull,
                                            0xFFFFFFFF00000000ull,
                                            0x123456789ABCDEF0ull,
                                            2,
                                            0xFFFF,
                                            sx32(0xFFFF8000u)};
    return v;
}

const std::vector<uint64_t>& edge_values_32() {
    static const std::vector<uint64_t> v = {
        0, 1, ~0ull, 0x7FFFFFFF, sx32(0x80000000u), 2, 0xFFFF, sx32(0xFFFF8000u), 0x12345678, sx32(0x9ABCDEF0u)};
    return v;
}

std::string CaseSet::assembly() const {
    // noreorder keeps the handwritten delay slots where they are, and noat stops the assembler
    // from using $1, which holds noise that is part of the test.
    std::string s = ".set noreorder\n.set noat\n.text\n";
    for (const CaseFunction& f : functions) {
        // The end directive follows the body directly, so a body must finish with a newline, after
        // its own return or jump and the delay slot. The numeric labels may repeat from one
        // function to the next.
        s += fmt::format(".globl {0}\n.type {0}, @function\n.ent {0}\n{0}:\n{1}.end {0}\n.size {0}, .-{0}\n\n", f.name,
                         f.body);
    }
    return s;
}

CaseSet instruction_cases(Abi abi, unsigned seed) {
    Builder b{abi, std::mt19937_64(seed), {}};
    const bool n32 = abi == Abi::N32;
    alu_cases(b, false);
    shift_cases(b, false);
    muldiv_cases(b, false);
    hilo_cases(b, false);
    branch_cases(b, false);
    memory_cases(b, false);
    // Called once with the ABI as its flag, since it covers both precisions itself and adds the
    // 64-bit integer moves and conversions for n32.
    fp_cases(b, n32);
    if (n32) {
        alu_cases(b, true);
        shift_cases(b, true);
        muldiv_cases(b, true);
        hilo_cases(b, true);
        branch_cases(b, true);
        memory_cases(b, true);
    }
    // A member of a local object is not moved implicitly on return, so without the move the whole
    // set would be copied.
    return std::move(b.set);
}

}  // namespace oracle
