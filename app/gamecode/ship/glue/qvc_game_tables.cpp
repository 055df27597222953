// The code-section tables the module hands the host. The host may reorder the table it receives, so the module
// hands over a copy in writable storage of its own, whatever the translator made constant.
#include "qvc_game_host.h"

extern "C" {
// Written by the static translator beside the translated functions.
extern vantic_section_entry vantic_section_table[];
extern const uint64_t vantic_num_code_sections;
extern const uint64_t vantic_num_sections;
extern uint32_t vantic_overlays_by_index[];
extern const uint64_t vantic_num_overlays;
extern const vantic_function_address vantic_function_table[];
extern const uint64_t vantic_num_functions;

// Translated code reads each section's load address here.
int32_t* section_addresses;
}

namespace {

constexpr uint64_t kMaxSections = 4096;
vantic_section_entry section_copy[kMaxSections];
uint32_t overlays_copy[kMaxSections];
int32_t section_address_storage[kMaxSections];

}  // namespace

extern "C" int qvc_fill_section_exports(qvc_module_exports* exports) {
    if (vantic_num_sections > kMaxSections || vantic_num_code_sections > vantic_num_sections ||
        vantic_num_overlays > kMaxSections) {
        return 0;
    }
    for (uint64_t i = 0; i < vantic_num_sections; ++i) {
        section_copy[i] = vantic_section_table[i];
        section_address_storage[i] = static_cast<int32_t>(vantic_section_table[i].ram_addr);
    }
    for (uint64_t i = 0; i < vantic_num_overlays; ++i) {
        overlays_copy[i] = vantic_overlays_by_index[i];
    }
    section_addresses = section_address_storage;
    exports->code_sections = section_copy;
    exports->num_code_sections = vantic_num_code_sections;
    exports->total_num_sections = vantic_num_sections;
    exports->overlays_by_index = overlays_copy;
    exports->num_overlays = vantic_num_overlays;
    return 1;
}

extern "C" vantic_func_t qvc_find_function(uint32_t vram) {
    // The translator lists functions by ascending address.
    uint64_t low = 0;
    uint64_t high = vantic_num_functions;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (vantic_function_table[mid].vram < vram) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < vantic_num_functions && vantic_function_table[low].vram == vram) {
        return vantic_function_table[low].func;
    }
    return nullptr;
}
