// Live-translated code against QEMU and against the C generator. The same MIPS functions run under QEMU user
// mode, as C printed by the translator and compiled for the host, and as x86-64 code from the live generator;
// the live results must agree with QEMU under the exclusions of the C differential test (differential_test.cpp)
// and with the C results on every case.
//
// The C comparison also covers what QEMU cannot judge: division by zero, float-to-integer conversions of NaN
// and out-of-range values, compares with a NaN operand, the rounding modes and the status register.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "base/x64_emitter/code_block.h"
#include "cases/instruction_cases.h"
#include "cases/program_cases.h"
#include "harness/differential.h"
#include "harness/live_program.h"
#include "harness/translated.h"

namespace oracle {
namespace {

// Runs every case on the live block and on the C build; with `qemu`, also under QEMU.
void differential(Abi abi, const std::vector<SourceFile>& sources, const std::vector<CaseRun>& runs_in,
                  const std::string& tag, bool qemu = true) {
    ScratchDir dir("live_" + tag);
    std::string error;
    auto prepared = prepare_runs(abi, sources, runs_in, dir.path(), &error);
    ASSERT_TRUE(prepared) << error;
    const MipsProgram* program = &prepared->program;
    const std::vector<CaseRun>& runs = prepared->runs;
    const std::vector<Block>& blocks = prepared->blocks;
    std::optional<std::vector<Block>> expected;
    if (qemu) {
        expected = run_qemu(*program, blocks, dir.path(), &error);
        ASSERT_TRUE(expected) << error;
    }
    auto translated = TranslatedProgram::build(*program, dir.path(), &error);
    ASSERT_TRUE(translated) << error;
    auto live = LiveProgram::build(*program, dir.path(), &error);
    ASSERT_TRUE(live) << error;
    EXPECT_TRUE(x64emit::no_writable_executable_mapping());
    int reported = 0;
    for (size_t i = 0; i < runs.size() && reported < kMaxReported; ++i) {
        const uint32_t ra = qemu ? (*expected)[i].ra : 0x10000000;
        std::string diff;
        auto run = [&](auto& side) -> std::optional<Block> {
            try {
                return side.run(blocks[i], ra);
            } catch (const std::exception& e) {
                diff += std::string(e.what()) + "\n";
                return std::nullopt;
            }
        };
        const auto live_out = run(*live);
        const auto c_out = run(*translated);
        if (live_out && c_out) {
            const std::string vs_c = diff_blocks(*c_out, *live_out, abi);
            if (!vs_c.empty()) diff += "against the C generator:\n" + vs_c;
        }
        if (live_out && qemu) {
            const std::string vs_qemu = diff_blocks((*expected)[i], *live_out, abi);
            if (!vs_qemu.empty()) diff += "against QEMU:\n" + vs_qemu;
        }
        if (!diff.empty()) {
            ++reported;
            ADD_FAILURE() << case_report(runs[i], i, blocks[i], diff);
        }
    }
}

void differential(Abi abi, const Corpus& corpus) {
    differential(abi, corpus.sources(), runs_of(corpus.set), corpus.tag);
}

class LiveDifferential : public ::testing::TestWithParam<Abi> {};

TEST_P(LiveDifferential, InstructionTables) {
    const Corpus corpus = instruction_corpus(GetParam());
    ASSERT_GT(runs_of(corpus.set).size(), 500u);
    differential(GetParam(), corpus);
}

TEST_P(LiveDifferential, RandomSequences) { differential(GetParam(), sequence_corpus(GetParam())); }

TEST_P(LiveDifferential, RandomFloatSequences) { differential(GetParam(), float_sequence_corpus(GetParam())); }

// Recursion, a jump-table switch, likely branches, tail calls and calls through a function pointer.
TEST_P(LiveDifferential, WholePrograms) {
    const Abi abi = GetParam();
    ScratchDir probe("live_probe");
    std::string error;
    const auto runs = whole_program_runs(abi, probe.path(), &error);
    ASSERT_TRUE(runs) << error;
    differential(abi, {program_source()}, *runs, "prog");
}

INSTANTIATE_TEST_SUITE_P(Abis, LiveDifferential, ::testing::Values(Abi::O32, Abi::N32),
                         [](const auto& info) { return info.param == Abi::O32 ? "o32" : "n32"; });

// What QEMU leaves out, held to the C generator instead.
std::string fn(const std::string& name, const std::string& body) {
    return fmt::format(".globl {0}\n.ent {0}\n{0}:\n{1}  jr $31\n  nop\n.end {0}\n", name, body);
}

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }
uint64_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(LiveAgainstC, DivisionByZeroAndOverflow) {
    std::string src = ".set noreorder\n.text\n";
    for (const char* op : {"div", "divu", "ddiv", "ddivu"}) {
        src += fn(fmt::format("t_{}", op), fmt::format("  {} $0, $4, $5\n  mflo $2\n  mfhi $3\n", op));
    }
    std::vector<CaseRun> runs;
    const uint64_t values[] = {0, 7, uint64_t(-7), 0xFFFFFFFF80000000ull, ~0ull, 0x8000000000000000ull};
    for (const char* op : {"t_div", "t_divu", "t_ddiv", "t_ddivu"}) {
        for (uint64_t a : values) {
            for (uint64_t b : {uint64_t(0), ~uint64_t(0), uint64_t(3)}) {
                Block blk = make_block(0);
                blk.gpr[4] = a;
                blk.gpr[5] = b;
                runs.push_back({op, "", blk});
            }
        }
    }
    differential(Abi::N32, {{"div.s", src}}, runs, "div", false);
}

// Conversions of NaN, infinities, out-of-range values and halves in all four rounding modes; compares with NaN.
TEST(LiveAgainstC, ConversionsRoundingAndNanCompares) {
    std::string src = ".set noreorder\n.text\n";
    std::vector<std::string> names;
    for (const char* kind : {"cvt", "trunc", "round", "ceil", "floor"}) {
        for (const char* prec : {"s", "d"}) {
            const std::string name = fmt::format("t_{}_w_{}", kind, prec);
            src += fn(name, fmt::format("  {}.w.{} $f2, $f12\n  mfc1 $2, $f2\n", kind, prec));
            names.push_back(name);
        }
    }
    for (const char* prec : {"s", "d"}) {
        const std::string name = fmt::format("t_cvt_l_{}", prec);
        src += fn(name, fmt::format("  cvt.l.{} $f2, $f12\n  dmfc1 $2, $f2\n", prec));
        names.push_back(name);
        for (const char* cond : {"eq", "lt", "le", "un", "ult", "ngt"}) {
            const std::string cname = fmt::format("t_c_{}_{}", cond, prec);
            src += fn(cname, fmt::format("  c.{}.{} $f12, $f14\n  cfc1 $3, $31\n  li $2, 1\n  bc1f 1f\n  nop\n"
                                         "  li $2, 2\n1:\n",
                                         cond, prec));
            names.push_back(cname);
        }
    }
    src += fn("t_mode", "  ctc1 $4, $31\n  cfc1 $2, $31\n  cvt.w.d $f2, $f12\n  mfc1 $3, $f2\n  ctc1 $0, $31\n");
    names.push_back("t_mode");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double values[] = {2.5,          -2.5,         3.5,           0.5,           -0.5,   1.0,
                             2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 3.0e10, 9.3e18,
                             -9.3e18,      1e300,        nan,           inf,           -inf};
    std::vector<CaseRun> runs;
    for (const std::string& name : names) {
        const bool single = name.back() == 's';
        for (double v : values) {
            for (uint32_t mode = 0; mode < 4; ++mode) {
                Block blk = make_block(0);
                blk.fcsr = mode;
                blk.gpr[4] = mode;
                blk.fpr[12] = single ? bits(float(v)) : bits(v);
                blk.fpr[14] = single ? bits(float(1.0)) : bits(1.0);
                runs.push_back({name, "", blk});
            }
        }
    }
    differential(Abi::N32, {{"conv.s", src}}, runs, "conv", false);
}

TEST(LiveAgainstC, StatusRegisterSwitchesTheOddRegisterView) {
    const std::string src =
        ".set noreorder\n.text\n" + fn("t_fr", "  mtc1 $6, $f1\n  mtc0 $4, $12\n  mtc1 $5, $f1\n  mfc0 $2, $12\n");
    std::vector<CaseRun> runs;
    for (uint64_t status : {uint64_t(0x04000000), uint64_t(0)}) {
        Block blk = make_block(0);
        blk.gpr[4] = status;
        blk.gpr[5] = 0x11111111;
        blk.gpr[6] = 0x22222222;
        runs.push_back({"t_fr", "", blk});
    }
    differential(Abi::O32, {{"fr.s", src}}, runs, "fr", false);
}

// Short branchy regions of integer operations, which the live generator translates without branches: every path
// of each (branch-likely slots run and skipped, nested tests, a delay slot writing its branch's register, values
// trading places, leaving by a jump to a block behind the function's return) against QEMU and the C generator.
struct RegionCase {
    const char* name;
    const char* body;
    bool wide;  // uses doubleword operations: N32 only
};

const RegionCase kRegionCases[] = {
    {"t_region_arith64",
     "  sltu $2, $4, $5\n  bnez $2, 3f\n  move $15, $5\n  subu $9, $5, $4\n  sltu $10, $5, $9\n"
     "  subu $2, $6, $7\n  bne $6, $7, 1f\n  sltu $17, $4, $5\n  bnezl $17, 4f\n  xor $2, $6, $7\n"
     "1:\n  subu $2, $2, $10\n2:\n  addu $3, $9, $2\n  jr $31\n  nop\n"
     "3:\n  xor $2, $6, $7\n4:\n  b 2b\n  xor $9, $5, $4\n",
     false},
    {"t_region_likely", "  beql $4, $5, 1f\n  addiu $2, $4, 7\n  addu $3, $4, $6\n1:\n  or $8, $2, $3\n", false},
    {"t_region_nested",
     "  bltz $4, 2f\n  sll $2, $5, 3\n  blez $5, 1f\n  sra $3, $6, 4\n  srl $2, $6, 7\n  b 2f\n"
     "  nor $3, $2, $7\n1:\n  andi $2, $6, 0xF0F0\n  xori $3, $7, 0x8001\n2:\n  slt $8, $2, $3\n",
     false},
    {"t_region_own_register",
     "  bnez $4, 1f\n  addiu $4, $4, -1\n  sltiu $2, $4, 5\n  bgezl $5, 1f\n  addiu $5, $5, -9\n"
     "  lui $3, 0x8001\n1:\n  slti $8, $4, -3\n",
     false},
    {"t_region_swap",
     "  beq $6, $0, 1f\n  lui $8, 0x8000\n  move $2, $4\n  move $4, $5\n  move $5, $2\n1:\n  or $3, $4, $8\n", false},
    {"t_region_wide",
     "  bgtzl $4, 1f\n  dsll32 $2, $5, 3\n  daddu $3, $5, $6\n  dsra32 $2, $3, 1\n  dsrl $3, $2, 33\n"
     "1:\n  dsubu $8, $2, $7\n  dsll $9, $8, 5\n",
     true},
};

TEST_P(LiveDifferential, BranchFreeRegions) {
    const Abi abi = GetParam();
    std::string src = ".set noreorder\n.text\n";
    std::vector<std::string> names;
    for (const RegionCase& c : kRegionCases) {
        if (c.wide && abi != Abi::N32) continue;
        src += fn(c.name, c.body);
        names.push_back(c.name);
    }
    const uint64_t values[] = {0, 1, ~uint64_t(0), 5, 0x7FFFFFFF, 0xFFFFFFFF80000000ull};
    const uint64_t pairs[][2] = {{0, 0}, {3, 3}, {uint64_t(-2), 7}, {0x7FFFFFFF, ~uint64_t(0)}};
    std::vector<CaseRun> runs;
    for (const std::string& name : names) {
        for (uint64_t a : values) {
            for (uint64_t b : values) {
                for (const auto& p : pairs) {
                    Block blk = make_block(0);
                    blk.gpr[4] = a;
                    blk.gpr[5] = b;
                    blk.gpr[6] = p[0];
                    blk.gpr[7] = p[1];
                    runs.push_back({name, "", blk});
                }
            }
        }
    }
    differential(abi, {{"regions.s", src}}, runs, "regions");
}

}  // namespace
}  // namespace oracle
