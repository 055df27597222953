/*
 * Resolves console addresses to host functions as code sections are loaded and unloaded. The
 * registration calls store the section, overlay and patch tables; init_overlays then builds the
 * sorted copy and the lookup maps, and has to run before anything is loaded. Loading a section
 * enters its functions in `func_map` at their current addresses and records where the section
 * sits; unloading reverses both. get_function serves indirect calls from that map, while the other
 * lookups search the tables by section and offset, whether or not the section is loaded.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/platform/log.h"
#include "console/os/error_handling.h"
#include "console/runtime/overlays.h"
#include "runtime_internal.h"

// Current RAM address of each section, by the section's own `index` field. Points into
// `section_address_table`; null until init_overlays and again after reset_sections.
std::int32_t* section_addresses = nullptr;

namespace vantic::overlays {
namespace {

overlay_section_table_data_t sections_info{};
// The values in its table are used as positions in the sorted `code_sections`, so they must follow
// ROM order.
overlays_by_index_t overlays_info{};
// A sorted host copy of the module's table: the module's own may be read-only.
std::vector<SectionTableEntry> code_sections;
std::vector<std::int32_t> section_address_table;
// Holds positions in `code_sections`, not the sections' `index` fields.
std::vector<LoadedSection> loaded_sections;
// Keyed by the unsigned 32-bit console address of a function's first instruction.
std::unordered_map<std::uint32_t, vantic_func_t> func_map;
// From ROM address to position in the sorted `code_sections`.
std::unordered_map<std::uint32_t, std::uint16_t> code_sections_by_rom;

std::vector<std::uint8_t> patch_data;
// Belongs to the caller of register_patches and must outlive its use here; only the patch bytes
// are copied.
const SectionTableEntry* patch_code_sections = nullptr;
std::size_t num_patch_code_sections = 0;
std::unordered_map<std::uint32_t, std::uint16_t> patch_code_sections_by_rom;
std::unordered_map<std::uint32_t, vantic_func_t> manual_patch_symbols_by_vram;

// Enters each function at load address plus offset: with `ram` 0x80100000 and offset 0x40, the key
// is 0x80100040. A function already mapped there is replaced.
void load_overlay(std::size_t index, std::int32_t ram) {
    const SectionTableEntry& section = code_sections[index];
    for (std::uint64_t i = 0; i < section.num_funcs; i++) {
        func_map[static_cast<std::uint32_t>(ram) + section.funcs[i].offset] = section.funcs[i].func;
    }
    loaded_sections.push_back({ram, index});
    // Two numberings meet here: `index` is the position in the sorted table, `section.index` the
    // slot that the address table uses.
    section_addresses[section.index] = ram;
}

// Takes the section's functions out of the map and returns the iterator after the erased record,
// so that a caller can go on looping.
std::vector<LoadedSection>::iterator unload_loaded(std::vector<LoadedSection>::iterator loaded) {
    const SectionTableEntry& section = code_sections[loaded->section_table_index];
    for (std::uint64_t i = 0; i < section.num_funcs; i++) {
        func_map.erase(static_cast<std::uint32_t>(loaded->loaded_ram_addr) + section.funcs[i].offset);
    }
    // An unloaded section reports its link address again, as it did after init_overlays.
    section_addresses[section.index] = static_cast<std::int32_t>(section.ram_addr);
    return loaded_sections.erase(loaded);
}

void unload_section(std::size_t index) {
    auto loaded = std::find_if(loaded_sections.begin(), loaded_sections.end(),
                               [&](const LoadedSection& s) { return s.section_table_index == index; });
    if (loaded != loaded_sections.end()) {
        unload_loaded(loaded);
    }
}

// Matches only the exact start of a function; an offset inside one gives null.
const FuncEntry* find_in_section(const SectionTableEntry& section, std::uint32_t offset) {
    if (offset >= section.size) {
        return nullptr;
    }
    for (std::uint64_t i = 0; i < section.num_funcs; i++) {
        if (section.funcs[i].offset == offset) {
            return &section.funcs[i];
        }
    }
    return nullptr;
}

}  // namespace

// Stores the descriptors without reading the tables, which must still be there when init_overlays
// copies the sections.
void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays) {
    sections_info = sections;
    overlays_info = overlays;
}

void register_patches(const char* bytes, std::size_t size, SectionTableEntry* sections, std::size_t num_sections) {
    patch_data.assign(bytes, bytes + size);
    patch_code_sections = sections;
    num_patch_code_sections = num_sections;
    for (std::size_t i = 0; i < num_sections; i++) {
        // emplace keeps the first section if two share a ROM address.
        patch_code_sections_by_rom.emplace(sections[i].rom_addr, static_cast<std::uint16_t>(i));
    }
}

void init_overlays() {
    func_map.clear();
    loaded_sections.clear();
    code_sections_by_rom.clear();
    section_address_table.assign(sections_info.total_num_sections, 0);
    // Taken after the assign, which may move the vector's storage.
    section_addresses = section_address_table.data();
    code_sections.assign(sections_info.code_sections, sections_info.code_sections + sections_info.num_code_sections);
    // load_overlays searches this order by bisection, and the positions recorded below are valid
    // only once it is final.
    std::sort(code_sections.begin(), code_sections.end(),
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    // Base sections get their link address here but no entries in `func_map`; those come when they
    // are loaded.
    for (std::size_t i = 0; i < code_sections.size(); i++) {
        section_addresses[code_sections[i].index] = static_cast<std::int32_t>(code_sections[i].ram_addr);
        code_sections_by_rom[code_sections[i].rom_addr] = static_cast<std::uint16_t>(i);
    }
    // Patch functions, in contrast, are callable at their link addresses from the start, without a
    // load call.
    for (std::size_t s = 0; s < num_patch_code_sections; s++) {
        const SectionTableEntry& section = patch_code_sections[s];
        for (std::uint64_t i = 0; i < section.num_funcs; i++) {
            func_map[section.ram_addr + section.funcs[i].offset] = section.funcs[i].func;
        }
    }
}

void read_patch_data(std::uint8_t* rdram, std::int32_t patch_data_address) {
    for (std::size_t i = 0; i < patch_data.size(); i++) {
        // Sign-extended to the 64-bit form of a console address: 0x80800000 becomes
        // 0xFFFFFFFF80800000.
        gpr address = static_cast<gpr>(static_cast<std::int64_t>(patch_data_address));
        MEM_BU(static_cast<std::int64_t>(i), address) = patch_data[i];
    }
}

void register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    // The list ends at the first entry with a null function.
    for (const ManualPatchSymbol* symbol = symbols; symbol->func != nullptr; symbol++) {
        // emplace refuses an address that is already taken, here or by an earlier call, and this
        // is treated as fatal.
        if (!manual_patch_symbols_by_vram.emplace(symbol->address, symbol->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", symbol->address);
            std::fflush(stdout);
            palimon::error_handling::message_box("Duplicate manual patch symbol address (syms.ld)!");
            palimon::error_handling::quick_exit(__FILE__, 323, "register_manual_patch_symbols", 1);
        }
    }
}

// A 16 MiB range with an exclusive end: 0x8FFFFFFF is the last address in it.
bool is_manual_patch_symbol(std::uint32_t address) { return address >= 0x8F000000u && address < 0x90000000u; }

// Leaves no record in `loaded_sections`, so unloading a RAM range does not look for this entry.
void add_loaded_function(std::int32_t address, vantic_func_t func) {
    func_map[static_cast<std::uint32_t>(address)] = func;
}

vantic_func_t get_func_by_section_index_function_offset(std::uint16_t section, std::uint32_t offset) {
    if (section < code_sections.size()) {
        if (const FuncEntry* entry = find_in_section(code_sections[section], offset)) {
            return entry->func;
        }
    }
    // Section number 0xFFFE stands for the manual patch symbols, and `offset` is then a full
    // address: 0xFFFE with 0x8F000010 looks up 0x8F000010 itself.
    if (section == 0xFFFE && is_manual_patch_symbol(offset)) {
        auto found = manual_patch_symbols_by_vram.find(offset);
        return found == manual_patch_symbols_by_vram.end() ? nullptr : found->second;
    }
    return nullptr;
}

// Searches the base sections only; manual patch symbols are not found here. `out` is left alone on
// failure.
bool get_func_entry_by_section_index_function_offset(std::uint16_t section, std::uint32_t offset, FuncEntry& out) {
    if (section >= code_sections.size()) {
        return false;
    }
    const FuncEntry* entry = find_in_section(code_sections[section], offset);
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}

vantic_func_t get_func_by_section_rom_function_vram(std::uint32_t rom, std::uint32_t address) {
    auto found = code_sections_by_rom.find(rom);
    if (found == code_sections_by_rom.end()) {
        return nullptr;
    }
    // `address` is a link address, wherever the section is loaded now: linked at 0x80100000,
    // address 0x80100040 gives offset 0x40. An address below the section wraps to a large offset,
    // which the size check turns away.
    return get_func_by_section_index_function_offset(found->second, address - code_sections[found->second].ram_addr);
}

const std::unordered_map<std::uint32_t, std::uint16_t>& get_vrom_to_section_map() { return code_sections_by_rom; }

// The index must be a valid position, such as a value from get_vrom_to_section_map.
std::uint32_t get_section_ram_addr(std::uint16_t section) { return code_sections[section].ram_addr; }

std::span<const RelocEntry> get_section_relocs(std::uint16_t section) {
    if (section >= code_sections.size() || code_sections[section].relocs == nullptr) {
        return {};
    }
    return {code_sections[section].relocs, code_sections[section].num_relocs};
}

const std::unordered_map<std::uint32_t, std::uint16_t>& get_patch_vrom_to_section_map() {
    return patch_code_sections_by_rom;
}

std::uint32_t get_patch_section_ram_addr(std::uint16_t section) {
    // 0xFFFFFFFF marks a section number that does not exist.
    return section < num_patch_code_sections ? patch_code_sections[section].ram_addr : 0xFFFFFFFFu;
}

std::uint32_t get_patch_section_rom_addr(std::uint16_t section) {
    return section < num_patch_code_sections ? patch_code_sections[section].rom_addr : 0xFFFFFFFFu;
}

const FuncEntry* get_patch_function_entry(std::uint16_t section, std::uint64_t index) {
    if (section >= num_patch_code_sections || index >= patch_code_sections[section].num_funcs) {
        return nullptr;
    }
    return &patch_code_sections[section].funcs[index];
}

bool get_patch_func_entry_by_section_index_function_offset(std::uint16_t section, std::uint32_t offset,
                                                           FuncEntry& out) {
    if (section >= num_patch_code_sections) {
        return false;
    }
    const FuncEntry* entry = find_in_section(patch_code_sections[section], offset);
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}

std::span<const RelocEntry> get_patch_section_relocs(std::uint16_t section) {
    if (section >= num_patch_code_sections || patch_code_sections[section].relocs == nullptr) {
        return {};
    }
    return {patch_code_sections[section].relocs, patch_code_sections[section].num_relocs};
}

std::span<const std::uint8_t> get_patch_binary() { return patch_data; }

// Finds the host functions that appear in both the patch and the base tables, and gives the patch
// section and function index of each.
std::unordered_map<vantic_func_t, BasePatchedFunction> get_base_patched_funcs() {
    std::unordered_map<vantic_func_t, BasePatchedFunction> patch_funcs;
    for (std::size_t s = 0; s < num_patch_code_sections; s++) {
        for (std::uint64_t i = 0; i < patch_code_sections[s].num_funcs; i++) {
            // If a function is listed more than once, its first place wins.
            patch_funcs.emplace(patch_code_sections[s].funcs[i].func,
                                BasePatchedFunction{static_cast<std::uint16_t>(s), i});
        }
    }
    std::unordered_map<vantic_func_t, BasePatchedFunction> result;
    for (const SectionTableEntry& section : code_sections) {
        for (std::uint64_t i = 0; i < section.num_funcs; i++) {
            auto found = patch_funcs.find(section.funcs[i].func);
            if (found != patch_funcs.end()) {
                result.emplace(found->first, found->second);
            }
        }
    }
    return result;
}

// Back to the state before registration: the tables must be registered and init_overlays run again
// before any load.
void reset_sections() {
    sections_info = {};
    overlays_info = {};
    code_sections.clear();
    section_address_table.clear();
    section_addresses = nullptr;
    loaded_sections.clear();
    func_map.clear();
    code_sections_by_rom.clear();
    patch_data.clear();
    patch_code_sections = nullptr;
    num_patch_code_sections = 0;
    patch_code_sections_by_rom.clear();
    manual_patch_symbols_by_vram.clear();
}

}  // namespace vantic::overlays

using namespace vantic::overlays;

// Loads the sections that lie wholly in the ROM range, each at the same distance from `ram_addr`
// as from `rom`: with rom 0x1000 and ram 0x80100000, a section at ROM 0x1200 lands at 0x80100200.
extern "C" void load_overlays(std::uint32_t rom, std::int32_t ram_addr, std::uint32_t size) {
    // Computed in 64 bits, so a range that reaches the top of the 32-bit space does not wrap.
    const std::uint64_t end = std::uint64_t{rom} + size;
    // The first section that starts at or after `rom`; one that begins earlier is skipped even if
    // it reaches into the range.
    auto first = std::lower_bound(code_sections.begin(), code_sections.end(), rom,
                                  [](const SectionTableEntry& s, std::uint32_t value) { return s.rom_addr < value; });
    // Stops at the first section that runs past the end.
    for (auto it = first; it != code_sections.end() && std::uint64_t{it->rom_addr} + it->size <= end; ++it) {
        load_overlay(static_cast<std::size_t>(it - code_sections.begin()),
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(ram_addr) + (it->rom_addr - rom)));
    }
}

extern "C" void load_overlay_by_id(std::uint32_t id, std::uint32_t ram_addr) {
    std::size_t index = overlays_info.table[id];
    const SectionTableEntry& section = code_sections[index];
    // An address other than the link address means the section is loaded elsewhere. Its functions
    // are removed there first, so the old addresses stop resolving.
    if (static_cast<std::uint32_t>(section_addresses[section.index]) != section.ram_addr) {
        unload_section(index);
    }
    load_overlay(index, static_cast<std::int32_t>(ram_addr));
}

extern "C" void unload_overlay_by_id(std::uint32_t id) { unload_section(overlays_info.table[id]); }

// Unloads the sections wholly inside the range and keeps those outside. For 0x80100000 with size
// 0x1000, a section at 0x80100800 of size 0x400 goes; one at 0x80100C00 of size 0x800 sticks out
// and ends the program.
extern "C" void unload_overlays(std::int32_t ram_addr, std::uint32_t size) {
    const std::uint64_t begin = static_cast<std::uint32_t>(ram_addr);
    const std::uint64_t end = begin + size;
    for (auto it = loaded_sections.begin(); it != loaded_sections.end();) {
        const SectionTableEntry& section = code_sections[it->section_table_index];
        const std::uint64_t start = static_cast<std::uint32_t>(it->loaded_ram_addr);
        const std::uint64_t stop = start + section.size;
        if (start >= begin && stop <= end) {
            // Already the next record, so the increment at the bottom is skipped.
            it = unload_loaded(it);
            continue;
        }
        // Both ends are exclusive: a section that starts just where the range stops does not
        // overlap it.
        if (start < end && stop > begin) {
            std::printf(
                "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n  unloaded_ram: "
                "0x%08X unloaded_size : 0x%08X\n",
                section.rom_addr, section.size, static_cast<std::uint32_t>(it->loaded_ram_addr),
                static_cast<std::uint32_t>(ram_addr), size);
            std::fflush(stdout);
            std::exit(1);
        }
        ++it;
    }
}

// Needs the exact start address of a function that is mapped now. A miss ends the program with
// status 1 instead of returning null.
extern "C" vantic_func_t get_function(std::int32_t address) {
    auto found = func_map.find(static_cast<std::uint32_t>(address));
    if (found == func_map.end()) {
        platform::log::print(platform::log::Area::Untagged, "Failed to find function at 0x%08X",
                             static_cast<std::uint32_t>(address));
        std::exit(1);
    }
    return found->second;
}
