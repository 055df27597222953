// Turns a big-endian MIPS ELF32 executable into a symbol file for the static translator and a flat image of its
// loadable segments. Usage: n64vantic_elf2syms [--relocatable] <input.elf> <output.syms.toml> <output.bin>
// The image starts at the lowest segment address; each section's "rom" is its offset in the image. Every
// allocated section with contents is listed (data sections without functions), so that relocations can name
// the section they reach; --relocatable marks them all relocatable.
// Relocations are taken from SHT_REL sections that the link kept (-Wl,-q); their targets are read back from the
// linked instructions.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "elf_input.h"

namespace elf2syms {

// Reads an ELF file into one shared Input and writes its code as TOML text plus a flat image. The
// steps must run in order, since each relies on fields and checks left by the ones before:
// headers, image, sections, functions, then relocations, whose targets are decoded from image
// words. symbols_text then formats the result, and main stops at the first step that returns a
// nonzero status. With "--mod", main hands over to convert_mod, which reuses the non-static steps
// here.
int read_headers(const char* path, Input& in) {
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) return fail(fmt::format("Could not read {}", path));
        in.elf.data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const Elf& elf = in.elf;
    const auto& d = elf.data;
    // The size check comes first because u16, u32 and the plain indexing do no bounds checks of
    // their own.
    if (!elf.has(0, sizeof(Elf32_Ehdr)) || std::memcmp(d.data(), ELFMAG, SELFMAG) != 0 || d[EI_CLASS] != ELFCLASS32 ||
        d[EI_DATA] != ELFDATA2MSB || elf.u16(18) != EM_MIPS) {
        return fail(fmt::format("{} is not a big-endian MIPS ELF32 file", path));
    }
    in.phoff = elf.u32(28);
    in.shoff = elf.u32(32);
    in.phentsize = elf.u16(42);
    in.phnum = elf.u16(44);
    in.shentsize = elf.u16(46);
    in.shnum = elf.u16(48);
    in.shstrndx = elf.u16(50);
    // Entry sizes may exceed the structs, as they serve only as strides. Checking both whole
    // tables here lets the later loops read any header without testing again; the products are
    // taken in 64 bits so they cannot wrap.
    if (in.phentsize < sizeof(Elf32_Phdr) || in.shentsize < sizeof(Elf32_Shdr) ||
        !elf.has(in.phoff, uint64_t(in.phnum) * in.phentsize) ||
        !elf.has(in.shoff, uint64_t(in.shnum) * in.shentsize) || in.shstrndx >= in.shnum) {
        return fail("Malformed ELF headers");
    }
    return 0;
}

// Works in two passes over the program headers: the first finds the address range, the second
// copies file bytes into it. Sizes are p_filesz (offset 16), so memory beyond the file contents,
// such as bss, is not added to the range.
int load_image(Input& in) {
    const Elf& elf = in.elf;
    for (uint16_t i = 0; i < in.phnum; i++) {
        uint64_t p = in.phoff + uint64_t(i) * in.phentsize;
        if (elf.u32(p) != PT_LOAD || elf.u32(p + 16) == 0) continue;
        in.base = std::min(in.base, elf.u32(p + 8));
        in.end = std::max<uint32_t>(in.end, elf.u32(p + 8) + elf.u32(p + 16));
    }
    // With no loadable bytes, base keeps its start value 0xFFFFFFFF and end stays 0, which this
    // test catches. The 64 MiB cap keeps segments placed far apart from demanding a huge buffer.
    if (in.base >= in.end || in.end - in.base > 64u * 1024 * 1024) {
        return fail("No loadable segments of a sensible size");
    }
    // Gaps between segments stay zero. Segments at 0x80000400 (0x100 bytes) and 0x80000600 (0x80
    // bytes) give an image of 0x280 bytes, the second one starting at 0x200.
    in.image.assign(in.end - in.base, 0);
    for (uint16_t i = 0; i < in.phnum; i++) {
        uint64_t p = in.phoff + uint64_t(i) * in.phentsize;
        if (elf.u32(p) != PT_LOAD) continue;
        uint32_t offset = elf.u32(p + 4), vaddr = elf.u32(p + 8), filesz = elf.u32(p + 16);
        if (filesz == 0) continue;
        if (!elf.has(offset, filesz)) return fail("A segment lies outside the file");
        std::memcpy(in.image.data() + (vaddr - in.base), elf.data.data() + offset, filesz);
    }
    return 0;
}

// Names need a second pass, because the string table holding them is itself a section whose offset
// is known only once the headers are read.
void read_sections(Input& in) {
    const Elf& elf = in.elf;
    in.sections.resize(in.shnum);
    std::vector<uint32_t> name_offsets(in.shnum);
    for (uint16_t i = 0; i < in.shnum; i++) {
        uint64_t s = in.shoff + uint64_t(i) * in.shentsize;
        // The values follow the field order of SectionHeader, so reordering that struct would mix
        // them up. Offset 32, the alignment, is skipped.
        in.sections[i] = {"",
                          elf.u32(s + 4),
                          elf.u32(s + 8),
                          elf.u32(s + 12),
                          elf.u32(s + 16),
                          elf.u32(s + 20),
                          elf.u32(s + 24),
                          elf.u32(s + 28),
                          elf.u32(s + 36)};
        name_offsets[i] = elf.u32(s);
    }
    const uint64_t names_start = in.sections[in.shstrndx].offset;
    for (uint16_t i = 0; i < in.shnum; i++) {
        in.sections[i].name = string_at(elf.data, names_start + name_offsets[i]);
    }
}

// Function symbols by section.
int read_functions(Input& in) {
    const Elf& elf = in.elf;
    const SectionHeader* symtab = nullptr;
    for (const auto& s : in.sections) {
        // If there were several symbol tables, the last would win.
        if (s.type == SHT_SYMTAB) symtab = &s;
    }
    // A symbol table's link field is the index of its string table, so it is checked before being
    // used as an index below.
    if (symtab == nullptr || symtab->link >= in.shnum || !elf.has(symtab->offset, symtab->size)) {
        return fail("The ELF file has no usable symbol table");
    }
    const uint64_t strtab = in.sections[symtab->link].offset;
    for (uint64_t p = symtab->offset; p + 16 <= uint64_t(symtab->offset) + symtab->size; p += 16) {
        uint32_t value = elf.u32(p + 4), size = elf.u32(p + 8);
        uint8_t info = elf.data[p + 12];
        uint16_t shndx = elf.u16(p + 14);
        // Functions without a size cannot be given a range and are dropped. An index at or past
        // shnum, as SHN_ABS (0xFFF1) normally is, has no section header to belong to.
        if (ELF32_ST_TYPE(info) != STT_FUNC || size == 0 || shndx >= in.shnum) continue;
        in.functions[shndx].push_back({string_at(elf.data, strtab + elf.u32(p)), value, size});
    }
    return 0;
}

// Reads a big-endian word by its linked address. Where the four bytes would run past the end of
// the image, as for bss after the last segment, the result is 0.
uint32_t word_at(const Input& in, uint32_t vram) {
    uint32_t off = vram - in.base;
    const auto& image = in.image;
    return off + 4 <= image.size() ? (uint32_t(image[off]) << 24) | (uint32_t(image[off + 1]) << 16) |
                                         (uint32_t(image[off + 2]) << 8) | image[off + 3]
                                   : 0;
}

}  // namespace elf2syms

namespace {

using namespace elf2syms;

// The relocations of one SHT_REL section, with targets read from the linked code. A HI16/LO16 pair gives the
// full address as the high half plus the signed low half.
void read_rel_section(Input& in, const SectionHeader& rel) {
    const Elf& elf = in.elf;
    // Collected up front because HI16 entries search forward in the list and LO16 entries search
    // backward.
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // (vram, info)
    for (uint64_t p = rel.offset; p + 8 <= uint64_t(rel.offset) + rel.size; p += 8) {
        entries.push_back({elf.u32(p), elf.u32(p + 4)});
    }
    std::vector<OutReloc> out;
    for (size_t k = 0; k < entries.size(); k++) {
        auto [vram, info] = entries[k];
        uint32_t type = ELF32_R_TYPE(info), sym = ELF32_R_SYM(info);
        uint32_t word = word_at(in, vram);
        if (type == R_MIPS_26) {
            // A jump holds 26 bits of a word address and takes the top four bits from the
            // instruction after it. The word 0x0C000200 at 0x80000400 gives 0x200 << 2 = 0x800,
            // hence 0x80000800.
            out.push_back({"R_MIPS_26", vram, ((vram + 4) & 0xF0000000u) | ((word & 0x3FFFFFF) << 2)});
        } else if (type == R_MIPS_32) {
            out.push_back({"R_MIPS_32", vram, word});
        } else if (type == R_MIPS_HI16) {
            // Takes the nearest later LO16 of the same symbol, so several HI16 entries may share
            // one. A HI16 without a partner is left out of the list.
            for (size_t m = k + 1; m < entries.size(); m++) {
                if (ELF32_R_TYPE(entries[m].second) == R_MIPS_LO16 && ELF32_R_SYM(entries[m].second) == sym) {
                    // The shift pushes the opcode half out of the word. A high half of 0x8001 with
                    // a low half of 0x8000 gives 0x80010000 - 0x8000 = 0x80008000.
                    uint32_t target = (word << 16) + uint32_t(int32_t(int16_t(word_at(in, entries[m].first))));
                    out.push_back({"R_MIPS_HI16", vram, target});
                    break;
                }
            }
        } else if (type == R_MIPS_LO16) {
            // Starts at k - 1 and ends after entry 0, so the closest earlier HI16 of the symbol is
            // used, and many LO16 entries can share it.
            for (size_t m = k; m-- > 0;) {
                if (ELF32_R_TYPE(entries[m].second) == R_MIPS_HI16 && ELF32_R_SYM(entries[m].second) == sym) {
                    uint32_t target = (word_at(in, entries[m].first) << 16) + uint32_t(int32_t(int16_t(word)));
                    out.push_back({"R_MIPS_LO16", vram, target});
                    break;
                }
            }
        }
    }
    // Only sections that keep a relocation get a relocs list.
    if (!out.empty()) {
        // Keyed by the section being patched, not by the relocation section; appending joins the
        // entries of several SHT_REL sections for one target.
        auto& kept = in.relocs_by_section[rel.info];
        kept.insert(kept.end(), out.begin(), out.end());
    }
}

// Relocations of code sections only.
void read_relocs(Input& in) {
    for (const auto& rel : in.sections) {
        // The info check must precede its use as an index on the next line, and the range check
        // covers the whole table that read_rel_section then walks unchecked.
        if (rel.type != SHT_REL || rel.info >= in.shnum || !in.elf.has(rel.offset, rel.size)) continue;
        if (!(in.sections[rel.info].flags & SHF_EXECINSTR)) continue;
        read_rel_section(in, rel);
    }
}

std::string symbols_text(const char* elf_path, bool relocatable, Input& in) {
    std::string out =
        fmt::format("# Made from {} by n64vantic_elf2syms; the image starts at 0x{:08X}.\n", elf_path, in.base);
    for (uint16_t i = 0; i < in.shnum; i++) {
        const SectionHeader& s = in.sections[i];
        // Only sections whose bytes lie wholly within the image are listed, so each "rom" offset
        // and size can be read from the binary output.
        if (!(s.flags & SHF_ALLOC) || s.type == SHT_NOBITS || s.size == 0 || s.addr < in.base ||
            uint64_t(s.addr) + s.size > in.end) {
            continue;
        }
        out += fmt::format("\n[[section]]\nname = \"{}\"\nrom = 0x{:X}\nvram = 0x{:08X}\nsize = 0x{:X}\n", s.name,
                           s.addr - in.base, s.addr, s.size);
        if (relocatable) out += "relocatable = true\n";
        out += "functions = [\n";
        auto& funcs = in.functions[i];
        // Sorting puts symbols with the same address side by side, so the loop below can keep one
        // and skip its aliases. std::sort does not preserve the order of equals, so which name
        // survives is not fixed.
        std::sort(funcs.begin(), funcs.end(), [](const Function& a, const Function& b) { return a.vram < b.vram; });
        // A start value that no aligned function address can equal, so the first function is not
        // skipped.
        uint32_t last = 0xFFFFFFFF;
        for (const Function& f : funcs) {
            if (f.vram == last) continue;
            last = f.vram;
            out += fmt::format("    {{ name = \"{}\", vram = 0x{:08X}, size = 0x{:X} }},\n", f.name, f.vram, f.size);
        }
        out += "]\n";
        if (auto it = in.relocs_by_section.find(i); it != in.relocs_by_section.end()) {
            out += "relocs = [\n";
            for (const OutReloc& r : it->second) {
                out += fmt::format("    {{ type = \"{}\", vram = 0x{:08X}, target_vram = 0x{:08X} }},\n", r.type,
                                   r.vram, r.target);
            }
            out += "]\n";
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--mod") return convert_mod(argc - 2, argv + 2);
    const bool relocatable = argc == 5 && std::string(argv[1]) == "--relocatable";
    if (relocatable) {
        // Drops the option so that the paths sit at argv[1] to argv[3] in both forms of the
        // command.
        argv++;
        argc--;
    }
    if (argc != 4) {
        return fail("Usage: n64vantic_elf2syms [--relocatable] <input.elf> <output.syms.toml> <output.bin>");
    }
    Input in;
    if (int status = read_headers(argv[1], in)) return status;
    if (int status = load_image(in)) return status;
    read_sections(in);
    if (int status = read_functions(in)) return status;
    read_relocs(in);

    // The outputs are opened only after the steps above succeed, so a rejected input leaves
    // earlier output files as they were.
    std::ofstream syms(argv[2], std::ios::binary | std::ios::trunc);
    syms << symbols_text(argv[1], relocatable, in);
    std::ofstream bin(argv[3], std::ios::binary | std::ios::trunc);
    bin.write(reinterpret_cast<const char*>(in.image.data()), std::streamsize(in.image.size()));
    if (!syms || !bin) return fail("Could not write the outputs");
    return 0;
}
