// Which regions the live generator translates without branches: the search of `plan_select` on encoded words.
#include <gtest/gtest.h>

#include <algorithm>

#include "live_state.h"

namespace {

using N64Vantic::Pins;
using N64Vantic::PlanScratch;
using N64Vantic::SelectPlan;

// Fields are not masked, so register numbers must be below 32; the opcode and shift amount stay 0.
uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd) {
    return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
// The mask lets a negative offset fit its field: -5 becomes 0xFFFB instead of overwriting the
// opcode and register bits.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (uint32_t(imm) & 0xFFFF);
}

constexpr uint32_t kNop = 0;
constexpr uint32_t kReturn = 0x03E00008;  // jr ra
// These read only registers 5 and 6 and write only 2 and 3, so they leave register 4, which the
// branch tests, alone.
const uint32_t kAddu = r_type(0x21, 5, 6, 2), kXor = r_type(0x26, 5, 6, 3), kAddiu = i_type(0x09, 5, 2, 1);

struct RegionCase {
    const char* what;
    std::vector<uint32_t> words;  // host order; the entry is instruction 0
    size_t span;                  // 0: not converted
};

// A branch at 0 over instructions 2 and 3 to the return at 4, with the words at 2 and 3 given.
std::vector<uint32_t> over(uint32_t op, uint32_t first, uint32_t second) {
    // A branch offset counts from the delay slot, so offset 3 at instruction 0 lands on 1 + 3 = 4.
    // The addiu fills the delay slot.
    return {i_type(op, 4, 0, 3), kAddiu, first, second, kReturn, kNop};
}

// The refused cases built with over differ from the first one only in the two words inside the
// region. In the case with an outside branch, the beq at 6 goes to 7 - 5 = 2, which enters the
// region past its head.
const RegionCase kCases[] = {
    {"bne over two operations", over(0x05, kAddu, kXor), 4},
    {"bnel over two operations", over(0x15, kAddu, kXor), 4},
    {"a store inside", over(0x05, kAddu, i_type(0x2B, 29, 5, 0)), 0},
    {"a trapping add inside", over(0x05, r_type(0x20, 5, 6, 2), kXor), 0},
    {"a multiply inside", over(0x05, r_type(0x18, 5, 6, 0), kXor), 0},
    {"a call inside", over(0x05, 0x0C000000, kNop), 0},
    {"a branch from outside into it",
     {i_type(0x05, 4, 0, 3), kAddiu, kAddu, kXor, kReturn, kNop, i_type(0x04, 7, 0, -5), kNop},
     0},
    {"a loop's back branch", {kAddu, i_type(0x05, 4, 0, -2), kNop, kReturn, kNop}, 0},
    {"a branch whose delay slot loads", {i_type(0x05, 4, 0, 3), i_type(0x23, 29, 2, 0), kAddu, kXor, kReturn, kNop}, 0},
};

// Passing both end iterators makes a length difference fail too, so nodes left over from an
// earlier search would be noticed.
bool same_nodes(const SelectPlan& x, const SelectPlan& y) {
    return std::equal(x.nodes.begin(), x.nodes.end(), y.nodes.begin(), y.nodes.end(), [](const auto& a, const auto& b) {
        return a.op == b.op && a.reg == b.reg && a.a == b.a && a.b == b.b && a.imm == b.imm && a.boolean == b.boolean;
    });
}

bool same_moves(const SelectPlan& x, const SelectPlan& y) {
    return std::equal(x.moves.begin(), x.moves.end(), y.moves.begin(), y.moves.end(), [](const auto& a, const auto& b) {
        return a.predicate == b.predicate && a.output == b.output && a.value == b.value;
    });
}

TEST(LiveSelect, FindsOnlyPureForwardRegions) {
    // The generator keeps one plan and one search storage for every branch: they must give what fresh ones give.
    SelectPlan kept_plan;
    N64Vantic::SelectScratch kept_storage;
    // The second round runs the first case again after the kept plan and storage have been through
    // all the others, refused ones included.
    for (int round = 0; round < 2; ++round) {
        for (const RegionCase& c : kCases) {
            std::vector<uint32_t> big_endian;
            for (uint32_t w : c.words) big_endian.push_back(__builtin_bswap32(w));
            PlanScratch scratch;
            Pins pins;
            std::vector<uint32_t> dead_at;
            std::vector<uint8_t> hilo_dead;
            // This fills scratch and dead_at, which plan_select reads, so it has to run first for
            // each case.
            N64Vantic::live::plan_function(big_endian, 0x80001000, scratch, pins, dead_at, hilo_dead);
            SelectPlan plan;
            EXPECT_EQ(N64Vantic::live::plan_select(scratch, dead_at, 0, plan), c.span) << c.what;
            EXPECT_EQ(N64Vantic::live::plan_select(scratch, dead_at, 0, kept_plan, kept_storage), c.span) << c.what;
            // A refused region promises nothing about the plan's contents, so only its span of 0
            // is checked.
            if (c.span == 0) continue;
            EXPECT_TRUE(same_nodes(plan, kept_plan)) << c.what;
            EXPECT_TRUE(same_moves(plan, kept_plan)) << c.what;
            EXPECT_EQ(plan.outputs, kept_plan.outputs) << c.what;
            EXPECT_EQ(plan.defaults, kept_plan.defaults) << c.what;
            // The branch is at instruction 0, so the index where both paths meet equals the span.
            EXPECT_EQ(kept_plan.merge, c.span) << c.what;
        }
    }
}

}  // namespace
