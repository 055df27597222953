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

}  // namespace
}  // namespace oracle
