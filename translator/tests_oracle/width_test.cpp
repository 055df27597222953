// Comparisons that the C back end narrows to 32 bits where the walk knows both registers hold sign-extended 32-bit
// values. Each function mixes 32-bit and 64-bit results so that a wrong fact (a 64-bit value taken for a 32-bit
// one after a join, a back edge, a likely branch's delay slot or a call) changes a comparison's result; the
// translated program must agree with QEMU on values that cross the 32-bit boundary. n32 only: the functions use
// 64-bit instructions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "cases/instruction_cases.h"
#include "harness/differential.h"
#include "harness/translated.h"

namespace oracle {
namespace {

struct WidthCase {
    const char* name;
    const char* body;
};

// $4..$7 are inputs; results land in $2, $3 and $8..$16.
const WidthCase kCases[] = {
    // 64-bit arithmetic on a 32-bit result, then both comparisons.
    {"w_daddu_after_addu",
     "  addu $2, $4, $5\n  daddu $9, $2, $6\n  slt $3, $9, $7\n  sltu $8, $9, $7\n  slt $10, $2, $7\n"
     "  sltu $11, $2, $9\n  jr $31\n  nop\n"},
    // Shifts: 32-bit forms sign-extend, 64-bit forms need not; immediates compared signed and unsigned.
    {"w_shifts",
     "  sll $2, $4, 0\n  dsll $9, $4, 4\n  dsra32 $10, $5, 0\n  sra $11, $5, 3\n  slt $3, $2, $9\n"
     "  sltu $8, $10, $11\n  sltiu $12, $2, -1\n  slti $13, $9, -32768\n  sltiu $14, $11, -32768\n"
     "  dsrl $15, $4, 1\n  sltu $16, $15, $2\n  jr $31\n  nop\n"},
    // Bitwise operations are 32-bit only when every register input is.
    {"w_logic",
     "  addu $2, $4, $0\n  or $9, $2, $5\n  andi $10, $5, 0x8000\n  xori $11, $2, 0xffff\n  nor $12, $2, $11\n"
     "  sltu $3, $9, $2\n  slt $8, $10, $12\n  sltu $13, $12, $9\n  jr $31\n  nop\n"},
    // A join: on one path the register is a 32-bit sum, on the other a 64-bit shift.
    {"w_join",
     "  addu $2, $4, $0\n  addu $9, $5, $0\n  beq $6, $0, 1f\n  nop\n  dsll32 $9, $5, 0\n"
     "1:\n  sltu $3, $9, $2\n  slt $8, $9, $2\n  jr $31\n  nop\n"},
    // A back edge makes a register 64-bit after the first turn of the loop; the comparison sits at the head.
    {"w_loop",
     "  addiu $2, $0, 1\n  addu $9, $4, $0\n  addiu $10, $0, 0\n  or $11, $0, $0\n"
     "1:\n  slt $8, $2, $9\n  sltu $12, $2, $9\n  daddu $11, $11, $8\n  daddu $11, $11, $12\n"
     "  dsll $2, $2, 7\n  addiu $10, $10, 1\n  bne $10, $5, 1b\n  daddu $11, $11, $11\n"
     "  or $3, $11, $0\n  jr $31\n  nop\n"},
    // A likely branch runs its delay slot only when taken.
    {"w_likely",
     "  addu $2, $4, $0\n  addiu $9, $4, 1\n  beql $5, $0, 1f\n  dsll32 $2, $4, 0\n  sltu $3, $2, $9\n"
     "  slt $8, $2, $9\n  jr $31\n  nop\n1:\n  sltu $3, $2, $9\n  slt $8, $2, $9\n  jr $31\n  nop\n"},
    // An ordinary branch's delay slot runs on both paths, and a conditional branch compares in place.
    {"w_branch_compare",
     "  addu $2, $4, $0\n  addu $9, $5, $0\n  bne $6, $0, 1f\n  dsll32 $2, $4, 0\n  addiu $3, $0, 7\n"
     "1:\n  bne $2, $9, 2f\n  addiu $8, $0, 1\n  addiu $8, $0, 2\n2:\n  bltz $2, 3f\n  addiu $10, $0, 1\n"
     "  addiu $10, $0, 2\n3:\n  jr $31\n  nop\n"},
    // hi and lo: a 32-bit multiply leaves them sign-extended, a 64-bit one on one path does not.
    {"w_hilo",
     "  mult $4, $5\n  mflo $2\n  mfhi $3\n  beq $6, $0, 1f\n  nop\n  dmultu $6, $7\n1:\n  mflo $9\n"
     "  mfhi $10\n  sltu $8, $9, $2\n  slt $11, $10, $3\n  sltu $12, $2, $3\n  jr $31\n  nop\n"},
    // mtlo copies a 64-bit register into lo on one path; the other keeps the multiply's 32-bit result.
    {"w_mtlo",
     "  multu $4, $5\n  bne $5, $0, 1f\n  nop\n  mtlo $6\n1:\n  mflo $2\n  sltu $3, $2, $7\n"
     "  slt $8, $2, $7\n  mthi $4\n  mfhi $9\n  sltu $10, $9, $2\n  jr $31\n  nop\n"},
    // A call may leave anything in any register: $2 was a 32-bit sum before it, 64-bit after.
    {"w_call",
     "  addiu $29, $29, -16\n  sd $31, 0($29)\n  addu $2, $4, $0\n  addu $9, $5, $0\n  jal w_widen\n  nop\n"
     "  sltu $3, $2, $9\n  slt $8, $2, $9\n  ld $31, 0($29)\n  jr $31\n  addiu $29, $29, 16\n"},
};

const char* kWiden =
    ".globl w_widen\n.ent w_widen\nw_widen:\n  dsll32 $2, $4, 0\n  jr $31\n  daddu $2, $2, $5\n"
    ".end w_widen\n";

TEST(WidthAnalysis, NarrowedComparisonsAgreeWithQemu) {
    std::string src = ".set noreorder\n.text\n";
    src += kWiden;
    // 32-bit instructions read $4 and $5 only, which hold valid (sign-extended) 32-bit values: the console leaves
    // 32-bit forms on other values unpredictable. Wide values come from 64-bit instructions and from $6 and $7.
    std::vector<uint64_t> narrow = edge_values_32();
    for (uint64_t v : {0x7FFFFFFEull, 0xFFFFFFFF80000001ull, 0xFFFFFFFFFFFF8000ull, 0x40000000ull}) {
        narrow.push_back(v);
    }
    std::vector<uint64_t> wide = edge_values_64();
    wide.insert(wide.end(), {0x80000000ull, 0x100000000ull, 0xFFFFFFFFull, 0x0000000100000001ull});
    std::mt19937_64 rng(0x3217);
    std::vector<CaseRun> runs;
    for (const WidthCase& c : kCases) {
        src += fmt::format(".globl {0}\n.ent {0}\n{0}:\n{1}.end {0}\n", c.name, c.body);
        for (int n = 0; n < 48; ++n) {
            Block b = make_block(0);
            b.gpr[4] = narrow[rng() % narrow.size()];
            b.gpr[5] = n % 3 == 0 ? 0 : narrow[rng() % narrow.size()];  // branches test $5 against 0
            b.gpr[6] = n % 4 == 0 ? 0 : wide[rng() % wide.size()];
            b.gpr[7] = wide[rng() % wide.size()];
            if (std::string(c.name) == "w_loop") b.gpr[5] = 1 + rng() % 9;
            runs.push_back({c.name, c.body, b});
        }
    }
    for (const std::string& report : translated_differences(Abi::N32, {{"width.s", src}}, runs, "width")) {
        ADD_FAILURE() << report;
    }
}

}  // namespace
}  // namespace oracle
