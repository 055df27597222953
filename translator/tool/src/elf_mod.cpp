// The mod conversion: a MIPS ELF linked with -q becomes "mod_binary.bin" (the allocated sections one after the
// other) and "mod_syms.bin". Undefined symbols become calls of the mod's own events (named in the sidecar), of
// game functions (found in the game's symbol file) or imports (of "*" unless the sidecar names a dependency);
// exports, events, callbacks, hooks and replacements come from the sidecar.
// Usage: n64vantic_elf2syms --mod <input.elf> <sidecar.toml> <game.syms.toml> <output folder>
#include <elf.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>

#include "elf_input.h"
#include "translator/symbols/mod_symbols.h"

namespace elf2syms {
namespace {

// Builds a mod's binary and symbol data from a linked ELF, a sidecar and the game's symbol file,
// with all working state in one Conversion. convert_mod loads the inputs and registers the events,
// then add_sections lays out the binary and numbers the functions. add_relocs resolves each
// supported relocation either by symbol name (undefined symbols) or by the address found in the
// linked words (defined ones). add_links then ties sidecar entries to the function numbers, and
// the filled context is serialized. The order matters, because the later steps look things up in
// maps the earlier ones fill.
struct Symbol {
    std::string name;
    uint16_t shndx;
};

struct GameSection {
    uint32_t rom, vram, size;
};

// Holds references to the Input and the sidecar, so both must outlive it. The index maps translate
// names and ELF section numbers into positions in the context's lists, and must be updated
// together with those lists.
struct Conversion {
    const Input& in;
    const toml::table& sidecar;
    std::vector<GameSection> game_sections{};
    std::map<std::string, uint32_t> game_functions{};
    // Kept in symbol table order with nothing filtered out, so that the symbol number of a
    // relocation can be used directly as an index.
    std::vector<Symbol> symbols{};
    N64Vantic::Context context{};
    std::vector<uint8_t> binary{};
    std::map<uint16_t, uint16_t> mod_section_of{};  // ELF section index to the mod's
    std::map<std::string, size_t> function_index{}, import_index{}, event_index{};
    std::map<size_t, uint16_t> reference_of{};  // game section to reference section
    std::string error{};
};

// Only a file that cannot be parsed is an error here. Missing lists are passed over and missing
// numbers read as 0.
bool read_game(const char* path, Conversion& c) {
    toml::table game;
    try {
        game = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        c.error = fmt::format("Could not read {}: {}", path, e.description());
        return false;
    }
    const toml::array* sections = game["section"].as_array();
    for (size_t i = 0; sections != nullptr && i < sections->size(); i++) {
        const toml::table* s = (*sections)[i].as_table();
        if (s == nullptr) continue;
        c.game_sections.push_back({uint32_t((*s)["rom"].value_or(int64_t{0})),
                                   uint32_t((*s)["vram"].value_or(int64_t{0})),
                                   uint32_t((*s)["size"].value_or(int64_t{0}))});
        if (const toml::array* funcs = (*s)["functions"].as_array()) {
            for (const toml::node& f : *funcs) {
                if (const toml::table* ft = f.as_table()) {
                    // Only the address is kept; the section is found again by range when the
                    // function is needed. If a name occurs twice, the later entry wins.
                    c.game_functions[(*ft)["name"].value_or(std::string{})] =
                        uint32_t((*ft)["vram"].value_or(int64_t{0}));
                }
            }
        }
    }
    return true;
}

// Unlike read_functions, this keeps every entry, including the null symbol at 0 and undefined
// ones, as dropping any would shift the numbers that relocations use.
void read_symbols(Conversion& c) {
    const Elf& elf = c.in.elf;
    for (const SectionHeader& symtab : c.in.sections) {
        if (symtab.type != SHT_SYMTAB || symtab.link >= c.in.shnum || !elf.has(symtab.offset, symtab.size)) continue;
        const uint64_t strtab = c.in.sections[symtab.link].offset;
        for (uint64_t p = symtab.offset; p + 16 <= uint64_t(symtab.offset) + symtab.size; p += 16) {
            c.symbols.push_back({string_at(elf.data, strtab + elf.u32(p)), elf.u16(p + 14)});
        }
    }
}

// Every allocated section with contents or bss, in ELF order; functions as the symbol table gives them.
void add_sections(Conversion& c) {
    for (uint16_t i = 0; i < c.in.shnum; i++) {
        const SectionHeader& s = c.in.sections[i];
        // Allocated sections of other types are left out, and with no entry in mod_section_of
        // their relocations are skipped too.
        if (!(s.flags & SHF_ALLOC) || s.size == 0 || (s.type != SHT_PROGBITS && s.type != SHT_NOBITS)) continue;
        while (c.binary.size() % 16 != 0) c.binary.push_back(0);
        N64Vantic::Section section;
        // Taken after the padding, so sections start on 16-byte boundaries: with 0x24 bytes
        // written, the next one starts at 0x30.
        section.rom_addr = uint32_t(c.binary.size());
        section.ram_addr = s.addr;
        section.relocatable = true;
        if (s.type == SHT_NOBITS) {
            // Bss adds no bytes to the binary, so the section after it may get the same ROM
            // address.
            section.bss_size = s.size;
        } else {
            section.size = s.size;
            const uint8_t* from = c.in.image.data() + (s.addr - c.in.base);
            c.binary.insert(c.binary.end(), from, from + s.size);
        }
        const auto index = uint16_t(c.context.sections.size());
        c.mod_section_of[i] = index;
        c.context.sections.push_back(section);
        // section_functions runs parallel to sections, so a section without functions needs its
        // empty list as well.
        c.context.section_functions.emplace_back();
        auto found = c.in.functions.find(i);
        if (found == c.in.functions.end()) continue;
        for (const Function& f : found->second) {
            // Functions are looked up by name later, so the first one of a name is kept and
            // further ones, such as static functions from other sources, are dropped.
            if (c.function_index.count(f.name)) continue;
            N64Vantic::Function func;
            func.vram = f.vram;
            // The distance from the section start is the same in both address spaces: with the
            // section at ROM 0x30 and 0x81000000, a function at 0x81000010 gets ROM 0x40.
            func.rom = section.rom_addr + (f.vram - s.addr);
            func.name = f.name;
            func.section_index = index;
            // Only the number of instruction words is set; their values stay zero.
            func.words.resize(f.size / 4);
            // The current size is the index the function will have, so this line and the next must
            // come before the push_back that also moves func away.
            c.function_index[f.name] = c.context.functions.size();
            c.context.section_functions[index].push_back(c.context.functions.size());
            c.context.functions.push_back(std::move(func));
        }
    }
}

// Registers the name and then looks its index up in the context's own map; at() throws if the name
// is not there.
size_t dependency(Conversion& c, const std::string& name) {
    c.context.add_dependency(name);
    return c.context.dependencies_by_name.at(name);
}

// An undefined symbol: the mod's own event, a game function or an import.
bool bind_undefined(Conversion& c, const std::string& name, N64Vantic::Reloc& reloc) {
    reloc.reference_symbol = true;
    // The order of the lookups sets the precedence: an event hides a game function of the same
    // name, and only a name found in neither becomes an import.
    if (auto event = c.event_index.find(name); event != c.event_index.end()) {
        reloc.target_section = N64Vantic::event_section_index;
        reloc.symbol_index = uint32_t(event->second);
        return true;
    }
    if (auto game = c.game_functions.find(name); game != c.game_functions.end()) {
        for (size_t g = 0; g < c.game_sections.size(); g++) {
            const GameSection& s = c.game_sections[g];
            if (game->second < s.vram || game->second - s.vram >= s.size) continue;
            // A game section enters the reference list when it is first needed, so the list holds
            // only sections the mod uses, in order of first use. reference_of maps the game's
            // numbering to this one.
            if (!c.reference_of.count(g)) {
                c.reference_of[g] = uint16_t(c.context.reference_sections.size());
                c.context.reference_sections.push_back({s.rom, s.vram, s.size, true});
            }
            reloc.target_section = c.reference_of[g];
            // Stored relative to the section: a function at 0x80001230 in a section at 0x80001000
            // gets offset 0x230.
            reloc.target_section_offset = game->second - s.vram;
            return true;
        }
        c.error = fmt::format("Game function {} lies in no section of the game", name);
        return false;
    }
    // Each imported name is added once, and later relocations against it reuse the stored index.
    if (!c.import_index.count(name)) {
        const toml::table* imports = c.sidecar["imports"].as_table();
        const std::string from = imports ? (*imports)[name].value_or(std::string("*")) : std::string("*");
        // The count is read before the symbol is added, so it is the position of the new entry.
        c.import_index[name] = c.context.import_symbols.size();
        c.context.add_import_symbol(name, dependency(c, from));
    }
    reloc.target_section = N64Vantic::import_section_index;
    reloc.symbol_index = uint32_t(c.import_index[name]);
    return true;
}

// A defined target, read back from the linked words (a HI16 with the LO16 that follows it).
bool bind_defined(Conversion& c, const std::vector<std::pair<uint32_t, uint32_t>>& entries, size_t k,
                  N64Vantic::Reloc& reloc) {
    const auto [vram, info] = entries[k];
    const uint32_t word = word_at(c.in, vram);
    // This stands for R_MIPS_32, where the word is the address itself; the other types replace it
    // below.
    uint32_t target = word;
    if (reloc.type == R_MIPS_26) {
        target = ((vram + 4) & 0xF0000000u) | ((word & 0x3FFFFFF) << 2);
    } else if (reloc.type == R_MIPS_HI16 || reloc.type == R_MIPS_LO16) {
        const bool high = reloc.type == R_MIPS_HI16;
        size_t m = k;
        // A HI16 searches forward from k + 1, a LO16 backward from k - 1. When a backward search
        // runs out, the last decrement wraps m to the largest size_t, so the single test after the
        // loop catches failure in both directions.
        while (high ? ++m < entries.size() : m-- > 0) {
            const uint32_t other = ELF32_R_TYPE(entries[m].second);
            if (other == (high ? R_MIPS_LO16 : R_MIPS_HI16) && ELF32_R_SYM(entries[m].second) == ELF32_R_SYM(info)) {
                break;
            }
        }
        if (m >= entries.size()) {
            c.error = fmt::format("No matching half for the relocation at 0x{:08X}", vram);
            return false;
        }
        const uint32_t hi = high ? word : word_at(c.in, entries[m].first);
        const uint32_t lo = high ? word_at(c.in, entries[m].first) : word;
        // The low half is signed: high 0x8101 and low 0x8010 give 0x81010000 - 0x7FF0 =
        // 0x81008010.
        target = (hi << 16) + uint32_t(int32_t(int16_t(lo)));
    }
    // The section holding the target; failing that, one it is the end of (a section may start where another ends).
    for (uint32_t slack : {0u, 1u}) {
        for (size_t s = 0; s < c.context.sections.size(); s++) {
            const N64Vantic::Section& section = c.context.sections[s];
            // With slack 0 the end is excluded. For a section at 0x81000000 of 0x100 bytes, the
            // target 0x81000100 goes to a section starting there if one exists; otherwise the
            // second round accepts it here with offset 0x100.
            if (target >= section.ram_addr && target - section.ram_addr < section.size + section.bss_size + slack) {
                reloc.target_section = uint16_t(s);
                reloc.target_section_offset = target - section.ram_addr;
                return true;
            }
        }
    }
    c.error = fmt::format("The relocation at 0x{:08X} reaches 0x{:08X}, outside the mod", vram, target);
    return false;
}

// Needs the symbols, events and sections in place. Relocations of data sections are handled as
// well as those of code, and the first one that cannot be resolved ends the conversion.
bool add_relocs(Conversion& c) {
    for (const SectionHeader& rel : c.in.sections) {
        if (rel.type != SHT_REL || !c.mod_section_of.count(uint16_t(rel.info))) continue;
        // The reference stays valid through the loop because binding adds to the reference
        // sections and imports, not to context.sections.
        N64Vantic::Section& section = c.context.sections[c.mod_section_of[uint16_t(rel.info)]];
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        for (uint64_t p = rel.offset; p + 8 <= uint64_t(rel.offset) + rel.size && c.in.elf.has(p, 8); p += 8) {
            entries.push_back({c.in.elf.u32(p), c.in.elf.u32(p + 4)});
        }
        for (size_t k = 0; k < entries.size(); k++) {
            const uint32_t type = ELF32_R_TYPE(entries[k].second), sym = ELF32_R_SYM(entries[k].second);
            if (type != R_MIPS_26 && type != R_MIPS_HI16 && type != R_MIPS_LO16 && type != R_MIPS_32) continue;
            N64Vantic::Reloc reloc;
            reloc.address = entries[k].first;
            reloc.type = uint8_t(type);
            // Symbol 0 is the null entry, which also counts as undefined but has no name to bind.
            // Relocations against it take the other path and get their target from the linked
            // words.
            const bool undefined = sym < c.symbols.size() && c.symbols[sym].shndx == SHN_UNDEF && sym != 0;
            if (!(undefined ? bind_undefined(c, c.symbols[sym].name, reloc) : bind_defined(c, entries, k, reloc))) {
                return false;
            }
            section.relocs.push_back(reloc);
        }
    }
    return true;
}

// A mod function named in the sidecar.
bool mod_function(Conversion& c, const toml::table& entry, uint32_t& index) {
    // A missing "function" key is treated as a name that has to be looked up like any other; index
    // is written only when the lookup succeeds.
    const std::string name = entry["function"].value_or(std::string{});
    auto found = c.function_index.find(name);
    if (found == c.function_index.end()) {
        c.error = fmt::format("The sidecar names {}, which is no function of the mod", name);
        return false;
    }
    index = uint32_t(found->second);
    return true;
}

// The game function an entry names: its section's ROM address and its address.
bool game_function(Conversion& c, const toml::table& entry, uint32_t& rom, uint32_t& vram) {
    const std::string name = entry["game_function"].value_or(std::string{});
    auto found = c.game_functions.find(name);
    for (const GameSection& s : c.game_sections) {
        // The test against end() has to come first, since the comparisons after it dereference the
        // iterator. A name that is known but whose address is in no section fails in the same way
        // as an unknown one.
        if (found != c.game_functions.end() && found->second >= s.vram && found->second - s.vram < s.size) {
            rom = s.rom;
            vram = found->second;
            return true;
        }
    }
    c.error = fmt::format("The sidecar names {}, which is no function of the game", name);
    return false;
}

bool add_links(Conversion& c) {
    if (const toml::array* exports = c.sidecar["exports"].as_array()) {
        for (const toml::node& e : *exports) {
            // Exports are plain strings, while the other lists hold tables. Wrapping the string in
            // a table lets mod_function serve both.
            toml::table entry;
            entry.insert("function", e.value_or(std::string{}));
            uint32_t index = 0;
            if (!mod_function(c, entry, index)) return false;
            c.context.exported_funcs.push_back(index);
        }
    }
    // Runs body on the entries of one sidecar list and stops at the first failure. An absent list
    // counts as success, so each list is optional, but an entry that is not a table fails.
    auto each = [&](const char* key, auto&& body) {
        const toml::array* list = c.sidecar[key].as_array();
        for (size_t i = 0; list != nullptr && i < list->size(); i++) {
            const toml::table* entry = (*list)[i].as_table();
            if (entry == nullptr || !body(*entry)) return false;
        }
        return true;
    };
    // The chain runs callbacks, hooks and replacements in this order and skips the rest once one
    // fails.
    return each("callbacks",
                [&](const toml::table& entry) {
                    uint32_t function = 0;
                    size_t event = 0;
                    const size_t from = dependency(c, entry["dependency"].value_or(std::string(".")));
                    // The order of these calls matters: the function name is checked before the
                    // event is registered, and the callback is added last because it needs both
                    // numbers.
                    return mod_function(c, entry, function) &&
                           c.context.add_dependency_event(entry["event"].value_or(std::string{}), from, event) &&
                           c.context.add_callback(event, function);
                }) &&
           each("hooks",
                [&](const toml::table& entry) {
                    N64Vantic::FunctionHook hook;
                    hook.flags = entry["at_return"].value_or(false) ? 1u : 0u;
                    // The hook is stored only after both names have been resolved, so the context
                    // gets no half-filled entries.
                    if (!mod_function(c, entry, hook.func_index) ||
                        !game_function(c, entry, hook.original_section_vrom, hook.original_vram)) {
                        return false;
                    }
                    c.context.hooks.push_back(hook);
                    return true;
                }) &&
           each("replacements", [&](const toml::table& entry) {
               N64Vantic::FunctionReplacement replacement;
               // Resolves its two names as a hook does, the mod's function first and then the game
               // function it takes the place of.
               if (!mod_function(c, entry, replacement.func_index) ||
                   !game_function(c, entry, replacement.original_section_vrom, replacement.original_vram)) {
                   return false;
               }
               c.context.replacements.push_back(replacement);
               return true;
           });
}

// A failed open leaves the stream in a failed state in which write does nothing, so the one test
// at the end covers opening as well as writing.
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int convert_mod(int argc, char** argv) {
    // The program name and "--mod" are already gone, so argv[0] is the input ELF here.
    if (argc != 4) {
        return fail("Usage: n64vantic_elf2syms --mod <input.elf> <sidecar.toml> <game.syms.toml> <output folder>");
    }
    Input in;
    if (int status = read_headers(argv[0], in)) return status;
    if (int status = load_image(in)) return status;
    read_sections(in);
    if (int status = read_functions(in)) return status;
    toml::table sidecar;
    try {
        sidecar = toml::parse_file(argv[1]);
    } catch (const toml::parse_error& e) {
        return fail(fmt::format("Could not read {}: {}", argv[1], e.description()));
    }
    Conversion c{in, sidecar};
    if (!read_game(argv[2], c)) return fail(c.error);
    read_symbols(c);
    // Events must be registered before add_relocs runs; otherwise bind_undefined would take their
    // names for game functions or imports.
    if (const toml::array* events = sidecar["events"].as_array()) {
        for (const toml::node& e : *events) {
            c.event_index[e.value_or(std::string{})] = c.context.event_symbols.size();
            c.context.add_event_symbol(e.value_or(std::string{}));
        }
    }
    // Fills mod_section_of and function_index, on which both calls on the next line depend.
    add_sections(c);
    if (!add_relocs(c) || !add_links(c)) return fail(c.error);
    const std::vector<uint8_t> syms = N64Vantic::symbols_to_bin_v1(c.context);
    if (syms.empty()) return fail("The symbol file could not be written");
    const std::filesystem::path out = argv[3];
    std::error_code ec;
    // The error code is not examined: an existing folder is no error, and if the folder cannot be
    // made, the writes below fail and report it.
    std::filesystem::create_directories(out, ec);
    if (!write_file(out / "mod_binary.bin", c.binary) || !write_file(out / "mod_syms.bin", syms)) {
        return fail(fmt::format("Could not write to {}", out.string()));
    }
    return 0;
}

}  // namespace elf2syms
