/*
 * Turns the TOML configuration and the TOML symbol text into the data the translator works on.
 * load_static_config fills a StaticConfig; build_static_context combines that with the symbol text
 * and the cartridge image into a Context and a list of function indices. Sections and functions
 * are read first while relocations wait in a pending list, because a target may lie in a section
 * that comes later in the text. Failures return false with the reason in error, and the output
 * arguments may be partly filled by then.
 */
#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>

#include "translator/tool/static_translator.h"

namespace N64Vantic {

namespace {

// A missing key counts as success and leaves out as it was, which makes these lists optional.
// Names are appended, so those read before a bad entry remain in out.
bool read_strings(const toml::table& table, const char* key, std::vector<std::string>& out, std::string& error) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    const toml::array* array = node->as_array();
    if (array == nullptr) {
        error = fmt::format("\"{}\" must be a list of names", key);
        return false;
    }
    for (const toml::node& item : *array) {
        auto value = item.value<std::string>();
        if (!value) {
            error = fmt::format("\"{}\" must be a list of names", key);
            return false;
        }
        out.push_back(*value);
    }
    return true;
}

// Reads through int64_t so that addresses such as 0x80000400, too large for a signed 32-bit
// integer, can be range-checked before the cast. A missing value and one out of range both give
// nullopt.
std::optional<uint32_t> read_u32(const toml::table& table, const char* key) {
    auto value = table[key].value<int64_t>();
    if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
    return uint32_t(*value);
}

// Accepts a number from 0 to 255, passed on as it is, or one of the four names below. An unknown
// name gives nullopt, which the caller reports as an error.
std::optional<uint8_t> reloc_type(const toml::node* node) {
    if (node == nullptr) return std::nullopt;
    if (auto number = node->value<int64_t>()) {
        if (*number >= 0 && *number < 256) return uint8_t(*number);
        return std::nullopt;
    }
    static const std::pair<const char*, uint8_t> names[] = {
        {"R_MIPS_32", 2}, {"R_MIPS_26", 4}, {"R_MIPS_HI16", 5}, {"R_MIPS_LO16", 6}};
    if (auto text = node->value<std::string>()) {
        for (auto [name, type] : names) {
            if (*text == name) return type;
        }
    }
    return std::nullopt;
}

// Names that translated functions must not take: C keywords, and C library functions that translated code, its
// header or the compiler itself call (a translated "memset" would replace the host's).
bool reserved_name(const std::string& name) {
    static const std::set<std::string> reserved = {
        "auto",    "break",      "case",      "char",     "const", "continue", "default", "do",     "double",
        "else",    "enum",       "extern",    "float",    "for",   "goto",     "if",      "inline", "int",
        "long",    "register",   "restrict",  "return",   "short", "signed",   "sizeof",  "static", "struct",
        "switch",  "typedef",    "union",     "unsigned", "void",  "volatile", "while",   "main",   "memcpy",
        "memmove", "memset",     "memcmp",    "abort",    "exit",  "sqrt",     "sqrtf",   "fabs",   "fabsf",
        "ceil",    "ceilf",      "floor",     "floorf",   "trunc", "truncf",   "round",   "roundf", "rint",
        "rintf",   "fegetround", "fesetround"};
    return reserved.contains(name);
}

// Names become C identifiers; anything else is replaced so the output always compiles and links.
std::string c_identifier(const std::string& name, uint32_t vram) {
    // A nameless function is named after its address: 0x80001234 gives func_80001234.
    if (name.empty()) return fmt::format("func_{:08X}", vram);
    std::string out = name;
    for (char& c : out) {
        // The cast matters for non-ASCII bytes: isalnum is undefined for negative values, which a
        // signed char can hold.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
    }
    if (std::isdigit(static_cast<unsigned char>(out[0]))) out = "_" + out;
    // A translated "memset" becomes "memset_mips" and so leaves the host's function alone.
    if (reserved_name(out)) out += "_mips";
    return out;
}

}  // namespace

// The three paths are required. The other settings are optional, and when absent they keep
// whatever out already holds, normally the defaults of StaticConfig.
bool load_static_config(const std::filesystem::path& file, StaticConfig& out, std::string& error) {
    toml::table table;
    try {
        table = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        error = fmt::format("Could not read the configuration {}: {}", file.string(), e.description());
        return false;
    }
    const std::filesystem::path base = file.parent_path();
    // Sets error itself, so the caller only has to return false. With the configuration at
    // conf/game.toml, "syms.toml" resolves to conf/syms.toml, while an absolute path is kept.
    auto path_of = [&](const char* key, std::filesystem::path& to) {
        auto value = table[key].value<std::string>();
        if (!value) {
            error = fmt::format("The configuration {} has no \"{}\"", file.string(), key);
            return false;
        }
        std::filesystem::path p(*value);
        to = p.is_absolute() ? p : base / p;
        return true;
    };
    if (!path_of("symbols_file_path", out.symbols_file_path) || !path_of("rom_file_path", out.rom_file_path) ||
        !path_of("output_func_path", out.output_func_path)) {
        return false;
    }
    if (auto n = table["functions_per_output_file"].value<int64_t>()) {
        // The test comes before the cast because a negative number turned into size_t would be a
        // huge count.
        if (*n < 1) {
            error = "\"functions_per_output_file\" must be at least 1";
            return false;
        }
        out.functions_per_output_file = size_t(*n);
    }
    if (auto n = table["worker_threads"].value<int64_t>()) {
        // Out-of-range values are clamped and not refused: -3 becomes 0, which means one per
        // hardware thread, and 1000 becomes 256.
        out.worker_threads = unsigned(std::clamp<int64_t>(*n, 0, 256));
    }
    if (!read_strings(table, "stubs", out.stubs, error) ||
        !read_strings(table, "library_functions", out.library_functions, error)) {
        return false;
    }
    // Without a renames table the pointer is null and the step is skipped.
    if (const toml::table* renames = table["renames"].as_table()) {
        for (const auto& [key, value] : *renames) {
            auto to = value.value<std::string>();
            if (!to) {
                error = "\"renames\" must map names to names";
                return false;
            }
            out.renames[std::string(key.str())] = *to;
        }
    }
    return true;
}

// out is started afresh, but translate is only appended to, so callers should pass it empty. The
// indices put there refer to out.functions.
bool build_static_context(const std::string& symbols_toml, std::vector<uint8_t> rom, const StaticConfig& config,
                          Context& out, std::vector<size_t>& translate, std::string& error) {
    toml::table table;
    try {
        table = toml::parse(symbols_toml);
    } catch (const toml::parse_error& e) {
        error = fmt::format("Could not read the symbol file: {}", e.description());
        return false;
    }
    const toml::array* sections = table["section"].as_array();
    if (sections == nullptr) {
        error = "The symbol file has no [[section]]";
        return false;
    }
    out = Context{};
    // The image has to be in place before the loop, since the bounds checks and the copying of
    // instruction words read it from out.rom.
    out.rom = std::move(rom);
    const std::set<std::string> stubs(config.stubs.begin(), config.stubs.end());
    const std::set<std::string> library(config.library_functions.begin(), config.library_functions.end());
    // Shared by all sections, because the C names end up in one global namespace.
    std::set<std::string> used_names;
    struct PendingReloc {
        uint32_t vram, target;
        uint8_t type;
    };
    // Indexed like the sections, so each relocation stays with the section that listed it.
    std::vector<std::vector<PendingReloc>> pending(sections->size());

    for (size_t si = 0; si < sections->size(); si++) {
        const toml::table* st = (*sections)[si].as_table();
        if (st == nullptr) {
            error = fmt::format("Section {} is not a table", si);
            return false;
        }
        Section section;
        section.name = (*st)["name"].value_or(fmt::format("section_{}", si));
        auto rom_addr = read_u32(*st, "rom"), vram = read_u32(*st, "vram"), size = read_u32(*st, "size");
        if (!rom_addr || !vram || !size) {
            error = fmt::format("Section {} needs \"rom\", \"vram\" and \"size\" as 32-bit numbers", section.name);
            return false;
        }
        section.rom_addr = *rom_addr;
        section.ram_addr = *vram;
        section.size = *size;
        section.relocatable = (*st)["relocatable"].value_or(false);
        // The sums are made in 64 bits: 0xFFFFF000 + 0x2000 gives 0x100001000 and is refused,
        // where 32 bits would wrap to 0x1000. A section ending exactly at 0x100000000 is accepted.
        if (uint64_t(section.rom_addr) + section.size > out.rom.size() ||
            uint64_t(section.ram_addr) + section.size > 0x100000000ull) {
            error = fmt::format("Section {} at ROM 0x{:08X} with size 0x{:X} lies outside the image or address space",
                                section.name, section.rom_addr, section.size);
            return false;
        }
        // Both lists grow by one per section, and a section that fails ends the function, so si
        // stays a valid index into each.
        out.sections.push_back(section);
        out.section_functions.emplace_back();

        if (const toml::array* funcs = (*st)["functions"].as_array()) {
            for (const toml::node& node : *funcs) {
                const toml::table* ft = node.as_table();
                // An entry that is not a table leaves ft null and ends in the same error as one
                // with missing numbers.
                auto fvram = ft ? read_u32(*ft, "vram") : std::nullopt;
                auto fsize = ft ? read_u32(*ft, "size") : std::nullopt;
                std::string name = ft ? (*ft)["name"].value_or(std::string{}) : std::string{};
                if (!fvram || !fsize) {
                    error = fmt::format("A function of section {} needs \"vram\" and \"size\"", section.name);
                    return false;
                }
                // This check also guards the memcpy below: the section lies inside the image, so a
                // function inside the section does too. The multiple-of-4 size lets the words hold
                // exactly the bytes copied.
                if (*fvram < section.ram_addr ||
                    uint64_t(*fvram) + *fsize > uint64_t(section.ram_addr) + section.size || *fvram % 4 != 0 ||
                    *fsize % 4 != 0) {
                    error = fmt::format("Function {} at 0x{:08X} (size 0x{:X}) does not lie aligned inside section {}",
                                        name, *fvram, *fsize, section.name);
                    return false;
                }
                Function func;
                func.vram = *fvram;
                // For a section at ROM 0x1000 and RAM 0x80000400, a function at 0x80000500 starts
                // at ROM 0x1100.
                func.rom = section.rom_addr + (*fvram - section.ram_addr);
                func.section_index = uint16_t(si);
                func.words.resize(*fsize / 4);
                // Bytes are copied in the image's order, without swapping. An empty function skips
                // the call, as the data pointer of an empty vector may be null and memcpy must not
                // be given one.
                if (*fsize != 0) std::memcpy(func.words.data(), out.rom.data() + func.rom, *fsize);
                // Library and stub lists are matched against the name in the symbol file, so both
                // lookups must stay ahead of the rename.
                const bool is_library = library.contains(name);
                func.stubbed = stubs.contains(name);
                if (auto it = config.renames.find(name); it != config.renames.end()) name = it->second;
                std::string c_name =
                    is_library ? c_identifier(name, func.vram) + "_vantic" : c_identifier(name, func.vram);
                // A repeated name gets its address added: a second "update" at 0x80001000 becomes
                // update_80001000. Library names are exempt, since functions sharing one are meant
                // to reach the same host entry point.
                if (!is_library && used_names.contains(c_name)) c_name = fmt::format("{}_{:08X}", c_name, func.vram);
                used_names.insert(c_name);
                func.name = c_name;
                size_t index = out.functions.size();
                out.functions.push_back(std::move(func));
                // func has been moved from by now, so the address is read from the stored element.
                out.functions_by_vram[out.functions[index].vram].push_back(index);
                out.section_functions[si].push_back(index);
                // Library functions are still recorded in the context and only left out of this
                // list. Stubbed functions stay in it, marked by their flag.
                if (!is_library) translate.push_back(index);
            }
        }
        if (const toml::array* relocs = (*st)["relocs"].as_array()) {
            for (const toml::node& node : *relocs) {
                const toml::table* rt = node.as_table();
                auto rvram = rt ? read_u32(*rt, "vram") : std::nullopt;
                auto target = rt ? read_u32(*rt, "target_vram") : std::nullopt;
                auto type = rt ? reloc_type(rt->get("type")) : std::nullopt;
                if (!rvram || !target || !type) {
                    error = fmt::format("A relocation of section {} needs \"type\", \"vram\" and \"target_vram\"",
                                        section.name);
                    return false;
                }
                pending[si].push_back({*rvram, *target, *type});
            }
        }
    }

    // Relocation targets are given by address; the section holding it (the relocation's own first) names it.
    for (size_t si = 0; si < pending.size(); si++) {
        auto& relocs = out.sections[si].relocs;
        for (const PendingReloc& p : pending[si]) {
            auto contains = [&](const Section& s) {
                // The range is half-open, so an address right at a section's end belongs to the
                // next one. The 64-bit sum keeps this true for a section that reaches the top of
                // the address space.
                return p.target >= s.ram_addr && uint64_t(p.target) < uint64_t(s.ram_addr) + s.size;
            };
            // Sections may overlap in RAM, as nothing above forbids it; after the relocation's own
            // section, the lowest index wins. The value sections.size() means not found and stops
            // the search once replaced.
            size_t target = contains(out.sections[si]) ? si : out.sections.size();
            for (size_t k = 0; k < out.sections.size() && target == out.sections.size(); k++) {
                if (contains(out.sections[k])) target = k;
            }
            Reloc r;
            r.address = p.vram;
            r.type = p.type;
            if (target == out.sections.size()) {
                // A target in no section keeps its full address in the offset field.
                r.target_section = absolute_section_index;
                r.target_section_offset = p.target;
            } else {
                r.target_section = uint16_t(target);
                // Target 0x80000410 in a section at 0x80000400 is stored as offset 0x10.
                r.target_section_offset = p.target - out.sections[target].ram_addr;
            }
            relocs.push_back(r);
        }
        // Ordered by address whatever the order in the symbol text; the stable sort keeps entries
        // for the same address in the order they were listed.
        std::stable_sort(relocs.begin(), relocs.end(),
                         [](const Reloc& a, const Reloc& b) { return a.address < b.address; });
    }
    return true;
}

}  // namespace N64Vantic
