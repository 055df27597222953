/*
 * Translates short MIPS instruction sequences to host code, runs them and compares the resulting
 * registers with known values. Most cases are rows of a table: a row's words get a return
 * appended, are built and translated in a Rig, and only then does the row's setup fill registers
 * and guest memory for the run that its check inspects. A second test puts two functions with the
 * same labels in one block and runs both over one context, resetting the registers between runs.
 * The last test calls the conversion and control register routines directly, without translating
 * anything.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>

#include "base/x64_emitter/code_block.h"
#include "live_rig.h"
#include "mips_encode.h"
#include "translator/live/live_routines.h"

namespace live_test {
namespace {
using namespace mips_encode;

using N64Vantic::LiveGeneratorOutput;

// Indexes the float registers as an array starting at f0, so they must lie next to each other in
// the context in number order. The index is not checked.
fpr& f(vantic_context& c, int n) { return (&c.f0)[n]; }
// Gives the 64-bit register form of a 32-bit result: sx(0x80000000) is 0xFFFFFFFF80000000, while
// sx(0x7FFFFFFF) stays 0x7FFFFFFF.
uint64_t sx(uint32_t v) { return uint64_t(int64_t(int32_t(v))); }
// Takes the bit pattern, not the numeric value, so that a float can be placed in the u32l view of
// a register.
uint32_t fbits(float x) { return std::bit_cast<uint32_t>(x); }

// Known results of single instructions, as the console (and QEMU) give them.
struct KnownValue {
    // Shown by SCOPED_TRACE when a check in the row fails.
    const char* what;
    // Holds no return: the test appends `jr $ra; nop`, so a branch aimed just past the last word
    // lands on that return.
    std::vector<uint32_t> code;
    // Runs after translation, so the generated code cannot depend on the values set here.
    std::function<void(Rig&)> setup;
    std::function<void(Rig&)> check;
};

// In these rows the destination register comes first in arithmetic, and branch offsets count words
// from the delay slot: in {beq, nop, ori} an offset of 2 skips the ori and reaches the appended
// return.
std::vector<KnownValue> known_values() {
    // Must match the `lui(4, 0x8001)` that the memory rows use to form their base address.
    constexpr uint32_t data = 0x80010000;
    // The inner lambda copies v because it is called long after this helper has returned.
    auto word_at_data = [](uint32_t v) { return [v](Rig& rig) { rig.set_guest_word(data, v); }; };
    return {
        {"addu to $0 is dropped",
         {addu(0, 4, 5)},
         [](Rig& g) { r(g.ctx, 4) = 1; },
         [](Rig& g) { EXPECT_EQ(g.ctx.r0, 0u); }},
        {"lb reads the byte at address ^ 3",
         {lui(4, 0x8001), lb(2, 1, 4)},
         word_at_data(0x11223344),
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 0x22u); }},
        {"lh reads the halfword at address ^ 2",
         {lui(4, 0x8001), lh(2, 2, 4)},
         word_at_data(0x1122F344),
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), sx(0xFFFFF344)); }},
        {"ld puts the lower address in the high half",
         {lui(4, 0x8001), ld(2, 0, 4)},
         [](Rig& g) {
             g.set_guest_word(data, 0xAABBCCDD);
             g.set_guest_word(data + 4, 0x11223344);
         },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 0xAABBCCDD11223344u); }},
        {"lwl with k = 0 loads the whole word",
         {lui(4, 0x8001), lwl(2, 0, 4)},
         word_at_data(0x81223344),
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), sx(0x81223344)); }},
        {"lwr with k = 3 loads the whole word sign-extended",
         {lui(4, 0x8001), lwr(2, 3, 4)},
         word_at_data(0x81223344),
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), sx(0x81223344)); }},
        {"lwr with k = 1 merges the low bytes",
         {lui(4, 0x8001), ori(2, 0, 0x5566), lwr(2, 1, 4)},
         word_at_data(0x11223344),
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 0x1122u); }},
        // A branch's second register, used too little to get a host register, is compared in the context: all 64
        // bits, or the low halves where both are known to be sign-extended.
        {"beq on registers in the context differing only in the upper halves",
         {beq(4, 5, 2), nop, ori(2, 0, 1)},
         [](Rig& g) {
             // The low halves of $4 and $5 are both 0, so a 32-bit compare would take the branch
             // and skip the ori. The 64-bit compare falls through and sets $2 to 1.
             r(g.ctx, 4) = 0x100000000ull;
             r(g.ctx, 5) = 0x200000000ull;
             r(g.ctx, 6) = 0x100000000ull;
         },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 1u); }},
        {"beq on sign-extended registers in the context",
         {addiu(5, 0, 0xFFFE), addiu(4, 0, 0xFFFF), beq(4, 5, 2), nop, ori(2, 0, 1)},
         [](Rig& g) { r(g.ctx, 6) = ~0ull; },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 1u); }},
        {"div of -2^31 by -1",
         {div_(4, 5), mflo(2), mfhi(3)},
         [](Rig& g) {
             // The division is done on 64-bit sign-extended operands, where the quotient +2^31
             // fits and does not trap as a 32-bit divide would.
             r(g.ctx, 4) = sx(0x80000000);
             r(g.ctx, 5) = ~0ull;
         },
         [](Rig& g) {
             // The low word of +2^31 is 0x80000000, which becomes negative again when lo is
             // sign-extended.
             EXPECT_EQ(r(g.ctx, 2), sx(0x80000000));
             EXPECT_EQ(r(g.ctx, 3), 0u);
         }},
        {"ddiv of INT64_MIN by -1",
         {ddiv(4, 5), mflo(2), mfhi(3)},
         [](Rig& g) {
             // Here the quotient 2^63 does not fit even 64 bits, and the host divide would trap.
             // The generated code negates the dividend instead, which leaves INT64_MIN unchanged,
             // and clears hi.
             r(g.ctx, 4) = 0x8000000000000000ull;
             r(g.ctx, 5) = ~0ull;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 0x8000000000000000ull);
             EXPECT_EQ(r(g.ctx, 3), 0u);
         }},
        {"div by zero",
         {div_(4, 0), mflo(2), mfhi(3)},
         [](Rig& g) { r(g.ctx, 4) = sx(0xFFFFFFF9); },
         [](Rig& g) {
             // The dividend is -7. Its sign shifted across the register gives -1, or-ing in 1
             // keeps -1, and negating gives lo = 1; hi is the dividend itself.
             EXPECT_EQ(r(g.ctx, 2), 1u);
             EXPECT_EQ(r(g.ctx, 3), sx(0xFFFFFFF9));
         }},
        {"mult of -2^31 by itself",
         {mult(4, 4), mflo(2), mfhi(3)},
         [](Rig& g) { r(g.ctx, 4) = sx(0x80000000); },
         [](Rig& g) {
             // The product is 2^62, or 0x4000000000000000, so lo is 0 and hi is 0x40000000.
             EXPECT_EQ(r(g.ctx, 2), 0u);
             EXPECT_EQ(r(g.ctx, 3), 0x40000000u);
         }},
        // The multiplies read only the low halves; hi comes sign-extended even when its top bit is set.
        {"multu of inputs with other high halves",
         {multu(4, 5), mflo(2), mfhi(3)},
         [](Rig& g) {
             r(g.ctx, 4) = 0x12345678FFFFFFFFull;
             r(g.ctx, 5) = 0x00000001FFFFFFFFull;
         },
         [](Rig& g) {
             // 0xFFFFFFFF squared is 0xFFFFFFFE00000001. The high halves of the inputs, 0x12345678
             // and 1, must have no effect.
             EXPECT_EQ(r(g.ctx, 2), 1u);
             EXPECT_EQ(r(g.ctx, 3), sx(0xFFFFFFFE));
         }},
        // A multiply stores only the halves read later: each row reads one on a path the next instruction alone
        // would not show.
        {"hi of a mult read only where the branch is taken",
         {mult(4, 5), bne(6, 0, 2), nop, mthi(0), mfhi(2), mflo(3)},
         [](Rig& g) {
             // $6 is 1, so the branch skips the mthi and reaches the mfhi. On the fall-through
             // path hi is overwritten before it is read, so looking at that path alone would
             // wrongly drop the multiply's hi.
             r(g.ctx, 4) = sx(0x80000001);
             r(g.ctx, 5) = 7;
             r(g.ctx, 6) = 1;
         },
         [](Rig& g) {
             // -2147483647 times 7 is -15032385529, whose halves are hi = -4 and lo = 0x80000007.
             EXPECT_EQ(r(g.ctx, 2), ~0ull - 3);
             EXPECT_EQ(r(g.ctx, 3), sx(0x80000007));
         }},
        {"hi and lo of a mult in a loop read after it",
         {mult(4, 5), addiu(6, 6, 0xFFFF), bne(6, 0, -3), nop, mfhi(2), mflo(3)},
         [](Rig& g) {
             // The loop makes three passes with the same product, -1 times -2^31 = 2^31. The reads
             // come only after the loop exits, while on the back edge the next mult overwrites
             // both halves.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0x80000000);
             r(g.ctx, 6) = 3;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 0u);
             EXPECT_EQ(r(g.ctx, 3), sx(0x80000000));
         }},
        {"mtlo after a multu leaves its hi",
         {multu(4, 5), mtlo(0), mflo(3), mfhi(2)},
         [](Rig& g) {
             // The mtlo replaces lo before it is read, so only hi of the product
             // 0xFFFFFFFE00000001 is still needed.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0xFFFFFFFF);
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), sx(0xFFFFFFFE));
             EXPECT_EQ(r(g.ctx, 3), 0u);
         }},
        {"multu in the delay slot of a taken beql",
         {beql(6, 0, 2), multu(4, 5), mult(0, 0), mfhi(2), mflo(3)},
         [](Rig& g) {
             // $6 is 0, so the branch is taken: the delay slot multiplies and `mult(0, 0)` is
             // skipped. In plain program order that mult would overwrite both halves, but the
             // taken path reads them: 0x7FFFFFFF times 3 is 0x17FFFFFFD.
             r(g.ctx, 4) = 0x7FFFFFFF;
             r(g.ctx, 5) = 3;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 1u);
             EXPECT_EQ(r(g.ctx, 3), 0x7FFFFFFDu);
         }},
        {"mult by $0 after a multu",
         {multu(4, 5), mult(0, 5), mflo(2), mfhi(3)},
         [](Rig& g) {
             // The first product is nonzero in both halves, so a stale lo or hi would show up as 1
             // or 0xFFFFFFFE instead of 0.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0xFFFFFFFF);
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 0u);
             EXPECT_EQ(r(g.ctx, 3), 0u);
         }},
        {"multu of a value just computed, as either factor",
         {addu(8, 9, 5), multu(8, 9), mflo(2), addu(7, 4, 5), multu(4, 7), mfhi(3)},
         [](Rig& g) {
             // Both sums wrap to 0x7FFFFFFF. The first is used as rs and the second as rt; an rt
             // still held in rax has to move to ecx before eax takes the other factor. Either way
             // the product is 0x7FFFFFFE80000001.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 9) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0x80000000);
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), sx(0x80000001));
             EXPECT_EQ(r(g.ctx, 3), 0x7FFFFFFEu);
         }},
        {"mult of a register kept narrow in its host register",
         {addu(4, 4, 4), addu(4, 4, 4), addu(4, 4, 4), mult(4, 5), mflo(2), mfhi(3)},
         [](Rig& g) {
             // Three 32-bit doublings turn the low word 0x10000001 into 0x80000008 and discard the
             // upper half. As a signed word, times -3, that gives 0x17FFFFFE8.
             r(g.ctx, 4) = 0x7000000010000001ull;
             r(g.ctx, 5) = sx(0xFFFFFFFD);
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 0x7FFFFFE8u);
             EXPECT_EQ(r(g.ctx, 3), 1u);
         }},
        {"move of a register kept narrow to one in the context",
         {addu(4, 4, 4), addu(4, 4, 4), addu(4, 4, 4), or_(6, 4, 0)},
         [](Rig& g) { r(g.ctx, 4) = 0x10000001; },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 6), sx(0x80000008)); }},
        // A branch on a compare's result may take the compare's flags across a move of another register.
        {"bnez on an sltu result across a move",
         {sltu(6, 4, 5), or_(7, 8, 0), bne(6, 0, 2), nop, ori(2, 0, 1), ori(3, 0, 2)},
         [](Rig& g) {
             // 1 < 2 sets $6, so the branch skips the first ori and reaches the second. The move
             // in between must both happen and leave the outcome of the compare usable.
             r(g.ctx, 4) = 1;
             r(g.ctx, 5) = 2;
             r(g.ctx, 8) = 9;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 0u);
             EXPECT_EQ(r(g.ctx, 3), 2u);
             EXPECT_EQ(r(g.ctx, 7), 9u);
         }},
        {"bnez on a register a move replaced after its sltu",
         {sltu(6, 4, 5), or_(6, 8, 0), bne(6, 0, 2), nop, ori(2, 0, 1)},
         [](Rig& g) {
             // The sltu gives 1, but the move then replaces $6 with $8, which is 0. A branch still
             // using the compare's flags would be taken and skip the ori.
             r(g.ctx, 4) = 1;
             r(g.ctx, 5) = 2;
         },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 1u); }},
        // hi may be read from rdx after moves and integer operations behind its multiply, but not after anything
        // that writes hi or uses rdx.
        {"mfhi after moves and arithmetic behind a multu",
         {multu(4, 5), mflo(2), addu(6, 2, 4), sltu(7, 6, 2), mfhi(3)},
         [](Rig& g) {
             // The product is 0xFFFFFFFE00000001. The addu gives 1 + -1 = 0 and the sltu 0 < 1,
             // and neither may disturb the hi read afterwards.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0xFFFFFFFF);
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), 1u);
             EXPECT_EQ(r(g.ctx, 3), sx(0xFFFFFFFE));
         }},
        {"mfhi after mthi behind a multu",
         {multu(4, 5), mfhi(3), mthi(6), addu(7, 4, 5), mfhi(2)},
         [](Rig& g) {
             // The first mfhi reads the product's hi and the second must read the value from mthi,
             // even if rdx still holds the old one.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0xFFFFFFFF);
             r(g.ctx, 6) = 0x1234;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 3), sx(0xFFFFFFFE));
             EXPECT_EQ(r(g.ctx, 2), 0x1234u);
         }},
        {"mfhi after a load behind a multu",
         {lui(8, 0x8001), multu(4, 5), lw(7, 0, 8), mfhi(2)},
         [](Rig& g) {
             // The loaded word is not checked; what counts is that hi survives the load between
             // the multiply and its read.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = sx(0xFFFFFFFF);
         },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), sx(0xFFFFFFFE)); }},
        // An unsigned compare right behind an addition or subtraction of sign-extended registers may take its carry:
        // only where it is one.
        {"sltu of a sum with either addend, with and without carry",
         {addu(4, 4, 0), addu(5, 5, 0), addu(9, 9, 0), addu(6, 4, 5), sltu(7, 6, 5), addu(8, 4, 9), sltu(10, 8, 4)},
         [](Rig& g) {
             // The leading additions of $0 make the inputs known to be sign-extended. -1 + 2 = 1
             // carries, and 1 < 2 holds; -1 + 0 = -1 does not carry, and -1 < -1 fails.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = 2;
             r(g.ctx, 9) = 0;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 7), 1u);
             EXPECT_EQ(r(g.ctx, 10), 0u);
         }},
        {"sltu of a sum with the addend it replaced",
         {addu(4, 4, 0), addu(5, 5, 0), addu(5, 4, 5), sltu(7, 5, 5), addu(6, 4, 4), sltu(8, 6, 4)},
         [](Rig& g) {
             // The first sum, -1 + 2 = 1, carries but overwrites its addend, so `sltu(7, 5, 5)`
             // compares 1 with itself and must give 0. The second, -1 + -1 = -2, is below -1
             // unsigned, so there the carry is the right answer.
             r(g.ctx, 4) = sx(0xFFFFFFFF);
             r(g.ctx, 5) = 2;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 7), 0u);
             EXPECT_EQ(r(g.ctx, 8), 1u);
         }},
        {"sltu of a difference, borrow and the other order",
         {addu(4, 4, 0), addu(5, 5, 0), subu(6, 4, 5), sltu(7, 4, 6), subu(8, 4, 5), sltu(9, 8, 4)},
         [](Rig& g) {
             // 1 - 2 borrows and gives -1. As unsigned values 1 < -1 holds, which is the borrow,
             // while the reversed compare -1 < 1 does not.
             r(g.ctx, 4) = 1;
             r(g.ctx, 5) = 2;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 7), 1u);
             EXPECT_EQ(r(g.ctx, 9), 0u);
         }},
        {"slt of a sum is no carry",
         {addu(4, 4, 0), addu(5, 5, 0), addu(6, 4, 5), slt(7, 6, 4)},
         [](Rig& g) {
             // 0x7FFFFFFF + 1 becomes -2^31, which is less than the addend as a signed value. The
             // addition has no carry out of 32 bits, so using the carry would give 0.
             r(g.ctx, 4) = 0x7FFFFFFF;
             r(g.ctx, 5) = 1;
         },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 7), 1u); }},
        {"sltu of a sum with an addend not sign-extended compares all 64 bits",
         {addu(6, 4, 5), sltu(7, 6, 4)},
         [](Rig& g) {
             // The addu works on low words and gives 1. In 64 bits 1 is below 0x100000000, but the
             // carry is 0 and a compare of low halves would ask 1 < 0; both would give the wrong
             // answer.
             r(g.ctx, 4) = 0x100000000ull;
             r(g.ctx, 5) = 1;
         },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 7), 1u); }},
        {"mult of a negative and a positive value",
         {mult(4, 5), mflo(2), mfhi(3)},
         [](Rig& g) {
             // Only the low words count: -3 times 5 is -15, although the upper halves make $4 look
             // positive and $5 large.
             r(g.ctx, 4) = 0x00000000FFFFFFFDull;
             r(g.ctx, 5) = 0x7FFFFFFF00000005ull;
         },
         [](Rig& g) {
             EXPECT_EQ(r(g.ctx, 2), sx(0xFFFFFFF1));
             EXPECT_EQ(r(g.ctx, 3), ~0ull);
         }},
        {"cvt.w.s of 2.5 rounds to even",
         {cvt_w(kS, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).u32l = fbits(2.5f); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 2u); }},
        // Halves go to even, as on the console and under QEMU (not away from zero).
        {"round.w.s of 2.5",
         {round_w(kS, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).u32l = fbits(2.5f); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 2u); }},
        {"round.w.s of -3.5",
         {round_w(kS, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).u32l = fbits(-3.5f); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), sx(uint32_t(-4))); }},
        // Out of range and NaN give the largest positive value.
        {"trunc.w.s of 3.0e10",
         {trunc_w(kS, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).u32l = fbits(3.0e10f); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 0x7FFFFFFFu); }},
        {"trunc.w.d of -2^31 is in range",
         {trunc_w(kD, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).d = -2147483648.0; },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), sx(0x80000000)); }},
        {"cvt.w.d of NaN",
         {cvt_w(kD, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).d = std::numeric_limits<double>::quiet_NaN(); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 0x7FFFFFFFu); }},
        {"ceil.w.d of -1e300",
         {ceil_w(kD, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).d = -1e300; },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 0x7FFFFFFFu); }},
        {"floor.w.d of -0.5",
         {floor_w(kD, 2, 12), mfc1(2, 2)},
         [](Rig& g) { f(g.ctx, 12).d = -0.5; },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), ~0ull); }},
        {"mtc1 to an odd register goes through f_odd",
         {mtc1(4, 3)},
         [](Rig& g) {
             r(g.ctx, 4) = 0x12345678;
             // The 32 general registers take 256 bytes, so this points at the upper word of f0.
             // The odd register $f3 then lies two 8-byte slots further on, in the upper word of
             // f2, and f3 itself stays untouched.
             g.ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&g.ctx) + 256 + 4);  // FR clear
         },
         [](Rig& g) {
             EXPECT_EQ(g.ctx.f2.u64, 0x1234567800000000u);
             EXPECT_EQ(g.ctx.f3.u64, 0u);
         }},
        {"lwc1 to an even register writes only the low word",
         {lui(4, 0x8001), lwc1(2, 0, 4)},
         [](Rig& g) {
             // Storing a full 64-bit slot here would wipe the 0x11111111 in the upper half, which
             // the check expects to survive.
             g.set_guest_word(data, 0xCAFEF00D);
             g.ctx.f2.u64 = 0x1111111122222222ull;
         },
         [](Rig& g) { EXPECT_EQ(g.ctx.f2.u64, 0x11111111CAFEF00Du); }},
        {"c.un.s gives false",
         {c_un(kS, 12, 14), bc1t(2), ori(2, 0, 1), ori(2, 0, 2)},
         [](Rig& g) { f(g.ctx, 12).u32l = fbits(std::numeric_limits<float>::quiet_NaN()); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 2u); }},
        {"c.eq.s with a NaN operand gives false",
         {c_eq(kS, 12, 12), bc1t(2), ori(2, 0, 1), ori(2, 0, 2)},
         [](Rig& g) { f(g.ctx, 12).u32l = fbits(std::numeric_limits<float>::quiet_NaN()); },
         [](Rig& g) { EXPECT_EQ(r(g.ctx, 2), 2u); }},
        {"mov.d copies the whole slot",
         {mov(kD, 2, 12)},
         [](Rig& g) { f(g.ctx, 12).u64 = 0x0123456789ABCDEFull; },
         [](Rig& g) { EXPECT_EQ(g.ctx.f2.u64, 0x0123456789ABCDEFu); }},
        // The single view is 32 bits: with FR clear the high half is the odd register, which must survive.
        {"mov.s copies the single value",
         {mov(kS, 2, 12)},
         [](Rig& g) {
             f(g.ctx, 12).u64 = 0x0123456789ABCDEFull;
             g.ctx.f2.u64 = 0x5555555500000000ull;
         },
         [](Rig& g) { EXPECT_EQ(g.ctx.f2.u64, 0x5555555589ABCDEFu); }},
    };
}

// A failed ASSERT returns from the whole test, so later rows do not run; a failed EXPECT inside a
// check lets the loop go on.
TEST(LiveKnownValues, SingleInstructions) {
    for (const KnownValue& kv : known_values()) {
        SCOPED_TRACE(kv.what);
        // A new context per row: several rows rely on registers they do not set being 0.
        Rig rig;
        std::vector<uint32_t> code = kv.code;
        // The return's delay slot needs its own instruction, hence the nop.
        code.push_back(jr(31));
        code.push_back(nop);
        rig.build({{"f", code}});
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good);
        kv.setup(rig);
        ASSERT_EQ(rig.run(out.functions[0]), 0);
        kv.check(rig);
    }
}

// The offset counts words from the delay slot and is kept as 16-bit two's complement. When the
// branch is not taken, its delay slot is skipped.
constexpr uint32_t beql(int rs, int rt, int16_t words) { return i_type(0x14, rs, rt, uint16_t(words)); }

// `count` copies of one word.
std::vector<uint32_t> repeated(uint32_t word, size_t count) { return std::vector<uint32_t>(count, word); }

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Labels at a function's first instruction and at its last branch, reached from over a byte's jump distance both
// ways, and the numbered skip labels of likely branches, which every function starts again from 0.
TEST(LiveLabels, FarTargetsAndLabelsOfEachFunction) {
    struct Case {
        const char* what;
        std::vector<uint32_t> code;  // the function's first, `jr $ra; nop` follows
        // Decides the branch in the forward and likely cases, which compare it with $0; the
        // backward loop does not read it.
        uint64_t r4;
        // These hold for the first function; the second is expected to give the same $2 and 100
        // more in $3.
        uint64_t r2, r3;  // expected
    };
    // The bne is word 41, so -42 counted from its delay slot, word 42, reaches word 0. $2 counts
    // up to 3 in three passes, each adding 40 times 4 to $3, which gives 480.
    const std::vector<uint32_t> back = joined({{addiu(2, 2, 1)}, repeated(addu(3, 3, 6), 40), {bne(2, 5, -42), nop}});
    // From the delay slot, word 1, an offset of 42 reaches word 43, just past the ori. Taken, both
    // registers stay 0; not taken, $2 becomes 40 and $3 becomes 9.
    const std::vector<uint32_t> forward = joined({{beq(4, 0, 42), nop}, repeated(addiu(2, 2, 1), 40), {ori(3, 0, 9)}});
    // Taken, the delay slot raises $2 and the next word is skipped; not taken, the delay slot is
    // skipped and only $3 is raised.
    const std::vector<uint32_t> likely = {beql(4, 0, 2), addiu(2, 2, 1), addiu(3, 3, 1)};
    const Case cases[] = {
        {"backward branch to the first instruction", back, 0, 3, 480},
        {"forward branch taken to the last branch", forward, 0, 0, 0},
        {"forward branch not taken", forward, 1, 40, 9},
        {"likely branch taken", likely, 0, 1, 0},
        {"likely branch not taken", likely, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Two functions of the same labels in one block, the second adding 100 to $3 before it returns: a jump
        // of the second reaching a label of the first would return without it.
        std::vector<uint32_t> f = c.code, g = c.code;
        // Sits where the forward and likely branches land, so a taken branch in the second
        // function still has to pass through it.
        g.push_back(addiu(3, 3, 100));
        for (auto* code : {&f, &g}) code->insert(code->end(), {jr(31), nop});
        rig.build({{"f", f}, {"g", g}});
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good);
        for (size_t i = 0; i < 2; ++i) {
            // Both functions run over the same context, so the first one's results are cleared
            // before the second starts.
            r(rig.ctx, 2) = 0;
            r(rig.ctx, 3) = 0;
            r(rig.ctx, 4) = c.r4;
            // The pass limit of the backward loop; $6 below is the amount each of its additions
            // adds.
            r(rig.ctx, 5) = 3;
            r(rig.ctx, 6) = 4;
            ASSERT_EQ(rig.run(out.functions[i]), 0);
            EXPECT_EQ(r(rig.ctx, 2), c.r2);
            EXPECT_EQ(r(rig.ctx, 3), c.r3 + 100 * i) << "function " << i;
        }
    }
}

TEST(LiveKnownValues, ControlRegisterRoundingModes) {
    N64Vantic::set_cop1_cs(2);
    EXPECT_EQ(N64Vantic::get_cop1_cs(), 2u);
    // 0xFFFFFFF7 ends in the bits 0111, so masking to two bits leaves 3.
    N64Vantic::set_cop1_cs(0xFFFFFFF7);  // low two bits 3: downward; other bits ignored
    EXPECT_EQ(N64Vantic::get_cop1_cs(), 3u);
    EXPECT_EQ(N64Vantic::do_cvt_w_d(2.5), 2);  // downward
    // Mode 0 rounds to nearest, and it is also the mode this test leaves set when it ends.
    N64Vantic::set_cop1_cs(0);
    // The pair shows ties going to even: 2.5 goes down to 2, while 3.5 goes up to 4.
    EXPECT_EQ(N64Vantic::do_cvt_w_d(2.5), 2);
    EXPECT_EQ(N64Vantic::do_cvt_w_d(3.5), 4);
    EXPECT_EQ(N64Vantic::do_round_l_d(-2.5), -2);
    // 1e19 is above 2^63, about 9.22e18, so the result saturates; the NaN below gives the same
    // largest positive value.
    EXPECT_EQ(N64Vantic::do_trunc_l_d(1e19), INT64_MAX);
    EXPECT_EQ(N64Vantic::do_floor_l_s(std::numeric_limits<float>::quiet_NaN()), INT64_MAX);
}

}  // namespace
}  // namespace live_test
