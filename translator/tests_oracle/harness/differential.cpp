/*
 * Builds the seeded corpora, flattens them into runs and binds each run to an address in a built
 * program. A corpus goes through runs_of, while whole programs need a build of their own first;
 * prepare_runs then links the sources and fills in the function addresses.
 */
#include "differential.h"

#include <fmt/format.h>

#include "cases/program_cases.h"

namespace oracle {

Corpus instruction_corpus(Abi abi) { return {"cases.s", "insn", instruction_cases(abi, kDifferentialSeed)}; }

Corpus sequence_corpus(Abi abi) {
    // The offset from the shared seed keeps this corpus repeatable while giving it a seed
    // different from the instruction tables.
    return {"sequences.s", "seq", random_sequences(abi, kDifferentialSeed + 1, 120, 24)};
}

Corpus float_sequence_corpus(Abi abi) {
    return {"fsequences.s", "fseq", random_fp_sequences(abi, kDifferentialSeed + 2, 80, 20)};
}

std::vector<CaseRun> runs_of(const CaseSet& set) {
    std::vector<CaseRun> runs;
    for (const CaseFunction& f : set.functions) {
        for (const Block& b : f.inputs) runs.push_back({f.name, f.body, b});
    }
    return runs;
}

// The pointer patched in here stays right only while the later build places prog_square at the
// same address, so both must link the same source for the same ABI.
std::optional<std::vector<CaseRun>> whole_program_runs(Abi abi, const std::filesystem::path& dir, std::string* error) {
    std::vector<CaseRun> runs;
    for (const CaseFunction& f : program_calls(abi, kDifferentialSeed)) {
        for (const Block& b : f.inputs) runs.push_back({f.name, "", b});
    }
    auto program = build_program(abi, {program_source()}, dir, error);
    if (!program) return std::nullopt;
    for (CaseRun& r : runs) {
        // Register 4 carries the first argument, here the function pointer.
        if (r.name == "prog_apply") r.input.gpr[4] = program->address_of("prog_square");
    }
    return runs;
}

std::optional<PreparedRuns> prepare_runs(Abi abi, const std::vector<SourceFile>& sources,
                                         const std::vector<CaseRun>& runs, const std::filesystem::path& dir,
                                         std::string* error) {
    auto program = build_program(abi, sources, dir, error);
    if (!program) return std::nullopt;
    // The runs are copied, so the caller's list keeps its unset addresses.
    PreparedRuns prepared{std::move(*program), runs, {}};
    for (CaseRun& r : prepared.runs) {
        r.input.func = prepared.program.address_of(r.name);
        // Address zero means the name was not found.
        if (r.input.func == 0) {
            if (error) *error = "no function " + r.name;
            return std::nullopt;
        }
        // Pushed after the address is set, so blocks[i] equals runs[i].input.
        prepared.blocks.push_back(r.input);
    }
    return prepared;
}

std::string case_report(const CaseRun& run, size_t index, const Block& input, const std::string& diff) {
    return fmt::format("{} (case {}), r4={:016X} r5={:016X} f12={:016X} f14={:016X} fcsr={}\n{}{}", run.name, index,
                       input.gpr[4], input.gpr[5], input.fpr[12], input.fpr[14], input.fcsr, run.body, diff);
}

}  // namespace oracle
