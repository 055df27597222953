// The translated side of the differential harness: every function of a MIPS test program printed as C by the
// translator, compiled for the host into a shared library and run on a register context built from a block.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block.h"
#include "differential.h"
#include "mips_program.h"

namespace oracle {

class TranslatedProgram {
public:
    // Translates the program's functions (all but the harness's own), compiles them with the host compiler and
    // `flags` (by default as the game module builds translated code) and loads the result. Null with the reason in
    // `error` when any step fails.
    static std::unique_ptr<TranslatedProgram> build(
        const MipsProgram& program, const std::filesystem::path& dir, std::string* error,
        const std::vector<std::string>& flags = {"-O2", "-fno-strict-aliasing"}, const std::string& compiler = "cc");
    // The same with the default compiler at one optimisation level.
    static std::unique_ptr<TranslatedProgram> build(const MipsProgram& program, const std::filesystem::path& dir,
                                                    std::string* error, const std::string& opt_level) {
        return build(program, dir, error, std::vector<std::string>{opt_level, "-fno-strict-aliasing"});
    }
    ~TranslatedProgram();

    // Runs the block's function as the MIPS side did; `ra` is the return address the MIPS side called it with.
    // `call_seconds`, when given, receives the time spent in the translated function alone.
    Block run(const Block& input, uint32_t ra, double* call_seconds = nullptr);

    // The printed C, for failure messages.
    const std::string& c_text() const { return c_text_; }

private:
    TranslatedProgram() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string c_text_;
};

// Runs every case under QEMU and as translated C, both built from `sources` in a scratch folder named by `tag`:
// the report of each case that differs (up to kMaxReported), or the one reason the set-up failed.
std::vector<std::string> translated_differences(Abi abi, const std::vector<SourceFile>& sources,
                                                const std::vector<CaseRun>& runs, const std::string& tag);

}  // namespace oracle
