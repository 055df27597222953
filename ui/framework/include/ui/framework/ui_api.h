// The UI functions exported to mods by name, the image functions among them, and the drain that runs the mods'
// queued element callbacks on a guest thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/core/ui_types.h"
#include "vantic_abi.h"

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
// The exports themselves, in registration order; mods reach them by name through the tables above.
void vanticui_create_context(uint8_t* rdram, vantic_context* ctx);
void vanticui_open_context(uint8_t* rdram, vantic_context* ctx);
void vanticui_close_context(uint8_t* rdram, vantic_context* ctx);
void vanticui_context_root(uint8_t* rdram, vantic_context* ctx);
void vanticui_show_context(uint8_t* rdram, vantic_context* ctx);
void vanticui_hide_context(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_context_captures_input(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_context_captures_mouse(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_style(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_element(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_button(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_label(uint8_t* rdram, vantic_context* ctx);
// Made like the other creators but not registered: mods cannot reach it by name.
void vanticui_create_span(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_textinput(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_passwordinput(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_labelradio(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_slider(uint8_t* rdram, vantic_context* ctx);
void vanticui_destroy_element(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_text(uint8_t* rdram, vantic_context* ctx);
void vanticui_get_input_value_u32(uint8_t* rdram, vantic_context* ctx);
void vanticui_get_input_value_float(uint8_t* rdram, vantic_context* ctx);
void vanticui_get_input_text(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_input_value_u32(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_input_value_float(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_input_text(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_nav_auto(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_nav_none(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_nav(uint8_t* rdram, vantic_context* ctx);
void vanticui_register_callback(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_texture_rgba32(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_texture_image_bytes(uint8_t* rdram, vantic_context* ctx);
void vanticui_destroy_texture(uint8_t* rdram, vantic_context* ctx);
void vanticui_create_imageview(uint8_t* rdram, vantic_context* ctx);
void vanticui_set_imageview_texture(uint8_t* rdram, vantic_context* ctx);
// Takes every queued element callback and calls its mod function with the record on the guest stack; called from
// guest code with no UI context open on the thread.
void vantic_run_ui_callbacks(uint8_t* rdram, vantic_context* ctx);
}
