// The live side of the differential harness: every function of a MIPS test program translated at run time into
// one block of x86-64 code by the live generator and run on a register context built from a block, with the
// same section layout and runtime services the C side uses.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "block.h"
#include "mips_program.h"

namespace oracle {

class LiveProgram {
public:
    // Translates the program's functions (all but the harness's own). Null with the reason in `error` when a
    // function cannot be translated or the block is not good.
    static std::unique_ptr<LiveProgram> build(const MipsProgram& program, const std::filesystem::path& dir,
                                              std::string* error);
    ~LiveProgram();

    // Runs the block's function; `ra` is the return address the MIPS side called it with. A runtime service
    // that ends the guest program (switch error, break, failed lookup) throws with its message.
    Block run(const Block& input, uint32_t ra, double* call_seconds = nullptr);

    // MIPS instructions translated and the time the walk, the emission and finishing took.
    size_t instruction_count() const;
    double translate_seconds() const;
    // Bytes of the finished block's code.
    size_t code_bytes() const;
    // Translates the same functions once more into a block that is dropped at once; the seconds it took. Unlike the
    // first translation, this one finds the translator's code and tables in the processor's caches.
    double translate_again() const;

private:
    LiveProgram() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace oracle
