/*
 * Moves the general settings between a JSON document and the setters and getters that hold them.
 * Loading goes through the setters, so their range clamps and change notices apply to file values
 * too, and saving writes back what the getters then hold.
 */
#include "game/settings/settings_files.h"
#include "game/settings/settings_json.h"
#include "game/settings/user_settings.h"

namespace qvc {

// An empty object puts the whole group back to the defaults given here; load_config relies on that
// when no file can be read.
void set_general_settings_from_json(const nlohmann::json& document) {
    vantic::set_background_input_mode(
        from_or_default(document, "background_input_mode", vantic::BackgroundInputMode::On));
    vantic::set_rumble_strength(from_or_default<int32_t>(document, "rumble_strength", 25));
    vantic::set_gyro_sensitivity(from_or_default<int32_t>(document, "gyro_sensitivity", 0));
    vantic::set_mouse_sensitivity(from_or_default<int32_t>(document, "mouse_sensitivity", 0));
    vantic::set_joystick_deadzone(from_or_default<int32_t>(document, "joystick_deadzone", 5));
    set_debug_mode_enabled(from_or_default(document, "debug_mode", false));
}

bool save_general_config(const std::filesystem::path& path) {
    nlohmann::json document = nlohmann::json::object();
    document["background_input_mode"] = vantic::get_background_input_mode();
    document["rumble_strength"] = vantic::get_rumble_strength();
    document["gyro_sensitivity"] = vantic::get_gyro_sensitivity();
    document["mouse_sensitivity"] = vantic::get_mouse_sensitivity();
    document["joystick_deadzone"] = vantic::get_joystick_deadzone();
    document["debug_mode"] = get_debug_mode_enabled();
    return save_json_with_backups(path, document);
}

}  // namespace qvc
