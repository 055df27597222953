// Building a MIPS test program with the cross compiler and running it under QEMU user mode.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "block.h"
#include "tools.h"

namespace oracle {

struct SourceFile {
    std::string name;  // file name with its extension (.s, .S or .c)
    std::string text;
};

struct MipsProgram {
    Abi abi = Abi::O32;
    std::filesystem::path elf;
    std::map<std::string, ElfSymbol> symbols;

    // Address of a symbol; 0 when absent.
    uint32_t address_of(const std::string& name) const;
};

// Compiles and links the sources with the harness runtime: o32 for qemu-mips, n32 for qemu-mipsn32. The
// sources are plain absolute-addressed code; `pic_sources` are compiled as position-independent code that calls
// through $t9, so that the linker puts a stub in front of each of their functions that the others call.
std::optional<MipsProgram> build_program(Abi abi, const std::vector<SourceFile>& sources,
                                         const std::filesystem::path& dir, std::string* error,
                                         const std::vector<SourceFile>& pic_sources = {});

// Runs every block in one QEMU process; the results come back in order.
std::optional<std::vector<Block>> run_qemu(const MipsProgram& program, const std::vector<Block>& blocks,
                                           const std::filesystem::path& dir, std::string* error);

}  // namespace oracle
