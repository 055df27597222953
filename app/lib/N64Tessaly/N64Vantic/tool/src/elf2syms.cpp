// Turns a big-endian MIPS ELF32 executable into a symbol file for the static translator and a flat image of its
// loadable segments. Usage: n64vantic_elf2syms [--relocatable] <input.elf> <output.syms.toml> <output.bin>
// The image starts at the lowest segment address; each section's "rom" is its offset in the image. Every
// allocated section with contents is listed (data sections without functions), so that relocations can name
// the section they reach; --relocatable marks them all relocatable.
// Relocations are taken from SHT_REL sections that the link kept (-Wl,-q); their targets are read back from the
// linked instructions.
#include <elf.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Holds the whole file and reads big-endian values byte by byte, so the host's byte order does not
// matter: bytes 12 34 56 78 give 0x12345678. u32 and u16 do not check the range, so callers must
// do so first, usually with has.
struct Elf {
    std::vector<uint8_t> data;

    bool has(uint64_t offset, uint64_t size) const { return offset + size <= data.size(); }
    uint32_t u32(uint64_t off) const {
        return (uint32_t(data[off]) << 24) | (uint32_t(data[off + 1]) << 16) | (uint32_t(data[off + 2]) << 8) |
               data[off + 3];
    }
    uint16_t u16(uint64_t off) const { return uint16_t((data[off] << 8) | data[off + 1]); }
};

// The fields are in host byte order. name first holds the offset of the name as decimal text,
// until the string table can be read.
struct SectionHeader {
    std::string name;
    uint32_t type, flags, addr, offset, size, link, info, entsize;
};

struct Function {
    std::string name;
    uint32_t vram, size;
};

int fail(const std::string& message) {
    // Returning 1 lets main report an error and leave with one statement.
    fmt::print(stderr, "{}\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool relocatable = argc == 5 && std::string(argv[1]) == "--relocatable";
    if (relocatable) {
        // Dropping the flag makes argv[1] to argv[3] the three paths in both forms of the command.
        argv++;
        argc--;
    }
    if (argc != 4) {
        return fail("Usage: n64vantic_elf2syms [--relocatable] <input.elf> <output.syms.toml> <output.bin>");
    }
    Elf elf;
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) return fail(fmt::format("Could not read {}", argv[1]));
        elf.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto& d = elf.data;
    // The size is tested first because the other tests read from the header.
    if (!elf.has(0, sizeof(Elf32_Ehdr)) || std::memcmp(d.data(), ELFMAG, SELFMAG) != 0 || d[EI_CLASS] != ELFCLASS32 ||
        d[EI_DATA] != ELFDATA2MSB || elf.u16(18) != EM_MIPS) {
        return fail(fmt::format("{} is not a big-endian MIPS ELF32 file", argv[1]));
    }
    const uint32_t phoff = elf.u32(28), shoff = elf.u32(32);
    const uint16_t phentsize = elf.u16(42), phnum = elf.u16(44), shentsize = elf.u16(46), shnum = elf.u16(48),
                   shstrndx = elf.u16(50);
    // Entries may be larger than the structures, so the loops below step by the file's own entry
    // sizes. The last test also rejects a file without sections.
    if (phentsize < sizeof(Elf32_Phdr) || shentsize < sizeof(Elf32_Shdr) ||
        !elf.has(phoff, uint64_t(phnum) * phentsize) || !elf.has(shoff, uint64_t(shnum) * shentsize) ||
        shstrndx >= shnum) {
        return fail("Malformed ELF headers");
    }

    // The flat image of every loadable segment.
    uint32_t base = 0xFFFFFFFF, end = 0;
    // The first pass finds the address range from the sizes in the file, not in memory, so
    // trailing .bss is not in the image. Segments at 0x80000400 with 0x1000 bytes and at
    // 0x80002000 with 0x200 give an image of 0x1E00 bytes, with zeros in the gap.
    for (uint16_t i = 0; i < phnum; i++) {
        uint64_t p = phoff + uint64_t(i) * phentsize;
        if (elf.u32(p) != PT_LOAD || elf.u32(p + 16) == 0) continue;
        base = std::min(base, elf.u32(p + 8));
        end = std::max<uint32_t>(end, elf.u32(p + 8) + elf.u32(p + 16));
    }
    // Without a loadable segment base stays at 0xFFFFFFFF and end at 0, so the first test catches
    // that case too.
    if (base >= end || end - base > 64u * 1024 * 1024) return fail("No loadable segments of a sensible size");
    std::vector<uint8_t> image(end - base, 0);
    for (uint16_t i = 0; i < phnum; i++) {
        uint64_t p = phoff + uint64_t(i) * phentsize;
        if (elf.u32(p) != PT_LOAD) continue;
        uint32_t offset = elf.u32(p + 4), vaddr = elf.u32(p + 8), filesz = elf.u32(p + 16);
        if (filesz == 0) continue;
        if (!elf.has(offset, filesz)) return fail("A segment lies outside the file");
        std::memcpy(image.data() + (vaddr - base), d.data() + offset, filesz);
    }

    std::vector<SectionHeader> sections(shnum);
    for (uint16_t i = 0; i < shnum; i++) {
        uint64_t s = shoff + uint64_t(i) * shentsize;
        sections[i] = {"",
                       elf.u32(s + 4),
                       elf.u32(s + 8),
                       elf.u32(s + 12),
                       elf.u32(s + 16),
                       elf.u32(s + 20),
                       elf.u32(s + 24),
                       elf.u32(s + 28),
                       elf.u32(s + 36)};
        // The section that holds the names may come later in the table, so only the offset is kept
        // for now.
        sections[i].name = std::to_string(elf.u32(s));
    }
    const SectionHeader& shstr = sections[shstrndx];
    for (auto& s : sections) {
        uint32_t off = uint32_t(std::stoul(s.name));
        s.name.clear();
        // Stops at the terminating zero or at the end of the file, so an unterminated name does
        // not read past the data.
        for (uint64_t k = uint64_t(shstr.offset) + off; k < d.size() && d[k] != 0; k++) s.name.push_back(char(d[k]));
    }

    // Function symbols by section.
    std::map<uint16_t, std::vector<Function>> functions;
    const SectionHeader* symtab = nullptr;
    for (const auto& s : sections) {
        // If there are several symbol tables, the last one is used.
        if (s.type == SHT_SYMTAB) symtab = &s;
    }
    if (symtab == nullptr || symtab->link >= shnum || !elf.has(symtab->offset, symtab->size)) {
        return fail("The ELF file has no usable symbol table");
    }
    const SectionHeader& strtab = sections[symtab->link];
    auto symbol_name = [&](uint32_t off) {
        std::string name;
        for (uint64_t k = uint64_t(strtab.offset) + off; k < d.size() && d[k] != 0; k++) name.push_back(char(d[k]));
        return name;
    };
    // A symbol takes 16 bytes: name offset, value, size, info, other and section index. An
    // incomplete entry at the end is not read.
    for (uint64_t p = symtab->offset; p + 16 <= uint64_t(symtab->offset) + symtab->size; p += 16) {
        uint32_t value = elf.u32(p + 4), size = elf.u32(p + 8);
        uint8_t info = d[p + 12];
        uint16_t shndx = elf.u16(p + 14);
        // Reserved section indexes, such as the one for absolute symbols, are normally above shnum
        // and drop out here with symbols that have no size.
        if (ELF32_ST_TYPE(info) != STT_FUNC || size == 0 || shndx >= shnum) continue;
        functions[shndx].push_back({symbol_name(elf.u32(p)), value, size});
    }

    // Relocations of code sections, with targets read from the linked code.
    auto word_at = [&](uint32_t vram) -> uint32_t {
        uint32_t off = vram - base;
        // An address behind the image, for instance in .bss, reads as 0.
        return off + 4 <= image.size() ? (uint32_t(image[off]) << 24) | (uint32_t(image[off + 1]) << 16) |
                                             (uint32_t(image[off + 2]) << 8) | image[off + 3]
                                       : 0;
    };
    // type points to a string literal, so nothing has to be freed.
    struct OutReloc {
        const char* type;
        uint32_t vram, target;
    };
    std::map<uint32_t, std::vector<OutReloc>> relocs_by_section;
    for (const auto& rel : sections) {
        // For a relocation section, info is the index of the section it applies to. Results are
        // filed under that index, and data sections are skipped below.
        if (rel.type != SHT_REL || rel.info >= shnum || !elf.has(rel.offset, rel.size)) continue;
        const SectionHeader& target_section = sections[rel.info];
        if (!(target_section.flags & SHF_EXECINSTR)) continue;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // (vram, info)
        // Each entry is 8 bytes, and in a linked file its first word is a virtual address, not an
        // offset in the section.
        for (uint64_t p = rel.offset; p + 8 <= uint64_t(rel.offset) + rel.size; p += 8) {
            entries.push_back({elf.u32(p), elf.u32(p + 4)});
        }
        for (size_t k = 0; k < entries.size(); k++) {
            auto [vram, info] = entries[k];
            uint32_t type = ELF32_R_TYPE(info), sym = ELF32_R_SYM(info);
            uint32_t word = word_at(vram);
            // A jump keeps the top four bits of the address after it and takes the rest from its
            // 26-bit field. At 0x80001000 the word 0x0C000500 holds 0x500, which gives 0x80001400.
            // Types not handled in this chain are left out of the output.
            if (type == R_MIPS_26) {
                relocs_by_section[rel.info].push_back(
                    {"R_MIPS_26", vram, ((vram + 4) & 0xF0000000u) | ((word & 0x3FFFFFF) << 2)});
            } else if (type == R_MIPS_32) {
                // The linked word is already the full address.
                relocs_by_section[rel.info].push_back({"R_MIPS_32", vram, word});
            } else if (type == R_MIPS_HI16) {
                // The full address is the high half plus the signed low half of the paired LO16.
                for (size_t m = k + 1; m < entries.size(); m++) {
                    if (ELF32_R_TYPE(entries[m].second) == R_MIPS_LO16 && ELF32_R_SYM(entries[m].second) == sym) {
                        // The low half is signed, so it can lower the high half: 0x8001 with
                        // 0x8000 gives 0x80010000 - 0x8000 = 0x80008000. The shift also drops the
                        // opcode bits. A HI16 without a later LO16 for the same symbol is not
                        // listed.
                        uint32_t target = (word << 16) + uint32_t(int32_t(int16_t(word_at(entries[m].first))));
                        relocs_by_section[rel.info].push_back({"R_MIPS_HI16", vram, target});
                        break;
                    }
                }
            } else if (type == R_MIPS_LO16) {
                // Searches back for the nearest HI16 of the same symbol, so several LO16 entries
                // can share one. The test runs before the decrement, so the search starts at k - 1
                // and does nothing when k is 0.
                for (size_t m = k; m-- > 0;) {
                    if (ELF32_R_TYPE(entries[m].second) == R_MIPS_HI16 && ELF32_R_SYM(entries[m].second) == sym) {
                        uint32_t target = (word_at(entries[m].first) << 16) + uint32_t(int32_t(int16_t(word)));
                        relocs_by_section[rel.info].push_back({"R_MIPS_LO16", vram, target});
                        break;
                    }
                }
            }
        }
    }

    std::string out =
        fmt::format("# Made from {} by n64vantic_elf2syms; the image starts at 0x{:08X}.\n", argv[1], base);
    for (uint16_t i = 0; i < shnum; i++) {
        const SectionHeader& s = sections[i];
        // The section must lie wholly inside the image, or its rom offset would not point at its
        // bytes. The sum is made in 64 bits so that it cannot wrap.
        if (!(s.flags & SHF_ALLOC) || s.type == SHT_NOBITS || s.size == 0 || s.addr < base ||
            uint64_t(s.addr) + s.size > end) {
            continue;
        }
        out += fmt::format("\n[[section]]\nname = \"{}\"\nrom = 0x{:X}\nvram = 0x{:08X}\nsize = 0x{:X}\n", s.name,
                           s.addr - base, s.addr, s.size);
        if (relocatable) out += "relocatable = true\n";
        out += "functions = [\n";
        // A section without functions gets an empty list here, which is written as such.
        auto& funcs = functions[i];
        std::sort(funcs.begin(), funcs.end(), [](const Function& a, const Function& b) { return a.vram < b.vram; });
        uint32_t last = 0xFFFFFFFF;
        for (const Function& f : funcs) {
            // Several names for one address would give overlapping functions, so only the first
            // after sorting is written.
            if (f.vram == last) continue;
            last = f.vram;
            out += fmt::format("    {{ name = \"{}\", vram = 0x{:08X}, size = 0x{:X} }},\n", f.name, f.vram, f.size);
        }
        out += "]\n";
        // find adds no entry, so a section without relocations gets no relocs key.
        if (auto it = relocs_by_section.find(i); it != relocs_by_section.end()) {
            out += "relocs = [\n";
            for (const OutReloc& r : it->second) {
                out += fmt::format("    {{ type = \"{}\", vram = 0x{:08X}, target_vram = 0x{:08X} }},\n", r.type,
                                   r.vram, r.target);
            }
            out += "]\n";
        }
    }
    // Binary mode keeps the line ends the same on every host.
    std::ofstream syms(argv[2], std::ios::binary | std::ios::trunc);
    syms << out;
    std::ofstream bin(argv[3], std::ios::binary | std::ios::trunc);
    bin.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!syms || !bin) return fail("Could not write the outputs");
    return 0;
}
