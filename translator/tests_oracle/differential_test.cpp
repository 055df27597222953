// Translated code against QEMU: the same MIPS functions run under QEMU user mode and, translated to C and
// compiled for the host, on a context built from the same block; registers and the memory window must agree.
//
// Where the console, QEMU user mode and translated code legitimately part, the cases are left out of the
// comparison, and checked against the console's values below where that is meaningful:
// - Division by zero: QEMU divides by one instead; the console's quotient and remainder are known values.
// - The status register (mtc0/mfc0 $12) is privileged under QEMU user mode; known-value test.
// - add, sub, addi, dadd, dsub, daddi that overflow trap on the console and under QEMU; translated code never
//   raises the exception, so overflowing inputs are not generated.
// - NaN results: the console's quiet NaN encoding is not the host's; such inputs are not generated.
// - Denormal inputs: the console flushes them where the host does not; not generated.
// - FCSR cause and flag bits are not modelled by translated code; only the rounding-mode field is compared.
// - hi and lo live in locals of a translated function, so only values moved to registers are compared.
// - $at, $k0 and $k1 carry the harness's own state; dead stack frames hold return addresses that translated
//   calls never materialise (see kStackLimit).
#include "harness/differential.h"

#include <gtest/gtest.h>

#include "cases/instruction_cases.h"
#include "cases/program_cases.h"
#include "harness/translated.h"

namespace oracle {
namespace {

void differential(Abi abi, const std::vector<SourceFile>& sources, const std::vector<CaseRun>& runs,
                  const std::string& tag) {
    for (const std::string& report : translated_differences(abi, sources, runs, tag)) ADD_FAILURE() << report;
}

void differential(Abi abi, const Corpus& corpus) {
    differential(abi, corpus.sources(), runs_of(corpus.set), corpus.tag);
}

class Differential : public ::testing::TestWithParam<Abi> {};

TEST_P(Differential, InstructionTables) {
    const Corpus corpus = instruction_corpus(GetParam());
    ASSERT_GT(runs_of(corpus.set).size(), 500u);
    differential(GetParam(), corpus);
}

TEST_P(Differential, RandomSequences) { differential(GetParam(), sequence_corpus(GetParam())); }

TEST_P(Differential, RandomFloatSequences) { differential(GetParam(), float_sequence_corpus(GetParam())); }

TEST_P(Differential, WholePrograms) {
    const Abi abi = GetParam();
    ScratchDir probe("probe");
    std::string error;
    const auto runs = whole_program_runs(abi, probe.path(), &error);
    ASSERT_TRUE(runs) << error;
    differential(abi, {program_source()}, *runs, "prog");
}

// Writes to $0 are discarded; compilers emit them as padding and they must still translate.
TEST_P(Differential, WritesToRegisterZero) {
    const std::string body =
        "  addu $0, $4, $5\n  lw $0, 0($6)\n  sll $0, $4, 3\n  lui $0, 0x1234\n  or $2, $0, $4\n  jr $31\n  nop\n";
    std::vector<CaseRun> runs;
    for (uint64_t v : edge_values_32()) {
        Block b = make_block(0);
        b.gpr[4] = v;
        b.gpr[5] = 3;
        b.gpr[6] = kWindowAddr + 0x100;
        runs.push_back({"t_zero", body, b});
    }
    const std::string src = ".set noreorder\n.text\n.globl t_zero\n.ent t_zero\nt_zero:\n" + body + ".end t_zero\n";
    differential(GetParam(), {{"zero.s", src}}, runs, "zero");
}

// Calls and returns write back only the registers written since the entry or the last call, on any path: here
// registers written on one path of a branch, in a likely branch's slot and behind a call meet at a call and a
// return.
TEST_P(Differential, RegistersWrittenOnSomePaths) {
    const std::string src = R"(.set noreorder
.text
.ent leaf
leaf:
  addu $12, $9, $10
  jr $31
  nop
.end leaf
.globl t_paths
.ent t_paths
t_paths:
  beq $4, $0, 1f
  addiu $8, $0, 7
  beql $5, $0, 2f
  addiu $9, $0, 9
  addiu $10, $0, 10
2:
  addiu $29, $29, -8
  sw $31, 4($29)
  jal leaf
  nop
  bne $6, $0, 3f
  nop
  addiu $11, $0, 11
3:
  lw $31, 4($29)
  addiu $29, $29, 8
1:
  jr $31
  nop
.end t_paths
)";
    std::vector<CaseRun> runs;
    for (int k = 0; k < 8; k++) {
        Block b = make_block(0);
        b.gpr[4] = k & 1;
        b.gpr[5] = (k >> 1) & 1;
        b.gpr[6] = (k >> 2) & 1;
        for (int reg = 8; reg <= 12; reg++) b.gpr[reg] = 0x100u * reg + uint64_t(k);
        runs.push_back({"t_paths", "", b});
    }
    differential(GetParam(), {{"paths.s", src}}, runs, "paths");
}

INSTANTIATE_TEST_SUITE_P(Abis, Differential, ::testing::Values(Abi::O32, Abi::N32),
                         [](const auto& info) { return info.param == Abi::O32 ? "o32" : "n32"; });

// QEMU user mode computes division by zero differently from the console, so translated code is held to the
// console's results directly: lo = -1 (dividend >= 0) or 1 (dividend < 0) and hi = dividend for signed division,
// lo = all ones and hi = dividend for unsigned; the one overflowing quotient gives lo = dividend, hi = 0.
TEST(ConsoleValues, DivisionByZeroAndOverflow) {
    ScratchDir dir("console");
    std::string error;
    const std::string src =
        ".set noreorder\n.text\n"
        ".globl t_div\n.ent t_div\nt_div:\n  div $0, $4, $5\n  mflo $2\n  mfhi $3\n  jr $31\n  nop\n.end t_div\n"
        ".globl t_divu\n.ent t_divu\nt_divu:\n  divu $0, $4, $5\n  mflo $2\n  mfhi $3\n  jr $31\n  nop\n.end t_divu\n"
        ".globl t_ddiv\n.ent t_ddiv\nt_ddiv:\n  ddiv $0, $4, $5\n  mflo $2\n  mfhi $3\n  jr $31\n  nop\n"
        ".end t_ddiv\n"
        ".globl t_ddivu\n.ent t_ddivu\nt_ddivu:\n  ddivu $0, $4, $5\n  mflo $2\n  mfhi $3\n  jr $31\n  nop\n"
        ".end t_ddivu\n";
    auto program = build_program(Abi::N32, {{"div.s", src}}, dir.path(), &error);
    ASSERT_TRUE(program) << error;
    auto translated = TranslatedProgram::build(*program, dir.path(), &error);
    ASSERT_TRUE(translated) << error;
    const uint64_t m1 = ~0ull;
    const uint64_t int_min32 = 0xFFFFFFFF80000000ull;
    struct Case {
        const char* fn;
        uint64_t a, b, lo, hi;
    } cases[] = {
        {"t_div", 7, 0, m1, 7},
        {"t_div", uint64_t(-7), 0, 1, uint64_t(-7)},
        {"t_div", 0, 0, m1, 0},
        {"t_div", int_min32, m1, int_min32, 0},
        {"t_divu", 7, 0, m1, 7},
        {"t_divu", int_min32, 0, m1, int_min32},
        {"t_ddiv", 7, 0, m1, 7},
        {"t_ddiv", uint64_t(-7), 0, 1, uint64_t(-7)},
        {"t_ddiv", 0x8000000000000000ull, m1, 0x8000000000000000ull, 0},
        {"t_ddivu", 0x8000000000000000ull, 0, m1, 0x8000000000000000ull},
    };
    for (const Case& c : cases) {
        Block b = make_block(program->address_of(c.fn));
        b.gpr[4] = c.a;
        b.gpr[5] = c.b;
        const Block out = translated->run(b, 0x10000000);
        EXPECT_EQ(out.gpr[2], c.lo) << c.fn << " " << c.a << " / " << c.b;
        EXPECT_EQ(out.gpr[3], c.hi) << c.fn << " " << c.a << " / " << c.b;
    }
}

// The status register cannot be written under QEMU user mode. Setting its FR bit must switch odd float registers
// from the high halves of even slots to slots of their own (through the runtime's status hook).
TEST(ConsoleValues, StatusRegisterSwitchesTheOddRegisterView) {
    ScratchDir dir("status");
    std::string error;
    const std::string src =
        ".set noreorder\n.text\n.globl t_fr\n.ent t_fr\nt_fr:\n"
        "  mtc1 $6, $f1\n  mtc0 $4, $12\n  mtc1 $5, $f1\n  mfc0 $2, $12\n  jr $31\n  nop\n.end t_fr\n";
    auto program = build_program(Abi::O32, {{"fr.s", src}}, dir.path(), &error);
    ASSERT_TRUE(program) << error;
    auto translated = TranslatedProgram::build(*program, dir.path(), &error);
    ASSERT_TRUE(translated) << error;
    Block b = make_block(program->address_of("t_fr"));
    b.gpr[4] = 0x04000000;  // FR
    b.gpr[5] = 0x11111111;
    b.gpr[6] = 0x22222222;
    const Block out = translated->run(b, 0x10000000);
    EXPECT_EQ(out.gpr[2], 0x04000000u);
    EXPECT_EQ(out.fpr[0] >> 32, 0x22222222u);         // written while FR was clear: the high half of f0
    EXPECT_EQ(out.fpr[1] & 0xFFFFFFFF, 0x11111111u);  // written after: f1's own slot
}

}  // namespace
}  // namespace oracle
