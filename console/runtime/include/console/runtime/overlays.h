#pragma once
// The game module's code sections: which are loaded where, and which host function runs a guest address. Also the
// registries through which mods find the runtime's functions and events by name.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "vantic_abi.h"

struct FuncEntry {
    vantic_func_t func;
    std::uint32_t offset;  // guest address = section RAM address + offset
    std::uint32_t size;
};
static_assert(sizeof(FuncEntry) == 16);

struct RelocEntry {
    std::uint32_t offset;
    std::uint32_t target_section_offset;
    std::uint16_t target_section;
    std::uint32_t type;
};
static_assert(sizeof(RelocEntry) == 16);

struct SectionTableEntry {
    std::uint32_t rom_addr;
    std::uint32_t ram_addr;  // default load address
    std::uint32_t size;
    std::uint32_t padding;
    FuncEntry* funcs;
    std::uint64_t num_funcs;
    RelocEntry* relocs;
    std::uint64_t num_relocs;
    std::uint64_t index;  // slot in section_addresses
};
static_assert(sizeof(SectionTableEntry) == 56);

struct ManualPatchSymbol {
    std::uint32_t address;
    vantic_func_t func;  // null ends a list
};

struct FunctionExport {
    const char* name;  // null ends a list
    std::uint32_t address;
};

// Current load address of each section, by section index; translated code reads it for relocatable sections.
extern "C" std::int32_t* section_addresses;

namespace vantic::overlays {

struct overlay_section_table_data_t {
    SectionTableEntry* code_sections;
    std::size_t num_code_sections;
    std::size_t total_num_sections;
};
static_assert(sizeof(overlay_section_table_data_t) == 24);

struct overlays_by_index_t {
    std::uint32_t* table;
    std::size_t len;
};
static_assert(sizeof(overlays_by_index_t) == 16);

struct LoadedSection {
    std::int32_t loaded_ram_addr;
    std::size_t section_table_index;
};

struct BasePatchedFunction {
    std::uint16_t patch_section;
    std::uint64_t patch_function;
};

using ext_func_t = void (*)(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index);

void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays);
void register_patches(const char* patch_data, std::size_t size, SectionTableEntry* code_sections,
                      std::size_t num_sections);
void init_overlays();
void read_patch_data(std::uint8_t* rdram, std::int32_t patch_data_address);
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);
bool is_manual_patch_symbol(std::uint32_t address);
void add_loaded_function(std::int32_t address, vantic_func_t func);

vantic_func_t get_func_by_section_index_function_offset(std::uint16_t section, std::uint32_t offset);
bool get_func_entry_by_section_index_function_offset(std::uint16_t section, std::uint32_t offset, FuncEntry& out);
vantic_func_t get_func_by_section_rom_function_vram(std::uint32_t rom, std::uint32_t address);
const std::unordered_map<std::uint32_t, std::uint16_t>& get_vrom_to_section_map();
std::uint32_t get_section_ram_addr(std::uint16_t section);
std::span<const RelocEntry> get_section_relocs(std::uint16_t section);

const std::unordered_map<std::uint32_t, std::uint16_t>& get_patch_vrom_to_section_map();
std::uint32_t get_patch_section_ram_addr(std::uint16_t section);
std::uint32_t get_patch_section_rom_addr(std::uint16_t section);
const FuncEntry* get_patch_function_entry(std::uint16_t section, std::uint64_t index);
bool get_patch_func_entry_by_section_index_function_offset(std::uint16_t section, std::uint32_t offset, FuncEntry& out);
std::span<const RelocEntry> get_patch_section_relocs(std::uint16_t section);
std::span<const std::uint8_t> get_patch_binary();
std::unordered_map<vantic_func_t, BasePatchedFunction> get_base_patched_funcs();

void register_base_export(const std::string& name, vantic_func_t func);
void register_ext_base_export(const std::string& name, ext_func_t func);
vantic_func_t get_base_export(const std::string& name);
ext_func_t get_ext_base_export(const std::string& name);
void register_base_events(const char* const* event_names);
std::uint32_t get_base_event_index(const std::string& event_name);
std::size_t num_base_events();
void register_base_exports(const FunctionExport* exports);

// Forgets every registration (tests).
void reset_overlays();

}  // namespace vantic::overlays

extern "C" {
void load_overlays(std::uint32_t rom, std::int32_t ram_addr, std::uint32_t size);
void load_overlay_by_id(std::uint32_t id, std::uint32_t ram_addr);
void unload_overlay_by_id(std::uint32_t id);
void unload_overlays(std::int32_t ram_addr, std::uint32_t size);
// The host function of a guest address; an unknown address ends the process.
vantic_func_t get_function(std::int32_t address);
}
