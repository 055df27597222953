// The in-memory description of one body of MIPS code: sections, functions, relocations, the code image and,
// for a code mod, everything that links it to the game and to other mods by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Vantic {

// Section indices that name a kind of symbol instead of a section of the context.
constexpr uint16_t event_section_index = 0xFFFC;
constexpr uint16_t import_section_index = 0xFFFD;
constexpr uint16_t absolute_section_index = 0xFFFE;
// Indices from here up are reserved for such kinds: a relocation naming one has no section to resolve a call in.
constexpr uint16_t first_pseudo_section_index = 0xFFDC;

// The ELF relocation types the translator acts on (MIPS numbering).
constexpr uint8_t reloc_mips_26 = 4;
constexpr uint8_t reloc_mips_hi16 = 5;
constexpr uint8_t reloc_mips_lo16 = 6;

struct Reloc {
    uint32_t address = 0;
    uint32_t target_section_offset = 0;
    uint32_t symbol_index = 0;
    uint16_t target_section = 0;
    uint8_t type = 0;
    bool reference_symbol = false;
};

struct Section {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Reloc> relocs;
    std::string name;
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<uint32_t> got_ram_addr;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    // Each word holds the four bytes exactly as stored in the code image (big-endian).
    std::vector<uint32_t> words;
    std::string name;
    uint16_t section_index = 0;
    bool stubbed = false;
    // Text passed to the output before an instruction index; -1 means the function's entry.
    std::unordered_map<int32_t, std::string> text_hooks;
};

struct ReferenceSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

struct ImportSymbol : ReferenceSymbol {
    size_t dependency_index = 0;
};

struct EventSymbol : ReferenceSymbol {};

struct SymbolReference {
    uint16_t section_index = 0;
    size_t symbol_index = 0;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
};

struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0;
};

struct FunctionHook {
    uint32_t func_index = 0;
    uint32_t original_section_vrom = 0;
    uint32_t original_vram = 0;
    uint32_t flags = 0;
};

struct Callback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

class Context {
public:
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolReference> reference_symbols_by_name;
    bool all_reference_sections_relocatable = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_index_remap;
    std::vector<uint8_t> rom;
    bool skip_addend_check = true;
    bool use_lookup_for_all_function_calls = false;
    // Calls through relocations into other sections name no symbol of this context (game code translated again).
    bool unchecked_reference_symbols = false;
    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<size_t> exported_funcs;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    bool trace_mode = false;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context(Context&& other) noexcept { *this = std::move(other); }
    // Takes over every container (the source's are left empty); the flags are copied.
    Context& operator=(Context&& other) noexcept;

    bool add_dependency(const std::string& name);
    void add_import_symbol(const std::string& name, size_t dependency_index);
    bool add_dependency_event(const std::string& name, size_t dependency_index, size_t& index_out);
    bool add_callback(size_t dependency_event_index, size_t function_index);
    void add_event_symbol(const std::string& name);
};

}  // namespace N64Vantic
