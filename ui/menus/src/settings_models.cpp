/*
 * Binds settings to the data models behind the general, sound and debug options and the navigation
 * hints. Each make_ function creates its model, attaches getters and setters that go straight to
 * the stored settings, and keeps the model's handle in menu_models. Through those handles,
 * settings_dirty and config_menu_set_cont_or_kb mark variables dirty when something changes
 * outside the menu, so that they are read again. Until a model has been made, such marks have no
 * effect.
 */
#include "ui/menus/settings_models.h"

#include <algorithm>

#include "game/input/bindings.h"
#include "game/settings/user_settings.h"
#include "ui/engine/context.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/nav_help.h"
#include "ui/menus/option_binding.h"

namespace vanticui {
namespace {

using Args = std::vector<qrml::Variant>;

// Joins the texts of binding slots 0 and 1 with no separator between them.
std::string controller_bindings(vantic::GameInput input) {
    std::string text;
    for (int slot : {0, 1}) {
        text += vantic::get_input_binding(input, slot, vantic::InputDevice::Controller).to_string();
    }
    return text;
}

NavHelp current_nav_help() {
    bool cont = cont_active();
    // The binding text is looked up for a controller only, as nav_help ignores both strings for a
    // keyboard.
    return nav_help(cont, cont ? controller_bindings(vantic::GameInput::ACCEPT_MENU) : std::string(),
                    cont ? controller_bindings(vantic::GameInput::TOGGLE_MENU) : std::string());
}

// Clamps to the 32-bit range only: 500 is passed to the setter as it is, and 3000000000 as
// 2147483647.
void bind_int(qrml::DataModelConstructor& model, const char* name, int32_t (*get)(), void (*set)(int32_t)) {
    model.bind_func(
        name, [get](qrml::Variant& out) { out = qrml::Variant(int(get())); },
        [set](const qrml::Variant& in) {
            set(static_cast<int32_t>(std::clamp<int64_t>(in.to_int(), INT32_MIN, INT32_MAX)));
        });
}

void settings_dirty(qvc::SettingsModel model, const char* variable) {
    MenuModels& m = menu_models();
    // Any model other than General and Sound is taken as Debug, so a new SettingsModel value needs
    // its own case here.
    qrml::DataModelHandle& handle = model == qvc::SettingsModel::General ? m.general
                                    : model == qvc::SettingsModel::Sound ? m.sound
                                                                         : m.debug;
    if (!handle) {
        return;
    }
    // A null name marks the whole model.
    if (variable) {
        handle.dirty_variable(variable);
    } else {
        handle.dirty_all_variables();
    }
}

}  // namespace

bool row_event_counts(int index, const qrml::Event& event) {
    // Mouseout bubbles, so leaving a label inside a row also reaches the row's handler, with the
    // label as target. Such an event with index -1 is dropped, or the row would lose its focus
    // while the pointer may still be on it; a real row index such as 3 always counts.
    return !(index == -1 && event.type() == "mouseout" && event.current_element() != event.target_element());
}

void bind_config_list_events(qrml::DataModelConstructor& model) {
    model.bind_event_callback("set_cur_config_index",
                              [](qrml::DataModelHandle handle, qrml::Event& event, const Args& args) {
                                  int index = args.empty() ? -1 : static_cast<int>(args[0].to_int());
                                  if (!row_event_counts(index, event)) {
                                      return;
                                  }
                                  focused_config_option_index() = index;
                                  handle.dirty_variable("cur_config_index");
                              });
    // Bound by address to one static int, so the general, sound and debug models share the index,
    // while the event above marks it dirty only in its own model.
    model.bind("cur_config_index", &focused_config_option_index());
}

bool make_nav_help_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("nav_help_model");
    if (!model) {
        return false;
    }
    model.bind_func("nav_help__navigate", [](qrml::Variant& out) { out = qrml::Variant(current_nav_help().navigate); });
    model.bind_func("nav_help__accept", [](qrml::Variant& out) { out = qrml::Variant(current_nav_help().accept); });
    model.bind_func("nav_help__exit", [](qrml::Variant& out) { out = qrml::Variant(current_nav_help().exit); });
    model.bind_func("nav_help__tabs", [](qrml::Variant& out) { out = qrml::Variant(current_nav_help().tabs); });
    model.bind_func("nav_help__tabs_visible",
                    [](qrml::Variant& out) { out = qrml::Variant(current_nav_help().tabs_visible); });
    menu_models().nav_help = model.get_model_handle();
    return true;
}

bool make_general_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("general_model");
    if (!model) {
        return false;
    }
    bind_config_list_events(model);
    bind_int(model, "rumble_strength", vantic::get_rumble_strength, vantic::set_rumble_strength);
    bind_int(model, "gyro_sensitivity", vantic::get_gyro_sensitivity, vantic::set_gyro_sensitivity);
    bind_int(model, "mouse_sensitivity", vantic::get_mouse_sensitivity, vantic::set_mouse_sensitivity);
    bind_int(model, "joystick_deadzone", vantic::get_joystick_deadzone, vantic::set_joystick_deadzone);
    model.bind_func(
        "background_input_mode", [](qrml::Variant& out) { get_option(vantic::get_background_input_mode(), out); },
        [](const qrml::Variant& in) {
            // set_option edits a variable in place, so the current mode is copied out, changed and
            // written back.
            vantic::BackgroundInputMode mode = vantic::get_background_input_mode();
            set_option(mode, in);
            vantic::set_background_input_mode(mode);
            // Marks variables of the graphics model, not of this one.
            mark_option_dependents();
        });
    menu_models().general = model.get_model_handle();
    return true;
}

bool make_sound_options_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("sound_options_model");
    if (!model) {
        return false;
    }
    menu_models().sound = model.get_model_handle();
    bind_config_list_events(model);
    bind_int(model, "main_volume", qvc::get_main_volume, qvc::set_main_volume);
    return true;
}

bool make_debug_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("debug_model");
    if (!model) {
        return false;
    }
    bind_config_list_events(model);
    model.bind_func(
        "debug_enabled", [](qrml::Variant& out) { out = qrml::Variant(qvc::get_debug_mode_enabled()); },
        [](const qrml::Variant& in) { qvc::set_debug_mode_enabled(in.to_bool()); });
    menu_models().debug = model.get_model_handle();
    return true;
}

void install_settings_dirty_hook() { qvc::set_model_dirty_hook(settings_dirty); }

}  // namespace vanticui

namespace vantic {

void config_menu_set_cont_or_kb(bool cont) {
    bool& active = vanticui::cont_active();
    // Repeated reports of the same device stop here, so the hints are marked dirty only on a real
    // switch.
    if (cont == active) {
        return;
    }
    active = cont;
    vanticui::MenuModels& m = vanticui::menu_models();
    for (const char* name :
         {"nav_help__navigate", "nav_help__accept", "nav_help__exit", "nav_help__tabs", "nav_help__tabs_visible"}) {
        vanticui::mark_dirty(m.nav_help, name);
    }
    // This hint sits in the graphics model, so it is marked separately from the others.
    vanticui::mark_dirty(m.graphics, "gfx_help__apply");
}

}  // namespace vantic
