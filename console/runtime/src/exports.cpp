/*
 * Maps names to base functions, extended functions and event indices. Registration uses emplace,
 * so the first entry under a name stays and later ones are ignored; an unknown name yields a null
 * pointer or 0xFFFFFFFF. The tables have no lock, so registering must not overlap with lookups on
 * other threads.
 */
#include <map>

#include "console/runtime/overlays.h"
#include "runtime_internal.h"

namespace vantic::overlays {
namespace {

std::unordered_map<std::string, vantic_func_t> base_exports;
std::unordered_map<std::string, ext_func_t> ext_base_exports;
std::unordered_map<std::string, std::uint32_t> base_events;

}  // namespace

void register_base_export(const std::string& name, vantic_func_t func) { base_exports.emplace(name, func); }

void register_ext_base_export(const std::string& name, ext_func_t func) { ext_base_exports.emplace(name, func); }

vantic_func_t get_base_export(const std::string& name) {
    auto found = base_exports.find(name);
    return found == base_exports.end() ? nullptr : found->second;
}

ext_func_t get_ext_base_export(const std::string& name) {
    auto found = ext_base_exports.find(name);
    return found == ext_base_exports.end() ? nullptr : found->second;
}

// An index is the name's position in the null-terminated list: {"a", "b", nullptr} gives a 0 and b
// 1. Counting restarts at 0 on every call.
void register_base_events(const char* const* event_names) {
    std::uint32_t index = 0;
    for (const char* const* name = event_names; *name != nullptr; name++, index++) {
        base_events.emplace(*name, index);
    }
}

std::uint32_t get_base_event_index(const std::string& event_name) {
    auto found = base_events.find(event_name);
    return found == base_events.end() ? 0xFFFFFFFFu : found->second;
}

std::size_t num_base_events() { return base_events.size(); }

// An export carries only an address, so each patch section is tried until one has a function at
// that offset. The patch sections must therefore be registered first; an address that matches none
// is skipped.
void register_base_exports(const FunctionExport* exports) {
    for (const FunctionExport* entry = exports; entry->name != nullptr; entry++) {
        for (const auto& [rom, section] : get_patch_vrom_to_section_map()) {
            FuncEntry func{};
            std::uint32_t offset = entry->address - get_patch_section_ram_addr(section);
            if (get_patch_func_entry_by_section_index_function_offset(section, offset, func)) {
                register_base_export(entry->name, func.func);
                break;
            }
        }
    }
}

void reset_overlays() {
    reset_sections();
    base_exports.clear();
    ext_base_exports.clear();
    base_events.clear();
}

}  // namespace vantic::overlays
