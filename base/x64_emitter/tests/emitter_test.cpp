/*
 * Checks the emitter in two ways. The first tests build small functions, finish the block and call
 * them as host functions, comparing results with values worked out in C++; they cover frames,
 * labels, slots, tables, host calls and the ownership of finished blocks. The last ones run
 * nothing: `bytes_of` collects what a quick form and xbyak's own encoder each write into a fresh
 * assembler, and the two must be equal. In the running tests the order matters: labels are bound
 * while emitting, and addresses exist only after `finish`.
 */
#include "base/x64_emitter/emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "base/x64_emitter/quick_forms.h"

namespace x64emit {
namespace {

using namespace Xbyak::util;
using Fn2 = uint64_t (*)(uint64_t, uint64_t);

// Every test finishes its block and checks the process has no writable and executable page.
template <typename F>
F finish_as(Emitter& e, Label& entry) {
    // `finish` has to come before `address_of`, which gives null while there is no finished block.
    EXPECT_TRUE(e.finish());
    EXPECT_TRUE(no_writable_executable_mapping());
    return reinterpret_cast<F>(e.address_of(entry));
}

// The sum is taken before the clobbering, since it reads s0 and s1, and stays in rax, which
// `leave_return` does not touch. The second call wraps: all ones plus 1 is 0.
TEST(Emitter, EnterReturnKeepsSavedRegistersAndMovesArguments) {
    Emitter e;
    Label& f = e.new_label();
    e.bind(f);
    e.enter();
    auto& a = e.as();
    // Clobber every saved register; the caller's values must come back.
    a.lea(rax, ptr[Regs::s0 + Regs::s1]);
    a.xor_(Regs::s0, Regs::s0);
    a.xor_(Regs::s1, Regs::s1);
    a.mov(Regs::s2, 1);
    a.mov(Regs::s3, 2);
    a.mov(Regs::s4, 3);
    e.leave_return();
    auto fn = finish_as<Fn2>(e, f);
    EXPECT_EQ(fn(40, 2), 42u);
    EXPECT_EQ(fn(~0ull, 1), 0u);
}

// Covers both ways a distance is written: `jmp` to `top` finds the label bound and writes the
// distance at once, while `jcc` to `done` leaves a fixup that `finish` fills in.
TEST(Emitter, ForwardAndBackwardLabelsLoop) {
    // sum of 1..n with a backward loop label and a forward exit label.
    Emitter e;
    Label& f = e.new_label();
    Label& top = e.new_label();
    Label& done = e.new_label();
    e.bind(f);
    e.enter();
    auto& a = e.as();
    a.xor_(eax, eax);
    e.bind(top);
    // Testing before adding makes n = 0 leave at once with the zeroed rax.
    a.test(Regs::s0, Regs::s0);
    e.jcc(Cond::E, done);
    a.add(rax, Regs::s0);
    a.dec(Regs::s0);
    e.jmp(top);
    e.bind(done);
    e.leave_return();
    auto fn = finish_as<Fn2>(e, f);
    EXPECT_EQ(fn(0, 0), 0u);
    EXPECT_EQ(fn(100, 0), 5050u);
}

// Compares each emitted condition with the same comparison done in C++, for every pair of the
// values below. All the functions share one block, so one `finish` serves them all.
TEST(Emitter, SignedAndUnsignedCompareJumps) {
    // One function per condition: returns 1 when the jump is taken.
    struct Case {
        const char* name;
        Cond cond;
        // The expected outcome, computed by the host; the casts to int64_t separate the signed
        // conditions from the unsigned ones.
        bool (*expect)(uint64_t, uint64_t);
    };
    const Case cases[] = {
        {"jl", Cond::L, [](uint64_t x, uint64_t y) { return int64_t(x) < int64_t(y); }},
        {"jle", Cond::LE, [](uint64_t x, uint64_t y) { return int64_t(x) <= int64_t(y); }},
        {"jg", Cond::G, [](uint64_t x, uint64_t y) { return int64_t(x) > int64_t(y); }},
        {"jge", Cond::GE, [](uint64_t x, uint64_t y) { return int64_t(x) >= int64_t(y); }},
        {"jb", Cond::B, [](uint64_t x, uint64_t y) { return x < y; }},
        {"jbe", Cond::BE, [](uint64_t x, uint64_t y) { return x <= y; }},
        {"ja", Cond::A, [](uint64_t x, uint64_t y) { return x > y; }},
        {"jae", Cond::AE, [](uint64_t x, uint64_t y) { return x >= y; }},
        {"je", Cond::E, [](uint64_t x, uint64_t y) { return x == y; }},
        {"jne", Cond::NE, [](uint64_t x, uint64_t y) { return x != y; }},
    };
    Emitter e;
    std::vector<Label*> entries;
    for (const Case& c : cases) {
        Label& f = e.new_label();
        Label& taken = e.new_label();
        entries.push_back(&f);
        e.bind(f);
        e.enter();
        auto& a = e.as();
        a.cmp(Regs::s0, Regs::s1);
        e.jcc(c.cond, taken);
        // rax is cleared only after the jump: `xor` changes the flags that `jcc` reads.
        a.xor_(eax, eax);
        e.leave_return();
        // This path needs its own `leave_return`, as the frame made by `enter` is still on the
        // stack when the jump is taken.
        e.bind(taken);
        a.mov(eax, 1);
        e.leave_return();
    }
    // An assertion that stops the test, because without a finished block the entry addresses are
    // null and would be called below.
    ASSERT_TRUE(e.finish());
    // The values around the sign bit tell signed from unsigned: 0x7FFFFFFFFFFFFFFF is below
    // 0x8000000000000000 for `jb`, but above it for `jl`, which sees the latter as the lowest
    // negative number.
    const uint64_t values[] = {0, 1, 2, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull, ~1ull};
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto fn = reinterpret_cast<Fn2>(e.address_of(*entries[i]));
        for (uint64_t x : values) {
            for (uint64_t y : values) {
                EXPECT_EQ(fn(x, y), cases[i].expect(x, y) ? 1u : 0u) << cases[i].name << " " << x << " " << y;
            }
        }
    }
}

TEST(Emitter, LabelsReachedFromFarBothWays) {
    // f(x) counts up to max(x, 1) through a backward call to the block's first byte and a backward jump, then
    // jumps forward and calls forward to the block's last instruction; every distance is past a byte's reach.
    Emitter e;
    Label& inc = e.new_label();
    Label& f = e.new_label();
    Label& loop = e.new_label();
    Label& over = e.new_label();
    Label& last = e.new_label();
    auto& a = e.as();
    e.bind(inc);
    a.lea(rax, ptr[rdi + 1]);
    a.ret();
    e.bind(f);
    e.enter();
    // rdi becomes the counter; x is already kept in s0 by `enter`.
    a.xor_(edi, edi);
    e.bind(loop);
    // `inc` returns rdi + 1 in rax and leaves rdi alone. The call runs before the first
    // comparison, so x = 0 still returns 1.
    e.call_label(inc);
    a.mov(rdi, rax);
    // The padding sits inside the loop, so the backward jump has to span more than 200 bytes, past
    // the 128 a signed byte reaches.
    a.nop(200);
    a.cmp(rdi, Regs::s0);
    e.jcc(Cond::B, loop);
    e.jmp(over);
    // Traps if the jump to `over` falls through instead of being taken.
    a.int3();
    a.nop(200);
    e.bind(over);
    a.mov(rax, rdi);
    e.call_label(last);
    e.leave_return();
    a.nop(200);
    e.bind(last);
    a.ret();
    auto fn = finish_as<Fn2>(e, f);
    // `inc` was bound before anything was emitted, so its offset is 0, which must count as bound;
    // an unbound label holds -1.
    EXPECT_EQ(e.address_of(inc), e.block().base());
    EXPECT_EQ(fn(0, 0), 1u);
    EXPECT_EQ(fn(1, 0), 1u);
    EXPECT_EQ(fn(300, 0), 300u);
}

// `finish` meets the fixup with the unbound label before it creates the block, so no executable
// memory is taken. `f` stays bound all the same, which is why binding it again throws.
TEST(Emitter, JumpToALabelNeverBoundFailsTheBlock) {
    Emitter e;
    Label& f = e.new_label();
    Label& nowhere = e.new_label();
    e.bind(f);
    e.jmp(nowhere);
    EXPECT_FALSE(e.finish());
    EXPECT_TRUE(e.block().empty());
    EXPECT_THROW(e.bind(f), Xbyak::Error);  // bound once only
}

// Host targets for the slot. The unused second parameter gives them the signature of the generated
// functions, and the distinct results show which target ran.
uint64_t times_three(uint64_t x, uint64_t) { return x * 3; }
uint64_t plus_seven(uint64_t x, uint64_t) { return x + 7; }
uint64_t unbound(uint64_t, uint64_t) { return 0xDEAD; }

// Two calls go through one slot, so a single store to it redirects both. The store goes to the
// data page through `slot_address`, and the code pages stay as they were.
TEST(Emitter, SlotCallsArePatchedAfterFinishingWithoutWritingCode) {
    Emitter e;
    Label& f = e.new_label();
    Label& stub = e.new_label();
    e.bind(stub);
    // The stub has no frame, so the host routine it jumps to returns straight behind the slot
    // call.
    e.tail_jump_host(reinterpret_cast<const void*>(&unbound));
    e.bind(f);
    e.enter();
    const size_t slot = e.add_slot(stub);
    // rdi still holds x here: `enter` copies the arguments and leaves their registers as they
    // were.
    const size_t site1 = e.call_slot(slot);
    // The first result becomes the argument of the second call, so the target is applied twice.
    e.as().mov(Regs::arg0, rax);
    const size_t site2 = e.call_slot(slot);
    e.leave_return();
    auto fn = finish_as<Fn2>(e, f);
    EXPECT_LT(site1, site2);
    EXPECT_NE(e.address_at(site1), nullptr);
    EXPECT_EQ(fn(1, 0), 0xDEADu);  // unbound slots start at the stub
    *e.slot_address(slot) = reinterpret_cast<uint64_t>(&times_three);
    // 2 * 3 * 3 = 18.
    EXPECT_EQ(fn(2, 0), 18u);
    *e.slot_address(slot) = reinterpret_cast<uint64_t>(&plus_seven);
    // 2 + 7 + 7 = 16.
    EXPECT_EQ(fn(2, 0), 16u);
    EXPECT_TRUE(no_writable_executable_mapping());
}

TEST(Emitter, DirectCallsAndJumpArrays) {
    // f(i) jumps through a 3-entry array to a case that calls a helper function of the block.
    Emitter e;
    Label& f = e.new_label();
    Label& helper = e.new_label();
    Label* cases[3] = {&e.new_label(), &e.new_label(), &e.new_label()};
    Label& out = e.new_label();
    // Sized before emission because the code embeds the address of its storage. The vector must
    // not reallocate afterwards and must outlive the calls.
    std::vector<uint64_t> table(3);
    auto& a = e.as();
    e.bind(helper);
    a.lea(rax, ptr[rdi + 1000]);
    a.ret();
    e.bind(f);
    e.enter();
    // The index is in s0, so the table's address goes through rax and the saved registers stay
    // intact.
    e.jump_through_table(table.data(), Regs::s0);
    for (int i = 0; i < 3; ++i) {
        e.bind(*cases[i]);
        a.mov(edi, 10 * (i + 1));
        e.call_label(helper);
        e.jmp(out);
    }
    e.bind(out);
    e.leave_return();
    auto fn = finish_as<Fn2>(e, f);
    // The entries can be filled this late because the code reads the table each time it runs. The
    // case addresses are known only once the block is finished.
    for (int i = 0; i < 3; ++i) table[i] = reinterpret_cast<uint64_t>(e.address_of(*cases[i]));
    // Case 0 passes 10 to the helper, which adds 1000.
    EXPECT_EQ(fn(0, 0), 1010u);
    EXPECT_EQ(fn(1, 0), 1020u);
    EXPECT_EQ(fn(2, 0), 1030u);
}

double halve_plus(double x) { return x / 2 + 0.25; }

// The double travels as its 64 bits in an integer register, since the generated function has an
// integer signature. xmm0 is both the first floating-point argument and the return register in the
// System V ABI, so nothing has to move around the host call.
TEST(Emitter, FloatHostCalls) {
    // f(bits) = bits of halve_plus(sqrt(double from bits)), the call made with an aligned stack.
    Emitter e;
    Label& f = e.new_label();
    e.bind(f);
    e.enter();
    auto& a = e.as();
    a.movq(xmm0, Regs::s0);
    a.sqrtsd(xmm0, xmm0);
    e.call_host(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&halve_plus)));
    a.movq(rax, xmm0);
    e.leave_return();
    auto fn = finish_as<Fn2>(e, f);
    auto call = [&](double x) {
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        uint64_t r = fn(bits, 0);
        double d;
        std::memcpy(&d, &r, 8);
        return d;
    };
    // sqrt(16) = 4, and 4 / 2 + 0.25 = 2.25.
    EXPECT_DOUBLE_EQ(call(16.0), 2.25);
    EXPECT_DOUBLE_EQ(call(2.0), std::sqrt(2.0) / 2 + 0.25);
}

TEST(Emitter, MovedBlockKeepsCodeAndEmptiesTheSource) {
    Emitter e;
    Label& f = e.new_label();
    e.bind(f);
    e.as().mov(eax, 5);
    e.as().ret();
    ASSERT_TRUE(e.finish());
    // Taken while the emitter still owns the block; after `take_block`, `address_of` returns null.
    // Moving a block hands over the range without copying the code, so this pointer stays valid.
    auto fn = reinterpret_cast<uint64_t (*)()>(e.address_of(f));
    CodeBlock block = e.take_block();
    EXPECT_FALSE(block.empty());
    EXPECT_EQ(fn(), 5u);
    CodeBlock other;
    other = std::move(block);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(fn(), 5u);
}

// The code starts at offset 0 without a label or frame, so the block's base is its entry. The
// block is moved out and outlives the emitter.
CodeBlock block_returning(int value) {
    Emitter e;
    e.as().mov(eax, value);
    e.as().ret();
    EXPECT_TRUE(e.finish());
    return e.take_block();
}

int run_block(const CodeBlock& block) { return reinterpret_cast<int (*)()>(block.base())(); }

// Follows one address through its reuse: `first` gives it back, `second` gets it, and the move
// assignment below frees it again. The blocks have the same size, so a freed range fits the next
// one.
TEST(Emitter, DroppedBlocksGiveTheirMemoryToLaterOnes) {
    CodeBlock first = block_returning(1);
    const uint8_t* at = first.base();
    first.reset();
    CodeBlock second = block_returning(2);
    EXPECT_EQ(second.base(), at);
    EXPECT_EQ(run_block(second), 2);
    // A block still held keeps its bytes.
    CodeBlock third = block_returning(3);
    EXPECT_NE(third.base(), second.base());
    EXPECT_EQ(run_block(second), 2);
    EXPECT_EQ(run_block(third), 3);
    // Gives back `second`'s range at `at` before taking over `third`'s. The next block therefore
    // lands on `at`, while `second` now runs the code returning 3.
    second = std::move(third);
    EXPECT_EQ(block_returning(4).base(), at);
    EXPECT_EQ(run_block(second), 3);
    EXPECT_TRUE(no_writable_executable_mapping());
}

// A call leaves rsp at 8 past a multiple of 16. The five pushes add 40 bytes, which with the
// 8-byte return address makes 48, a multiple of 16.
TEST(Emitter, StackIsAlignedForHostCalls) {
    Emitter e;
    Label& f = e.new_label();
    e.bind(f);
    e.enter();
    e.as().mov(rax, rsp);
    e.leave_return();
    auto fn = finish_as<Fn2>(e, f);
    EXPECT_EQ(fn(0, 0) % 16, 0u);
}

// The bytes one form leaves in a fresh assembler.
std::vector<uint8_t> bytes_of(const std::function<void(Xbyak::CodeGenerator&)>& emit) {
    // No `finish` is needed, as the forms use no labels. The bytes are copied out before the
    // emitter and its buffer go away, and `getSize` leaves out the spare bytes `append_bytes`
    // writes behind the instruction.
    Emitter e;
    emit(e.as());
    const uint8_t* code = e.as().getCode();
    return std::vector<uint8_t>(code, code + e.as().getSize());
}

// The integer operation quick forms against xbyak: every operation, register pair, width and immediate size.
TEST(Emitter, ArithmeticQuickFormsMatchXbyakBytes) {
    using Op = void (Xbyak::CodeGenerator::*)(const Xbyak::Operand&, const Xbyak::Operand&);
    using OpImm = void (Xbyak::CodeGenerator::*)(const Xbyak::Operand&, uint32_t);
    struct Case {
        quick::Arith op;
        // The two pointer types also pick the overload: the same xbyak name is given twice per
        // row, once for a register and once for an immediate.
        Op rr;
        OpImm ri;
    };
    const Case cases[] = {
        {quick::Arith::Add, &Xbyak::CodeGenerator::add, &Xbyak::CodeGenerator::add},
        {quick::Arith::Or, &Xbyak::CodeGenerator::or_, &Xbyak::CodeGenerator::or_},
        {quick::Arith::And, &Xbyak::CodeGenerator::and_, &Xbyak::CodeGenerator::and_},
        {quick::Arith::Sub, &Xbyak::CodeGenerator::sub, &Xbyak::CodeGenerator::sub},
        {quick::Arith::Xor, &Xbyak::CodeGenerator::xor_, &Xbyak::CodeGenerator::xor_},
        {quick::Arith::Cmp, &Xbyak::CodeGenerator::cmp, &Xbyak::CodeGenerator::cmp},
    };
    // 0x7F and 0xFFFFFF80 are the last values that fit a sign-extended byte, 0x80 and 0xFFFFFF7F
    // the first that do not. For `add eax, 0x80` that means the short form 05 80 00 00 00, while
    // ecx needs 81 C1 80 00 00 00.
    const uint32_t imms[] = {0, 1, 0x7F, 0x80, 0xFFFFFF80u, 0xFFFFFF7Fu, 0x7FFF, 0x8000, 0xFFFFFFFFu, 0x12345678};
    for (const Case& c : cases) {
        for (int d = 0; d < 16; ++d) {
            const Reg64 dst(d);
            for (bool wide : {false, true}) {
                // xbyak takes the operand width from the register's type, whereas `quick::arith`
                // takes a Reg64 and the `wide` flag.
                const Xbyak::Reg dst_w = wide ? Xbyak::Reg(dst) : Xbyak::Reg(dst.cvt32());
                SCOPED_TRACE(testing::Message()
                             << "operation " << int(c.op) << ", register " << d << ", wide " << wide);
                for (int s = 0; s < 16; ++s) {
                    const Reg64 src(s);
                    const Xbyak::Reg src_w = wide ? Xbyak::Reg(src) : Xbyak::Reg(src.cvt32());
                    EXPECT_EQ(bytes_of([&](auto& a) { quick::arith(a, c.op, dst, src, wide); }),
                              bytes_of([&](auto& a) { (a.*c.rr)(dst_w, src_w); }));
                }
                for (uint32_t imm : imms) {
                    EXPECT_EQ(bytes_of([&](auto& a) { quick::arith(a, c.op, dst, imm, wide); }),
                              bytes_of([&](auto& a) { (a.*c.ri)(dst_w, imm); }))
                        << "immediate " << imm;
                }
            }
        }
    }
}

// The indexed quick forms against xbyak for every register triple (rsp cannot be an index).
TEST(Emitter, IndexedQuickFormsMatchXbyakBytes) {
    // Registers 8 to 15 exercise the REX bits of each field. As an example, loading rax from [rax
    // + rcx] gives 48 8B 04 08. With rbp or r13 as base the quick form hands over to xbyak, so
    // there the loop checks that hand-over.
    for (int r = 0; r < 16; ++r) {
        const Reg64 reg(r);
        for (int b = 0; b < 16; ++b) {
            const Reg64 base(b);
            for (int i = 0; i < 16; ++i) {
                // Only rsp is left out; r12 shares its low three bits but is a valid index through
                // the REX bit.
                if (i == 4) continue;
                const Reg64 index(i);
                SCOPED_TRACE(testing::Message() << "registers " << r << ", " << b << ", " << i);
                EXPECT_EQ(bytes_of([&](auto& a) { quick::load64(a, reg, base, index); }),
                          bytes_of([&](auto& a) { a.mov(reg, a.qword[base + index]); }));
                EXPECT_EQ(bytes_of([&](auto& a) { quick::load32_extended(a, reg, base, index); }),
                          bytes_of([&](auto& a) { a.movsxd(reg, a.dword[base + index]); }));
                EXPECT_EQ(bytes_of([&](auto& a) { quick::load32(a, reg.cvt32(), base, index); }),
                          bytes_of([&](auto& a) { a.mov(reg.cvt32(), a.dword[base + index]); }));
                EXPECT_EQ(bytes_of([&](auto& a) { quick::store64(a, base, index, reg); }),
                          bytes_of([&](auto& a) { a.mov(a.qword[base + index], reg); }));
                EXPECT_EQ(bytes_of([&](auto& a) { quick::store32(a, base, index, reg.cvt32()); }),
                          bytes_of([&](auto& a) { a.mov(a.dword[base + index], reg.cvt32()); }));
                // One displacement for each encoding: none, 8 bits and 32 bits. The last is the
                // lowest int32_t, written as a difference because 0x80000000 is an unsigned
                // literal.
                for (int32_t disp : {0, 100, -0x7FFFFFFF - 1}) {
                    EXPECT_EQ(bytes_of([&](auto& a) { quick::lea32(a, reg.cvt32(), base, index, disp); }),
                              bytes_of([&](auto& a) { a.lea(reg.cvt32(), a.ptr[base + index + disp]); }));
                }
            }
        }
    }
}

// The quick forms must be byte for byte what xbyak writes, for every register pair and each displacement width.
TEST(Emitter, QuickFormsMatchXbyakBytes) {
    // 127 and -128 are the ends of the one-byte range, 128 and -129 the first values outside it.
    // 248 and -8 share the low byte 0xF8, so only the chosen width tells them apart.
    const int32_t disps[] = {0, 8, -8, 127, 128, -128, -129, 248, 0x12345678, -0x7FFFFFFF - 1};
    for (int d = 0; d < 16; ++d) {
        const Reg64 dst(d);
        for (int s = 0; s < 16; ++s) {
            const Reg64 src(s);
            SCOPED_TRACE(testing::Message() << "registers " << d << ", " << s);
            // `move64` puts the source in the ModRM reg field and `sign_extend32` the destination,
            // so a swapped pair shows up here: rax from rcx is 48 89 C8 for the first and 48 63 C1
            // for the second.
            EXPECT_EQ(bytes_of([&](auto& a) { quick::move64(a, dst, src); }),
                      bytes_of([&](auto& a) { a.mov(dst, src); }));
            EXPECT_EQ(bytes_of([&](auto& a) { quick::sign_extend32(a, dst, src); }),
                      bytes_of([&](auto& a) { a.movsxd(dst, src.cvt32()); }));
            for (int32_t disp : disps) {
                SCOPED_TRACE(testing::Message() << "displacement " << disp);
                EXPECT_EQ(bytes_of([&](auto& a) { quick::load64(a, dst, src, disp); }),
                          bytes_of([&](auto& a) { a.mov(dst, a.qword[src + disp]); }));
                // The pair changes roles here: `src` is the base address and `dst` the register
                // being stored.
                EXPECT_EQ(bytes_of([&](auto& a) { quick::store64(a, src, disp, dst); }),
                          bytes_of([&](auto& a) { a.mov(a.qword[src + disp], dst); }));
                EXPECT_EQ(bytes_of([&](auto& a) { quick::lea32(a, dst.cvt32(), src, disp); }),
                          bytes_of([&](auto& a) { a.lea(dst.cvt32(), a.ptr[src + disp]); }));
            }
        }
    }
}

}  // namespace
}  // namespace x64emit
