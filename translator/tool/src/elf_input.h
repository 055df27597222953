#pragma once
// Reading a big-endian MIPS ELF32 file: its loadable image, section headers, function symbols and the
// relocations the link kept (-Wl,-q). Shared by the symbol-file and the mod conversions.
#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace elf2syms {

struct Elf {
    std::vector<uint8_t> data;

    bool has(uint64_t offset, uint64_t size) const { return offset + size <= data.size(); }
    uint32_t u32(uint64_t off) const {
        return (uint32_t(data[off]) << 24) | (uint32_t(data[off + 1]) << 16) | (uint32_t(data[off + 2]) << 8) |
               data[off + 3];
    }
    uint16_t u16(uint64_t off) const { return uint16_t((data[off] << 8) | data[off + 1]); }
};

struct SectionHeader {
    std::string name;
    uint32_t type, flags, addr, offset, size, link, info, entsize;
};

struct Function {
    std::string name;
    uint32_t vram, size;
};

struct OutReloc {
    const char* type;
    uint32_t vram, target;
};

inline int fail(const std::string& message) {
    fmt::print(stderr, "{}\n", message);
    return 1;
}

// What the converter reads from the ELF file, step by step.
struct Input {
    Elf elf;
    uint32_t phoff = 0, shoff = 0;
    uint16_t phentsize = 0, phnum = 0, shentsize = 0, shnum = 0, shstrndx = 0;
    // The flat image of every loadable segment, from `base` to `end`.
    uint32_t base = 0xFFFFFFFF, end = 0;
    std::vector<uint8_t> image;
    std::vector<SectionHeader> sections;
    std::map<uint16_t, std::vector<Function>> functions;
    std::map<uint32_t, std::vector<OutReloc>> relocs_by_section;
};

inline std::string string_at(const std::vector<uint8_t>& d, uint64_t start) {
    std::string text;
    for (uint64_t k = start; k < d.size() && d[k] != 0; k++) text.push_back(char(d[k]));
    return text;
}

int read_headers(const char* path, Input& in);
int load_image(Input& in);
void read_sections(Input& in);
int read_functions(Input& in);
uint32_t word_at(const Input& in, uint32_t vram);

// Converts a mod: `argv` holds the arguments after "--mod".
int convert_mod(int argc, char** argv);

}  // namespace elf2syms
