/*
 * Turns the bytes of a symbol file into a Context and rejects the file at the first inconsistency.
 * parse_mod_symbols checks magic and version, then V1Parser steps through header, string data,
 * sections and link records in file order, sharing one position. Names are copied out of the
 * string data as records refer to them, and later groups check their indexes against what earlier
 * groups put in the Context. Function words are copied from the code image last, once the whole
 * file has been parsed.
 */
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "mod_symbols_format.h"
#include "translator/symbols/mod_symbols.h"

namespace N64Vantic {

namespace {

using namespace symfile;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `pos`
// matters: 03 00 00 80 gives 0x80000003. Nothing is checked; the caller must have shown that pos +
// 4 lies within the data.
uint32_t read_u32(std::span<const uint8_t> data, size_t pos) {
    return uint32_t(data[pos]) | (uint32_t(data[pos + 1]) << 8) | (uint32_t(data[pos + 2]) << 16) |
           (uint32_t(data[pos + 3]) << 24);
}

// Walks the file with 64-bit positions, so no count or offset read from it can wrap a bound.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    // True when `count` records starting at `pos` end within the file, the exact end included.
    // Counts have 32 bits and records at most 28 bytes, so the product stays far below the 64-bit
    // limit.
    bool fits(uint64_t pos, uint64_t count, uint64_t record_size) const {
        return pos + count * record_size <= data_.size();
    }
    uint32_t u32(uint64_t pos) const { return read_u32(data_, static_cast<size_t>(pos)); }
    std::span<const uint8_t> data() const { return data_; }

private:
    std::span<const uint8_t> data_;
};

// Returns false after printing the reason, so a check can report and give up in one statement.
// Checks that return a bare false lead to the same Corrupt result without a message.
template <typename... Args>
bool fail(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stdout, format, std::forward<Args>(args)...);
    return false;
}

// Adds in 64 bits because both values come from the file: in 32 bits, 0xFFFFFFFF + 2 would wrap to
// 1 and pass. An empty name may start right at the end of the string data.
bool name_fits(uint32_t start, uint32_t size, uint32_t string_data_size) {
    return uint64_t(start) + uint64_t(size) <= string_data_size;
}

// Copies exactly `size` bytes and looks for no terminator. Callers have to run name_fits first;
// read_header has already shown that the string data itself lies within the file.
std::string name_at(const Reader& r, uint32_t start, uint32_t size) {
    const uint8_t* first = r.data().data() + body_start + start;
    return std::string(reinterpret_cast<const char*>(first), size);
}

// Reads a version 1 file record group by record group; `p` is the position of the next group. Function words are
// allocated only once the whole file has been checked against the code image, so a corrupt size cannot exhaust
// memory; `word_counts` carries them until then.
class V1Parser {
public:
    // Keeps references to its arguments, so it must not outlive them. `word_counts` and the
    // function list of `out` have to start empty, as their entries are matched by position.
    V1Parser(const Reader& r, size_t image_size, const std::unordered_map<uint32_t, uint16_t>& base_sections_by_rom,
             Context& out, std::vector<uint32_t>& word_counts)
        : r(r),
          image_size(image_size),
          base_sections_by_rom(base_sections_by_rom),
          out(out),
          word_counts(word_counts) {}

    // The chain stops at the first group that fails, and its order matters: read_header supplies
    // the counts, imports need the dependencies, callbacks need the dependency events, and
    // replacements, exports, callbacks and hooks need the functions added by read_sections. The
    // last comparison rejects a file with bytes left over after the hooks.
    bool parse() {
        return read_header() && read_sections() && read_dependencies() && read_imports() && read_dependency_events() &&
               read_replacements() && read_exports() && read_callbacks() && read_events() && read_hooks() &&
               p == r.data().size();
    }

private:
    bool read_header() {
        if (r.data().size() < body_start) {
            return false;
        }
        h.num_sections = r.u32(12);
        h.num_dependencies = r.u32(16);
        h.num_imports = r.u32(20);
        h.num_dependency_events = r.u32(24);
        h.num_replacements = r.u32(28);
        h.num_exports = r.u32(32);
        h.num_callbacks = r.u32(36);
        h.num_events = r.u32(40);
        h.num_hooks = r.u32(44);
        h.string_data_size = r.u32(48);
        sds = h.string_data_size;

        if (sds % 4 != 0) {
            return fail("String data size of {} is not a multiple of 4\n", sds);
        }
        if (!r.fits(body_start, sds, 1)) {
            return false;
        }
        // Section records begin right behind the strings; with 8 bytes of string data that is 52 +
        // 8 = 60.
        p = body_start + uint64_t(sds);
        return true;
    }

    bool read_sections() {
        // A section record is the least a section needs, so a count beyond that cannot be allocated for.
        if (!r.fits(p, h.num_sections, section_record_size)) {
            return false;
        }
        out.sections.resize(h.num_sections);
        for (size_t i = 0; i < h.num_sections; i++) {
            if (!read_section(i)) return false;
        }
        return true;
    }

    // One section record, then its function and relocation records.
    bool read_section(size_t i) {
        // The test in read_sections counted bare records back to back. Functions and relocations
        // of earlier sections have moved `p` since then, so this record needs a check of its own.
        if (!r.fits(p, 1, section_record_size)) {
            return false;
        }
        Section& section = out.sections[i];
        uint32_t flags = r.u32(p);
        section.rom_addr = r.u32(p + 4);
        section.ram_addr = r.u32(p + 8);
        section.size = r.u32(p + 12);
        section.bss_size = r.u32(p + 16);
        uint32_t num_funcs = r.u32(p + 20);
        uint32_t num_relocs = r.u32(p + 24);
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        // Both flags or neither: of the values the low two bits can have, 0 and 3 are accepted,
        // while 1 and 2 are refused by this test and the next.
        if (section.fixed_address && !section.globally_loaded) {
            return fail("Fixed address sections that aren't globally loaded aren't currently supported\n");
        }
        if (section.globally_loaded && !section.fixed_address) {
            return fail("A globally loaded section must have a fixed address\n");
        }
        // Only `size` is held against the image. Bss takes up memory but no image bytes, so
        // bss_size counts only in the address range test below.
        if (uint64_t(section.rom_addr) + section.size > image_size) {
            return fail("Section {} has a ROM range of 0x{:08X} to 0x{:X}, beyond the code image's size of 0x{:X}\n", i,
                        section.rom_addr, uint64_t(section.rom_addr) + section.size, image_size);
        }
        // The sum may reach 0x100000000 but not pass it: a section at 0xFFFFF000 with size 0x800
        // and bss size 0x800 just fits.
        if (uint64_t(section.ram_addr) + section.size + section.bss_size > 0x100000000ull) {
            return fail("Section {} at 0x{:08X} with size 0x{:X} and bss size 0x{:X} wraps around the address space\n",
                        i, section.ram_addr, section.size, section.bss_size);
        }
        p += section_record_size;

        // Both counts are tested before read_functions and read_relocs resize their lists, so the
        // number of entries allocated is bounded by the length of the file.
        if (!r.fits(p, num_funcs, function_record_size)) {
            return fail("Failed to read funcs (count: {})\n", num_funcs);
        }
        // Relocations follow the functions directly. With the section record at 60, two functions
        // and one relocation, the functions start at 88, the relocations at 88 + 2 * 8 = 104 and
        // the next section at 104 + 16 = 120.
        uint64_t relocs_pos = p + uint64_t(num_funcs) * function_record_size;
        if (!r.fits(relocs_pos, num_relocs, reloc_record_size)) {
            return fail("Failed to read relocs (count: {})\n", num_relocs);
        }
        if (!read_functions(i, num_funcs) || !read_relocs(i, relocs_pos, num_relocs)) return false;
        p = relocs_pos + uint64_t(num_relocs) * reloc_record_size;
        return true;
    }

    // Appends to one list shared by all sections, so function indexes in later records count
    // across sections: if section 0 has 3 functions, the first one of section 1 has index 3. Names
    // are filled in by read_exports and words by parse_mod_symbols.
    bool read_functions(size_t i, uint32_t num_funcs) {
        const Section& section = out.sections[i];
        size_t first_func = out.functions.size();
        out.functions.resize(first_func + num_funcs);
        for (size_t j = 0; j < num_funcs; j++) {
            uint32_t offset = r.u32(p + j * function_record_size);
            uint32_t size = r.u32(p + j * function_record_size + 4);
            uint32_t rom = section.rom_addr + offset;
            if (rom % 4 != 0) {
                return fail("Function {} in section {} file offset is not a multiple of 4\n", j, i);
            }
            if (size % 4 != 0) {
                return fail("Function {} in section {} size is not a multiple of 4\n", j, i);
            }
            // Address and image offset must not wrap past 32 bits.
            if (uint64_t(section.rom_addr) + offset + size > 0x100000000ull ||
                uint64_t(section.ram_addr) + offset + size > 0x100000000ull) {
                return fail(
                    "Function {} in section {} at offset 0x{:X} with size 0x{:X} wraps around the address "
                    "space\n",
                    j, i, offset, size);
            }
            size_t index = first_func + j;
            Function& func = out.functions[index];
            func.vram = section.ram_addr + offset;
            func.rom = rom;
            // Pushed once per function, in the order of out.functions, so that word_counts[index]
            // belongs to functions[index]. A size of 0x20 bytes gives 8 words.
            word_counts.push_back(size / 4);
            func.section_index = static_cast<uint16_t>(i);
            out.functions_by_vram[func.vram].push_back(index);
        }
        return true;
    }

    // Reads from `relocs_pos` because `p` still points at the section's function records;
    // read_section moves it past both lists afterwards.
    bool read_relocs(size_t i, uint64_t relocs_pos, uint32_t num_relocs) {
        Section& section = out.sections[i];
        section.relocs.resize(num_relocs);
        for (size_t k = 0; k < num_relocs; k++) {
            uint64_t rp = relocs_pos + k * reloc_record_size;
            uint32_t offset = r.u32(rp);
            // The + 4 covers the whole word at the relocated address: 0xFFFFFFFC passes,
            // 0xFFFFFFFD does not.
            if (uint64_t(section.ram_addr) + offset + 4 > 0x100000000ull) {
                return fail("Reloc {} in section {} at offset 0x{:X} wraps around the address space\n", k, i, offset);
            }
            Reloc& reloc = section.relocs[k];
            reloc.address = section.ram_addr + offset;
            reloc.type = r.data()[rp + 4];
            if (!read_reloc_target(i, k, r.u32(rp + 8), r.u32(rp + 12), reloc)) return false;
        }
        return true;
    }

    // A relocation targets an event or an import by symbol, a section of this file, or a section of the game.
    bool read_reloc_target(size_t i, size_t k, uint32_t target, uint32_t target_vrom, Reloc& reloc) {
        // event_target and import_target also have own_section_bit set, so both must be tested
        // before the bit; otherwise 0xFFFFFFFD would be taken for local section 0xFFFD. In these
        // two branches `target` is a symbol index, in the other two an offset into the target
        // section.
        if (target_vrom == event_target) {
            reloc.target_section = event_section_index;
            reloc.target_section_offset = 0;
            reloc.symbol_index = target;
            reloc.reference_symbol = true;
        } else if (target_vrom == import_target) {
            reloc.target_section = import_section_index;
            reloc.target_section_offset = 0;
            reloc.symbol_index = target;
            reloc.reference_symbol = true;
        } else if (target_vrom & own_section_bit) {
            // A section later in the file may be named too, because the limit is the header's
            // count and not the number of sections read so far.
            uint16_t local = static_cast<uint16_t>(target_vrom & 0xFFFF);
            if (local >= h.num_sections) {
                return fail("Reloc {} in section {} references local section {}, but only {} exist\n", k, i, local,
                            h.num_sections);
            }
            reloc.target_section = local;
            reloc.target_section_offset = target;
            reloc.symbol_index = 0;
            reloc.reference_symbol = false;
        } else {
            // Without the top bit, the word is the ROM address of a game section, which the map
            // turns into an index. Setting reference_symbol keeps that index apart from those of
            // this file's own sections.
            auto it = base_sections_by_rom.find(target_vrom);
            if (it == base_sections_by_rom.end()) {
                return fail(
                    "Reloc {} in section {} has a target section vrom ({:08X}) that doesn't match any original "
                    "section\n",
                    k, i, target_vrom);
            }
            reloc.target_section = it->second;
            reloc.target_section_offset = target;
            reloc.symbol_index = 0;
            reloc.reference_symbol = true;
        }
        return true;
    }

    bool read_dependencies() {
        // One test covers the whole group, so the loop needs no further bounds checks on its
        // records; with a count of zero `p` stays where it is. The other link groups work the same
        // way.
        if (!r.fits(p, h.num_dependencies, dependency_record_size)) {
            return fail("Failed to read dependencies (count: {})\n", h.num_dependencies);
        }
        for (size_t d = 0; d < h.num_dependencies; d++, p += dependency_record_size) {
            // The record's first word is passed over; the writer stores 0 there.
            uint32_t start = r.u32(p + 4), size = r.u32(p + 8);
            if (!name_fits(start, size, sds)) {
                return fail(
                    "Dependency {} has a name start of {} and size of {}, which extend beyond the string data's total "
                    "size of {}\n",
                    d, start, size, sds);
            }
            std::string name = name_at(r, start, size);
            // Later records refer to dependencies by position, so a repeated name would shift them all.
            if (!out.add_dependency(name)) {
                return fail("Dependency {} repeats the name {}\n", d, name);
            }
        }
        return true;
    }

    bool read_imports() {
        if (!r.fits(p, h.num_imports, import_record_size)) {
            return fail("Failed to read imports (count: {})\n", h.num_imports);
        }
        for (size_t m = 0; m < h.num_imports; m++, p += import_record_size) {
            uint32_t start = r.u32(p), size = r.u32(p + 4), dependency = r.u32(p + 8);
            if (!name_fits(start, size, sds)) {
                return fail(
                    "Import {} has a name start of {} and size of {}, which extend beyond the string data's total size "
                    "of {}\n",
                    m, start, size, sds);
            }
            if (dependency >= out.dependencies.size()) {
                return fail("Import {} belongs to dependency {}, but only {} dependencies were specified\n", m,
                            dependency, out.dependencies.size());
            }
            out.add_import_symbol(name_at(r, start, size), dependency);
        }
        return true;
    }

    bool read_dependency_events() {
        if (!r.fits(p, h.num_dependency_events, dependency_event_record_size)) {
            return fail("Failed to read dependency events (count: {})\n", h.num_dependency_events);
        }
        for (size_t e = 0; e < h.num_dependency_events; e++, p += dependency_event_record_size) {
            uint32_t start = r.u32(p), size = r.u32(p + 4), dependency = r.u32(p + 8);
            if (!name_fits(start, size, sds)) {
                return fail(
                    "Dependency event {} has a name start of {} and size of {}, which extend beyond the string data's "
                    "total size of {}\n",
                    e, start, size, sds);
            }
            std::string name = name_at(r, start, size);
            // The range test has to come first, as it keeps an out-of-range dependency from being
            // used as an index into dependency_events_by_name. Such a record goes on to
            // add_dependency_event, and a false result from that rejects the file. The same event
            // name under two different dependencies is no repeat.
            if (dependency < out.dependencies.size() && out.dependency_events_by_name[dependency].contains(name)) {
                return fail("Dependency event {} repeats the event {} of dependency {}\n", e, name, dependency);
            }
            size_t index = 0;
            if (!out.add_dependency_event(name, dependency, index)) {
                return false;
            }
        }
        return true;
    }

    bool read_replacements() {
        if (!r.fits(p, h.num_replacements, replacement_record_size)) {
            return fail("Failed to read replacements (count: {})\n", h.num_replacements);
        }
        out.replacements.reserve(h.num_replacements);
        for (size_t x = 0; x < h.num_replacements; x++, p += replacement_record_size) {
            // The initialiser depends on the member order of FunctionReplacement, which has to
            // match the record: func_index, original_section_vrom, original_vram, flags.
            // FunctionHook is filled the same way in read_hooks.
            FunctionReplacement rep{r.u32(p), r.u32(p + 4), r.u32(p + 8), r.u32(p + 12)};
            if (rep.func_index >= out.functions.size()) {
                return fail("Replacement {} has a function index of {}, but the symbol file only has {} functions\n", x,
                            rep.func_index, out.functions.size());
            }
            out.replacements.push_back(rep);
        }
        return true;
    }

    bool read_exports() {
        if (!r.fits(p, h.num_exports, export_record_size)) {
            return fail("Failed to read exports (count: {})\n", h.num_exports);
        }
        out.exported_funcs.resize(h.num_exports);
        for (size_t x = 0; x < h.num_exports; x++, p += export_record_size) {
            uint32_t func_index = r.u32(p), start = r.u32(p + 4), size = r.u32(p + 8);
            if (func_index >= out.functions.size()) {
                return fail("Export {} has a function index of {}, but the symbol file only has {} functions\n", x,
                            func_index, out.functions.size());
            }
            if (!name_fits(start, size, sds)) {
                return fail(
                    "Export {} has a name start of {} and size of {}, which extend beyond the string data's total size "
                    "of {}\n",
                    x, start, size, sds);
            }
            std::string name = name_at(r, start, size);
            Function& func = out.functions[func_index];
            // Functions get their names only from export records, so a name already present shows
            // that an earlier record exported this function.
            if (!func.name.empty()) {
                return fail("Function {} is exported twice ({} and {})\n", func_index, func.name, name);
            }
            out.exported_funcs[x] = func_index;
            func.name = std::move(name);
        }
        return true;
    }

    bool read_callbacks() {
        if (!r.fits(p, h.num_callbacks, callback_record_size)) {
            return fail("Failed to read callbacks (count: {})\n", h.num_callbacks);
        }
        for (size_t c = 0; c < h.num_callbacks; c++, p += callback_record_size) {
            uint32_t event_index = r.u32(p), function_index = r.u32(p + 4);
            // A callback joins an event of a dependency to a function of this mod. Both indexes
            // are checked before add_callback receives them.
            if (event_index >= out.dependency_events.size()) {
                return fail(
                    "Callback {} is connected to dependency event {}, but only {} dependency events were specified\n",
                    c, event_index, out.dependency_events.size());
            }
            if (function_index >= out.functions.size()) {
                return fail("Callback {} uses function {}, but only {} functions were specified\n", c, function_index,
                            out.functions.size());
            }
            out.add_callback(event_index, function_index);
        }
        return true;
    }

    bool read_events() {
        if (!r.fits(p, h.num_events, event_record_size)) {
            return fail("Failed to read events (count: {})\n", h.num_events);
        }
        for (size_t v = 0; v < h.num_events; v++, p += event_record_size) {
            uint32_t start = r.u32(p), size = r.u32(p + 4);
            if (!name_fits(start, size, sds)) {
                return fail(
                    "Event {} has a name start of {} and size of {}, which extend beyond the string data's total size "
                    "of "
                    "{}\n",
                    v, start, size, sds);
            }
            out.add_event_symbol(name_at(r, start, size));
        }
        return true;
    }

    bool read_hooks() {
        if (!r.fits(p, h.num_hooks, hook_record_size)) {
            return fail("Failed to read hooks (count: {})\n", h.num_hooks);
        }
        out.hooks.reserve(h.num_hooks);
        for (size_t x = 0; x < h.num_hooks; x++, p += hook_record_size) {
            FunctionHook hook{r.u32(p), r.u32(p + 4), r.u32(p + 8), r.u32(p + 12)};
            if (hook.func_index >= out.functions.size()) {
                return fail("Hook {} has a function index of {}, but the symbol file only has {} functions\n", x,
                            hook.func_index, out.functions.size());
            }
            out.hooks.push_back(hook);
        }
        return true;
    }

    const Reader& r;
    size_t image_size;
    const std::unordered_map<uint32_t, uint16_t>& base_sections_by_rom;
    Context& out;
    std::vector<uint32_t>& word_counts;
    // Not initialised here; read_header fills it, so no other step may run first.
    SymbolsHeader h;
    uint32_t sds = 0;
    uint64_t p = 0;
};

// The parser is a temporary, and so is the Reader that the caller passes in; both last until
// parse() has returned, which is as long as the stored references are used.
bool parse_v1(const Reader& r, size_t image_size, const std::unordered_map<uint32_t, uint16_t>& base_sections_by_rom,
              Context& out, std::vector<uint32_t>& word_counts) {
    return V1Parser(r, image_size, base_sections_by_rom, out, word_counts).parse();
}

}  // namespace

// Resetting `out` first gives the parser empty lists to append to and covers the two early
// returns. Once parsing has begun, each failure has to reset it again, since it may be partly
// filled.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> syms, std::span<const uint8_t> binary,
                                   const std::unordered_map<uint32_t, uint16_t>& base_sections_by_rom, Context& out) {
    out = Context{};
    // With the size tested first, memcmp and the version read stay within the 12 header bytes. A
    // file of 12 to 51 bytes with the right magic and version passes here and ends as Corrupt in
    // read_header.
    if (syms.size() < file_header_size || syms.data() == nullptr ||
        std::memcmp(syms.data(), good_magic, sizeof(good_magic)) != 0) {
        return ModSymbolsResult::NotASymbolFile;
    }
    if (read_u32(syms, 8) != version_1) {
        return ModSymbolsResult::WrongVersion;
    }
    std::vector<uint32_t> word_counts;
    if (!parse_v1(Reader{syms}, binary.size(), base_sections_by_rom, out, word_counts)) {
        out = Context{};
        return ModSymbolsResult::Corrupt;
    }
    for (size_t i = 0; i < out.functions.size(); i++) {
        Function& func = out.functions[i];
        // Applies to functions without words as well, so their position must not lie past the end
        // of the image either. In an image of 0x100 bytes, a function at 0xF8 may have two words
        // but not three.
        if (uint64_t(func.rom) + 4 * uint64_t(word_counts[i]) > binary.size()) {
            out = Context{};
            return ModSymbolsResult::FunctionOutOfBounds;
        }
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (word_counts[i] == 0) continue;
        func.words.resize(word_counts[i]);
        // Words keep the image's byte order; the instruction walk swaps them when it decodes.
        std::memcpy(func.words.data(), binary.data() + func.rom, func.words.size() * 4);
    }
    return ModSymbolsResult::Ok;
}

}  // namespace N64Vantic
