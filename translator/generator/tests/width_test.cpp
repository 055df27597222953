// The facts of the width analysis on small functions: which registers are known sign-extended before each word.
#include "translator/generator/width.h"

#include <gtest/gtest.h>

#include "mips_encode.h"

using namespace N64Vantic;

namespace {
using namespace mips_encode;

constexpr uint32_t kVram = 0x80001000;

WidthFacts facts_of(const std::vector<uint32_t>& words) {
    std::vector<rabbitizer::InstructionCpu> instrs;
    for (size_t k = 0; k < words.size(); k++) instrs.emplace_back(words[k], kVram + uint32_t(4 * k));
    return sign_extended_registers(instrs, kVram, FunctionStats{}, {});
}

constexpr RegisterMask bit(int r) { return RegisterMask{1} << r; }

}  // namespace

TEST(WidthFacts, ResultsJoinsBackEdgesAndCalls) {
    // 0: addu $2,$4,$5   1: daddu $3,$2,$2   2: or $6,$2,$3   3: jal   4: nop (slot)   5: jr $ra   6: nop
    const WidthFacts straight =
        facts_of({addu(2, 4, 5), daddu(3, 2, 2), or_(6, 2, 3), jal(0x80002000), nop, jr_ra, nop});
    EXPECT_EQ(straight.before[0], only_zero_register);  // entry: nothing but $zero
    EXPECT_EQ(straight.before[1], only_zero_register | bit(2));
    EXPECT_EQ(straight.before[2], only_zero_register | bit(2));  // daddu's result is not known
    EXPECT_EQ(straight.before[3], only_zero_register | bit(2));  // or with an unknown input is not known
    EXPECT_EQ(straight.before_slot[3], only_zero_register | bit(2));
    EXPECT_EQ(straight.before[5], only_zero_register);  // after the call

    // 0: addu $2,$4,$0   1: addu $3,$4,$0   2 (loop): addu $7,$2,$0   3: dsll $2,$2,1   4: bne $3,$0,loop
    // 5: nop   6: jr $ra   7: nop
    const WidthFacts loop =
        facts_of({addu(2, 4, 0), addu(3, 4, 0), addu(7, 2, 0), dsll(2, 2, 1), bne(3, 0, -3), nop, jr_ra, nop});
    // The back edge brings a 64-bit $2 to the loop head; $3 stays known on both edges.
    EXPECT_EQ(loop.before[2], only_zero_register | bit(3));
    EXPECT_EQ(loop.before[4], only_zero_register | bit(3) | bit(7));
    EXPECT_EQ(loop.before[6], only_zero_register | bit(3) | bit(7));
}

TEST(WidthFacts, HiAndLoFollowMultipliesAndMoves) {
    // 0: mult $4,$5   1: mflo $2   2: mtlo $6   3: mflo $3   4: mtlo $2   5: mflo $7   6: dmult $4,$5
    // 7: mflo $8   8: jr $ra   9: nop
    const WidthFacts f =
        facts_of({mult(4, 5), mflo(2), mtlo(6), mflo(3), mtlo(2), mflo(7), dmult(4, 5), mflo(8), jr_ra, nop});
    EXPECT_EQ(f.before[0], only_zero_register);
    EXPECT_EQ(f.before[1], only_zero_register | hi_known | lo_known);
    EXPECT_EQ(f.before[2], only_zero_register | hi_known | lo_known | bit(2));
    EXPECT_EQ(f.before[3], only_zero_register | hi_known | bit(2));  // lo holds an unknown $6
    EXPECT_EQ(f.before[4], only_zero_register | hi_known | bit(2));  // so $3 is not known
    EXPECT_EQ(f.before[6], only_zero_register | hi_known | lo_known | bit(2) | bit(7));
    EXPECT_EQ(f.before[8], only_zero_register | bit(2) | bit(7));  // the 64-bit multiply's halves are not
}

// Context copies: current everywhere at the entry and behind calls; a write makes a register's copy stale on every
// path it reaches.
TEST(WidthFacts, ContextCopiesGoStaleOnWritesAndCurrentBehindCalls) {
    // 0: beq $4,$0,to 3   1: addu $8,$4,$4 (slot)   2: addu $9,$4,$4   3: jal   4: addu $10,$4,$4 (slot)
    // 5: addu $11,$4,$4   6: jr $ra   7: nop
    std::vector<rabbitizer::InstructionCpu> instrs;
    const std::vector<uint32_t> words = {beq(4, 0, 2),   addu(8, 4, 4),  addu(9, 4, 4), jal(0x80002000),
                                         addu(10, 4, 4), addu(11, 4, 4), jr_ra,         nop};
    for (size_t k = 0; k < words.size(); k++) instrs.emplace_back(words[k], kVram + uint32_t(4 * k));
    const WidthFacts f = context_current_registers(instrs, kVram, FunctionStats{}, {});
    constexpr RegisterMask all = 0xFFFFFFFFu;
    EXPECT_EQ(f.before[0], all);
    // The slot runs on both paths, $9 is written on one.
    EXPECT_EQ(f.before[3], all & ~(bit(8) | bit(9)));
    EXPECT_EQ(f.before_slot[3], all & ~(bit(8) | bit(9)));
    EXPECT_EQ(f.before[5], all) << "behind the call every copy is current";
    EXPECT_EQ(f.before[6], all & ~bit(11));
    EXPECT_EQ(registers_written(instrs[1], false), bit(8));
    EXPECT_EQ(registers_written(instrs[3], false), 0u);
}
