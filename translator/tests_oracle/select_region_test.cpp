// The C back end prints small regions of pure register arithmetic behind a conditional branch as straight-line
// code with selects. Each function here holds one region shape (branches nested, likely slots nullified and run,
// a delay slot writing its branch's register, a block out of line that branches back) or one that must keep its
// branches (a store, a trapping add, a branch around a correction); inputs make every path run, and the translated
// program must agree with QEMU.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "cases/instruction_cases.h"
#include "harness/differential.h"
#include "harness/translated.h"

namespace oracle {
namespace {

struct RegionCase {
    const char* name;
    const char* body;
    bool converted;  // whether the back end prints the region without branches
};

// $4..$7 are inputs; results land in $2, $3 and $8..$15.
const RegionCase kCases[] = {
    // The compare-and-select a compiler emits for a 64-bit `a < b ? a ^ b : b - a` on 32-bit halves: three
    // branches, a likely one among them, and a block out of line that branches back to the merge.
    {"s_wide",
     "  sltu $2, $4, $5\n  bne $2, $0, 2f\n  or $15, $6, $0\n  subu $8, $7, $6\n  sltu $9, $7, $8\n"
     "  subu $2, $5, $4\n  bne $5, $4, 1f\n  sltu $10, $6, $7\n  bnel $10, $0, 3f\n  xor $2, $5, $4\n"
     "1:\n  subu $2, $2, $9\n4:\n  addu $3, $8, $2\n  jr $31\n  nop\n"
     "2:\n  xor $2, $5, $4\n3:\n  b 4b\n  xor $8, $7, $6\n",
     true},
    // The delay slot changes the register the branch has already compared.
    {"s_slot_writes_condition",
     "  bne $4, $0, 1f\n  addiu $4, $4, -1\n  b 2f\n  addu $2, $4, $5\n1:\n  subu $2, $5, $4\n2:\n  sll $3, $4, 2\n"
     "  jr $31\n  nop\n",
     true},
    {"s_likely_slot_writes_condition",
     "  beql $4, $5, 1f\n  addiu $5, $5, 7\n  xor $2, $4, $5\n  addiu $5, $5, 3\n1:\n  or $3, $5, $0\n  jr $31\n"
     "  nop\n",
     true},
    // Nested branches on 64-bit values.
    {"s_nested_wide",
     "  bltz $4, 1f\n  dsll $8, $4, 3\n  bgtz $5, 2f\n  dsubu $2, $4, $5\n  dsra32 $2, $5, 4\n"
     "2:\n  daddu $3, $2, $8\n  b 3f\n  nop\n1:\n  dsrl $3, $5, 7\n3:\n  slt $9, $2, $3\n  sltu $10, $3, $2\n"
     "  jr $31\n  nop\n",
     true},
    // Three values for $2, two of them chosen behind the outer branch's taken side.
    {"s_nested_taken",
     "  bgez $4, 1f\n  nop\n  b 2f\n  addu $2, $5, $6\n1:\n  beq $5, $6, 2f\n  xor $2, $5, $7\n  subu $2, $7, $5\n"
     "2:\n  or $3, $2, $0\n  jr $31\n  nop\n",
     true},
    // A wrap-around that one path skips: it predicts well, and keeps its branch.
    {"s_one_sided",
     "  sltu $8, $4, $5\n  bne $8, $0, 1f\n  addu $2, $2, $4\n  subu $4, $4, $5\n1:\n  or $3, $4, $0\n  jr $31\n"
     "  nop\n",
     false},
    {"s_store", "  beq $4, $5, 1f\n  addu $2, $4, $5\n  sw $2, 0($6)\n1:\n  jr $31\n  nop\n", false},
    {"s_trapping_add", "  beq $4, $5, 1f\n  nop\n  add $2, $4, $7\n1:\n  jr $31\n  nop\n", false},
};

std::string source() {
    std::string src = ".set noreorder\n.text\n";
    for (const RegionCase& c : kCases) src += fmt::format(".globl {0}\n.ent {0}\n{0}:\n{1}.end {0}\n", c.name, c.body);
    return src;
}

// Inputs that take every path: equal registers, zero, negative and positive values, mixed with random ones.
std::vector<CaseRun> runs() {
    std::mt19937_64 rng(0x5E1EC7);
    const std::vector<uint64_t>& edges = edge_values_64();
    std::vector<CaseRun> result;
    for (const RegionCase& c : kCases) {
        for (int n = 0; n < 64; ++n) {
            Block b = make_block(0);
            for (int r = 4; r <= 7; ++r) {
                b.gpr[r] = n % 2 == 0 ? edges[rng() % edges.size()] : uint64_t(int64_t(int32_t(uint32_t(rng()))));
            }
            if (n % 4 == 1) b.gpr[5] = b.gpr[4];
            if (n % 8 == 3) b.gpr[4] = 0;
            if (n % 16 == 5) b.gpr[4] = b.gpr[5] = 0;
            if (n % 6 == 2) b.gpr[6] = b.gpr[5];
            if (std::string(c.name) == "s_store") b.gpr[6] = kWindowAddr + 0x100;
            // add traps on overflow under QEMU, which translated code does not model.
            if (std::string(c.name) == "s_trapping_add") b.gpr[4] &= 0xFFFF, b.gpr[5] &= 0xFFFF, b.gpr[7] &= 0xFFFF;
            result.push_back({c.name, c.body, b});
        }
    }
    return result;
}

TEST(SelectRegion, RegionsAgreeWithQemu) {
    for (const std::string& report : translated_differences(Abi::N32, {{"select.s", source()}}, runs(), "select")) {
        ADD_FAILURE() << report;
    }
}

// The shapes meant to be converted are, and the others keep their branches.
TEST(SelectRegion, ConvertsOnlyPureRegions) {
    ScratchDir dir("select_text");
    std::string error;
    auto program = build_program(Abi::N32, {{"select.s", source()}}, dir.path(), &error);
    ASSERT_TRUE(program) << error;
    auto translated = TranslatedProgram::build(*program, dir.path(), &error);
    ASSERT_TRUE(translated) << error;
    const std::string& text = translated->c_text();
    for (const RegionCase& c : kCases) {
        const size_t start = text.find(fmt::format("VANTIC_FUNC void mips_{}(", c.name));
        ASSERT_NE(start, std::string::npos) << c.name;
        const std::string body = text.substr(start, text.find("VANTIC_FUNC", start + 1) - start);
        EXPECT_EQ(body.find("computed without branches") != std::string::npos, c.converted) << c.name;
    }
}

}  // namespace
}  // namespace oracle
