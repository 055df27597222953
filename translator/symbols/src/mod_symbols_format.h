// Byte layout of the version-1 symbol file; every integer is a little-endian u32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace N64Vantic::symfile {

constexpr char good_magic[8] = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'};
constexpr uint32_t version_1 = 1;

// Magic and version word; the ten-word header after them brings body_start to 12 + 40 = 52, where
// the string data begins.
constexpr size_t file_header_size = 12;
constexpr size_t symbols_header_size = 40;
constexpr size_t body_start = file_header_size + symbols_header_size;

constexpr size_t section_record_size = 28;
constexpr size_t function_record_size = 8;
constexpr size_t reloc_record_size = 16;
constexpr size_t dependency_record_size = 12;
constexpr size_t import_record_size = 12;
constexpr size_t dependency_event_record_size = 12;
constexpr size_t replacement_record_size = 16;
constexpr size_t export_record_size = 12;
constexpr size_t callback_record_size = 8;
constexpr size_t event_record_size = 8;
constexpr size_t hook_record_size = 16;

// Reserved values of a relocation's last word. They have own_section_bit set too, so a reader has
// to test for them before it tests the bit.
constexpr uint32_t event_target = 0xFFFFFFFD;
constexpr uint32_t import_target = 0xFFFFFFFE;
// Set in the same word when the target is a section of this file, whose index is in the low 16
// bits: section 3 is 0x80000003.
constexpr uint32_t own_section_bit = 0x80000000;

struct SymbolsHeader {
    uint32_t num_sections;
    uint32_t num_dependencies;
    uint32_t num_imports;
    uint32_t num_dependency_events;
    uint32_t num_replacements;
    uint32_t num_exports;
    uint32_t num_callbacks;
    uint32_t num_events;
    uint32_t num_hooks;
    uint32_t string_data_size;
};

}  // namespace N64Vantic::symfile
