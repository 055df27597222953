// Running the MIPS cross tools and reading their output, for tests that use them as an outside oracle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace oracle {

// A scratch folder removed when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ToolResult {
    bool ok = false;
    std::string output;  // standard output and standard error together
};

// Runs a program found on PATH (or given by path) in `dir`; ok when it started and exited with 0.
ToolResult run_tool(const std::vector<std::string>& argv, const std::filesystem::path& dir);

std::string read_text(const std::filesystem::path& p);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

// A symbol of an ELF file as nm reports it.
struct ElfSymbol {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    char kind = 0;  // nm's letter
};

std::vector<ElfSymbol> elf_symbols(const std::filesystem::path& elf, const std::filesystem::path& dir);

// Bytes of the loadable section `name` with its address.
struct ElfSection {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};
ElfSection elf_section(const std::filesystem::path& elf, const std::string& name, const std::filesystem::path& dir);

}  // namespace oracle
