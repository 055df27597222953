// The mod menu's side of the configuration screen: filling it with the active mod's options and storing each
// change through the mod system at once.
#include "game/mods/mod_config_facade.h"
#include "mod_menu_internal.h"
#include "ui/core/ui_state.h"
#include "ui/menus/config_sub_menu.h"
#include "ui/menus/mod_config_change.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

using vantic::config::ConfigOption;
using vantic::config::ConfigOptionType;
using vantic::config::ConfigValue;
using vantic::mods::texture_pack_option_form;
using vantic::mods::TexturePackOptionForm;

// The position of a name is the index stored for that choice, so the order must be kept. Details
// that are not an enum give an empty list.
std::vector<std::string> choice_names(const ConfigOption& option) {
    std::vector<std::string> names;
    if (const auto* choices = std::get_if<vantic::config::ConfigOptionEnum>(&option.details)) {
        for (const auto& choice : choices->options) names.push_back(choice.name);
    }
    return names;
}

}  // namespace

// Fills the configuration screen from the active mod's schema, then swaps it in for the mod menu.
// The filling runs with the screen's own context open in place of the settings context, which is
// opened again before the two are hidden and shown.
void ModMenu::mod_configure_requested() {
    if (active_mod_index < 0 || config_sub_menu == nullptr) return;
    // A copy rather than a reference, so the id and name used below do not depend on mod_details
    // staying unchanged.
    const vantic::mods::ModDetails mod = mod_details[static_cast<size_t>(active_mod_index)];
    ContextId settings = try_close_current_context();
    ContextId sub = get_config_sub_menu_context_id();
    sub.open();
    config_sub_menu->clear_options();
    for (const ConfigOption& option : vantic::mods::get_mod_config_schema(mod.mod_id).options) {
        ConfigValue value = vantic::mods::get_mod_config_value(mod.mod_id, option.id);
        // An option whose value is monostate gets no widget. When the special handler returns true
        // it has already added one, and going on would add a second for the same option.
        if (std::holds_alternative<std::monostate>(value) || handle_special_config_options(option, value)) continue;
        const auto* number = std::get_if<vantic::config::ConfigOptionNumber>(&option.details);
        // A widget is added where the declared type and the held value agree, so each std::get
        // below finds its alternative and cannot throw. An option where the two differ is left out
        // of the screen.
        if (option.type == ConfigOptionType::String && std::holds_alternative<std::string>(value)) {
            config_sub_menu->add_text_option(
                option.id, option.name, option.description, std::get<std::string>(value),
                [this](const std::string& id, const std::string& v) { mod_string_option_changed(id, v); });
        } else if (option.type == ConfigOptionType::Number && number && std::holds_alternative<double>(value)) {
            config_sub_menu->add_slider_option(
                option.id, option.name, option.description, std::get<double>(value), number->min, number->max,
                number->step, number->percent,
                [this](const std::string& id, double v) { mod_number_option_changed(id, v); });
        } else if (option.type == ConfigOptionType::Enum && std::holds_alternative<uint32_t>(value)) {
            config_sub_menu->add_radio_option(
                option.id, option.name, option.description, std::get<uint32_t>(value), choice_names(option),
                [this](const std::string& id, uint32_t v) { mod_enum_option_changed(id, v); });
        }
    }
    config_sub_menu->enter(mod.display_name);
    sub.close();
    if (!settings.is_null()) settings.open();
    hide_context(mod_menu_context());
    show_context(sub);
}

// Returns true just when it has added the radio for a texture pack switch itself. A malformed pack
// option brings up a message and returns false, so the caller still lists it as an ordinary option
// if its type and value allow.
bool ModMenu::handle_special_config_options(const ConfigOption& option, const ConfigValue& value) {
    TexturePackOptionForm form = texture_pack_option_form(option);
    if (form == TexturePackOptionForm::NotEnum || form == TexturePackOptionForm::WrongChoiceCount) {
        message_box(texture_pack_option_message(form).c_str());
        return false;
    }
    const uint32_t* index = std::get_if<uint32_t>(&value);
    if (form != TexturePackOptionForm::Switch || index == nullptr) return false;
    config_sub_menu->add_radio_option(option.id, option.name, option.description, *index, choice_names(option),
                                      [this](const std::string& id, uint32_t v) {
                                          // The choice is stored before the texture pack is
                                          // switched; an ordinary enum option stops after the
                                          // storing.
                                          mod_enum_option_changed(id, v);
                                          mod_hd_textures_enabled_changed(v);
                                      });
    return true;
}

// The mod id is looked up when the change arrives and is not kept in the callback, so the change
// goes to whichever mod is active at that moment. With none active it is dropped.
void ModMenu::mod_enum_option_changed(const std::string& option_id, uint32_t value) {
    if (active_mod_index < 0) return;
    store_mod_option_change(mod_details[static_cast<size_t>(active_mod_index)].mod_id, option_id, value);
}

void ModMenu::mod_number_option_changed(const std::string& option_id, double value) {
    if (active_mod_index < 0) return;
    store_mod_option_change(mod_details[static_cast<size_t>(active_mod_index)].mod_id, option_id, value);
}

void ModMenu::mod_string_option_changed(const std::string& option_id, const std::string& value) {
    if (active_mod_index < 0) return;
    store_mod_option_change(mod_details[static_cast<size_t>(active_mod_index)].mod_id, option_id, value);
}

void ModMenu::mod_hd_textures_enabled_changed(uint32_t value) {
    if (active_mod_index < 0) return;
    // The stored choice index serves as the switch: 0 turns the pack off, 1 turns it on.
    switch_texture_pack(mod_details[static_cast<size_t>(active_mod_index)].mod_id, value != 0);
}

}  // namespace vanticui
