// The UI functions exported to mods by name, the image functions among them, and the drain that runs the mods'
// queued element callbacks on a guest thread.
#pragma once

#include <cstdint>
#include <vector>

#include "vantic_abi.h"
#include "vanticui/ui_types.h"

namespace vanticui {

struct UiExport {
    const char* name;
    vantic_func_t function;
};

// Registers the 98 element and context functions, then the five image functions, with the runtime's exports.
void register_ui_exports();
void register_ui_image_exports();
// The 103 exports in registration order (the runtime's registry keeps none), the drain last but not included.
const std::vector<UiExport>& ui_export_table();
const std::vector<UiExport>& ui_image_export_table();

// The 16-byte guest record of an element event; false (type written, the next two words zero) for events that
// reach no mod.
struct VanticuiEventData {
    uint32_t type;
    uint32_t words[3];
};
bool convert_event(const Event& event, VanticuiEventData& data);

}  // namespace vanticui

extern "C" {
// Takes every queued element callback and calls its mod function with the record on the guest stack; called from
// guest code with no UI context open on the thread.
void vantic_run_ui_callbacks(uint8_t* rdram, vantic_context* ctx);
}
