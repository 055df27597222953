#include "translator/analysis/select_region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mips_encode.h"

using namespace N64Vantic;

namespace {
using namespace mips_encode;

constexpr uint32_t kVram = 0x80001000;
constexpr uint32_t xor_(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x26); }
constexpr uint32_t add(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x20); }
constexpr uint32_t sw(int rt, int16_t off, int rs) { return i_type(0x2B, rs, rt, uint16_t(off)); }
constexpr uint32_t bnel(int rs, int rt, int16_t words) { return i_type(0x15, rs, rt, uint16_t(words)); }
constexpr uint32_t b(int16_t words) { return beq(0, 0, words); }
constexpr uint32_t bgezal(int rs, int16_t words) { return i_type(0x01, rs, 0x11, uint16_t(words)); }

std::vector<uint32_t> with_straight_run(size_t n) {
    std::vector<uint32_t> words = {beq(4, 5, int16_t(n + 1)), nop};
    for (size_t k = 0; k < n; k++) words.push_back(addu(2, 2, 4));
    words.insert(words.end(), {jr_ra, nop});
    return words;
}

struct Case {
    std::string name;
    std::vector<uint32_t> words;
    size_t entry;
    SelectRefusal refusal;
    size_t at;                    // the refused instruction, or the merge of an accepted region
    size_t paths;                 // accepted regions only
    std::vector<size_t> members;  // accepted regions only
};

// The 64-bit comparison and select the benchmark's compiler emits: three branches, one likely, and a block out
// of line that branches back to the merge at 8.
const std::vector<uint32_t> wide_select = {
    bne(2, 0, 10), xor_(15, 3, 0), subu(5, 3, 16), bne(6, 7, 3), sltu(17, 16, 3), bnel(17, 0, 6), xor_(2, 6, 7),
    subu(2, 2, 9), addu(3, 5, 24), jr_ra,          nop,          xor_(2, 6, 7),   b(-5),          xor_(5, 3, 16),
};

const std::vector<Case> cases = {
    {"diamond",
     {bne(4, 0, 3), addiu(4, 4, 1), b(2), addu(2, 4, 4), subu(2, 4, 4), jr_ra, nop},
     0,
     SelectRefusal::None,
     5,
     2,
     {0, 1, 2, 3, 4}},
    {"likely", {beql(4, 5, 2), xor_(2, 4, 5), or_(2, 4, 5), jr_ra, nop}, 0, SelectRefusal::None, 3, 2, {0, 1, 2}},
    {"one-sided skip", {beq(4, 5, 2), addu(2, 4, 5), subu(2, 4, 5), jr_ra, nop}, 0, SelectRefusal::OneSided, 0, 0, {}},
    {"nested with a block out of line",
     wide_select,
     0,
     SelectRefusal::None,
     8,
     4,
     {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13}},
    {"store", {beq(4, 5, 2), addu(2, 4, 5), sw(2, 0, 29), jr_ra, nop}, 0, SelectRefusal::UnsafeInstruction, 2, 0, {}},
    {"trapping add",
     {beq(4, 5, 2), addu(2, 4, 5), add(2, 4, 5), jr_ra, nop},
     0,
     SelectRefusal::UnsafeInstruction,
     2,
     0,
     {}},
    {"store in the slot",
     {beq(4, 5, 2), sw(2, 0, 29), addu(2, 4, 5), jr_ra, nop},
     0,
     SelectRefusal::UnsafeInstruction,
     0,
     0,
     {}},
    {"entered from a later branch",
     {beq(4, 5, 2), nop, subu(2, 4, 5), bne(4, 0, -2), nop, jr_ra, nop},
     0,
     SelectRefusal::EnteredFromOutside,
     2,
     0,
     {}},
    {"entry in a delay slot",
     {beq(4, 5, 3), bne(4, 0, 2), nop, nop, jr_ra, nop},
     1,
     SelectRefusal::InDelaySlot,
     1,
     0,
     {}},
    {"no branch", {addu(2, 4, 5), jr_ra, nop}, 0, SelectRefusal::NotConditionalBranch, 0, 0, {}},
    {"branch and link", {bgezal(4, 2), nop, nop, jr_ra, nop}, 0, SelectRefusal::NotConditionalBranch, 0, 0, {}},
    {"leaves the function", {beq(4, 5, 100), nop, jr_ra, nop}, 0, SelectRefusal::LeavesFunction, 0, 0, {}},
    {"too long", with_straight_run(30), 0, SelectRefusal::TooLarge, 24, 0, {}},
};

SelectVerdict verdict_for(const Case& c, std::span<const uint32_t> outside = {}) {
    configure_decoder();
    std::vector<rabbitizer::InstructionCpu> instrs;
    for (size_t k = 0; k < c.words.size(); k++) instrs.emplace_back(c.words[k], kVram + uint32_t(4 * k));
    return find_select_region(instrs, c.entry, outside);
}

TEST(SelectRegion, AcceptsAndRefusesTheTable) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SelectVerdict v = verdict_for(c);
        EXPECT_EQ(int(v.refusal), int(c.refusal));
        if (c.refusal != SelectRefusal::None) {
            EXPECT_FALSE(v.region.has_value());
            EXPECT_EQ(v.at, c.at);
            continue;
        }
        ASSERT_TRUE(v.region.has_value());
        EXPECT_EQ(v.region->merge, c.at);
        EXPECT_EQ(v.region->paths.size(), c.paths);
        EXPECT_EQ(v.region->members, c.members);
    }
}

// Each path of the out-of-line shape runs exactly the instructions (and skips exactly the likely slot) that the
// console runs for its branch outcomes.
TEST(SelectRegion, PathsRunWhatTheirOutcomesRun) {
    const SelectVerdict v = verdict_for(cases[3]);  // the out-of-line shape
    ASSERT_TRUE(v.region.has_value());
    std::vector<std::vector<size_t>> steps;
    for (const SelectPath& p : v.region->paths) steps.push_back(p.steps);
    const std::vector<std::vector<size_t>> expected = {
        {0, 1, 2, 3, 4, 5, 7},          // not taken thrice: the likely slot 6 is skipped
        {0, 1, 2, 3, 4, 5, 6, 12, 13},  // the likely branch taken
        {0, 1, 2, 3, 4, 7},             // the inner branch taken
        {0, 1, 11, 12, 13},             // the first branch taken, through the block out of line
    };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(v.region->paths[1].decisions.size(), 3u);
    EXPECT_TRUE(v.region->paths[1].decisions[2].taken);
}

// A jump table entry inside the region is reached from outside it.
TEST(SelectRegion, JumpTableEntryInsideIsRefused) {
    const uint32_t entry_vram = kVram + 16;
    const SelectVerdict v = verdict_for(cases[0], std::span<const uint32_t>(&entry_vram, 1));
    EXPECT_EQ(int(v.refusal), int(SelectRefusal::EnteredFromOutside));
    EXPECT_EQ(v.at, 4u);
}

}  // namespace
