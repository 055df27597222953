// What the C and live differential tests share: the seeded corpora, the runs built from them, the program set-up
// that points every run at its function, and the report of a case that differs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cases/instruction_cases.h"
#include "mips_program.h"

namespace oracle {

// One seed for both tests, so the live side replays the very cases the C side checks.
constexpr unsigned kDifferentialSeed = 0x5EED0A11;
// Past this many differing cases a test stops reporting: one fault tends to show in many cases.
constexpr int kMaxReported = 15;

struct CaseRun {
    std::string name;
    std::string body;
    Block input;
};

// A generated corpus with the source file it is assembled from and the scratch tag of its run.
struct Corpus {
    std::string file;
    std::string tag;
    CaseSet set;

    std::vector<SourceFile> sources() const { return {{file, set.assembly()}}; }
};

// The instruction tables, the random integer sequences and the random float sequences.
Corpus instruction_corpus(Abi abi);
Corpus sequence_corpus(Abi abi);
Corpus float_sequence_corpus(Abi abi);

// One run for every input block of every function of a case set.
std::vector<CaseRun> runs_of(const CaseSet& set);

// The whole-program calls. prog_apply calls through a pointer whose address is only known once the program is
// linked, so the program is built once in `dir` to find it. Empty with the reason in `error` when that fails.
std::optional<std::vector<CaseRun>> whole_program_runs(Abi abi, const std::filesystem::path& dir, std::string* error);

// The program built from `sources`, with every run and its input block pointed at the run's function.
struct PreparedRuns {
    MipsProgram program;
    std::vector<CaseRun> runs;
    std::vector<Block> blocks;
};

// Empty with the reason in `error` when the program does not build or lacks a run's function.
std::optional<PreparedRuns> prepare_runs(Abi abi, const std::vector<SourceFile>& sources,
                                         const std::vector<CaseRun>& runs, const std::filesystem::path& dir,
                                         std::string* error);

// The failure message of one case: its function, inputs and body, then what differed.
std::string case_report(const CaseRun& run, size_t index, const Block& input, const std::string& diff);

}  // namespace oracle
