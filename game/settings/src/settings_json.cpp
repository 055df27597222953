/*
 * Converts the renderer's graphics record and the game's extra record to and from JSON.
 * nlohmann::json finds these functions by argument type, so each pair must stay in the namespace
 * of its record. Reading takes each absent member from a default-built record, so a file that
 * lacks some keys still loads. Neither direction checks ranges; that happens later, when the
 * extras are resolved.
 */
#include "game/settings/settings_json.h"

namespace palimon::renderer {

// Replaces the whole document, so a caller that adds members of its own, as save_graphics_config
// does with "qvc", must add them afterwards.
void to_json(nlohmann::json& document, const GraphicsConfig& config) {
    document = nlohmann::json::object();
    document["developer_mode"] = config.developer_mode;
    document["res_option"] = config.res_option;
    document["wm_option"] = config.wm_option;
    document["hr_option"] = config.hr_option;
    document["api_option"] = config.api_option;
    document["ar_option"] = config.ar_option;
    document["msaa_option"] = config.msaa_option;
    document["rr_option"] = config.rr_option;
    document["hpfb_option"] = config.hpfb_option;
    document["rr_manual_value"] = config.rr_manual_value;
    document["ds_option"] = config.ds_option;
}

// Every member of config is overwritten, so nothing it held before the call survives. A new option
// needs a line here and one in to_json under the same key, or it falls back to its default on the
// next start.
void from_json(const nlohmann::json& document, GraphicsConfig& config) {
    const GraphicsConfig defaults;
    config.res_option = qvc::from_or_default(document, "res_option", defaults.res_option);
    config.wm_option = qvc::from_or_default(document, "wm_option", defaults.wm_option);
    config.hr_option = qvc::from_or_default(document, "hr_option", defaults.hr_option);
    config.api_option = qvc::from_or_default(document, "api_option", defaults.api_option);
    config.ds_option = qvc::from_or_default(document, "ds_option", defaults.ds_option);
    config.ar_option = qvc::from_or_default(document, "ar_option", defaults.ar_option);
    config.msaa_option = qvc::from_or_default(document, "msaa_option", defaults.msaa_option);
    config.rr_option = qvc::from_or_default(document, "rr_option", defaults.rr_option);
    config.hpfb_option = qvc::from_or_default(document, "hpfb_option", defaults.hpfb_option);
    config.rr_manual_value = qvc::from_or_default(document, "rr_manual_value", defaults.rr_manual_value);
    config.developer_mode = qvc::from_or_default(document, "developer_mode", defaults.developer_mode);
}

}  // namespace palimon::renderer

namespace qvc {

// framerate_custom is written as the player entered it: a 5 is saved as 5, although it resolves to
// a rate of 20.
void to_json(nlohmann::json& document, const ExtraGraphicsConfig& config) {
    document = nlohmann::json::object();
    document["preset"] = config.preset;
    document["framerate"] = config.framerate;
    document["framerate_custom"] = config.framerate_custom;
    document["resolution"] = config.resolution;
    document["shader"] = config.shader;
    document["widescreen"] = config.widescreen;
    document["widescreen_shaders_on_borders"] = config.widescreen_shaders_on_borders;
    document["frame_interpolation"] = config.frame_interpolation;
}

void from_json(const nlohmann::json& document, ExtraGraphicsConfig& config) {
    const ExtraGraphicsConfig defaults;
    // Read for completeness of the record; load_graphics_config then replaces it with the preset
    // that the settings match.
    config.preset = from_or_default(document, "preset", defaults.preset);
    config.framerate = from_or_default(document, "framerate", defaults.framerate);
    config.framerate_custom = from_or_default(document, "framerate_custom", defaults.framerate_custom);
    config.resolution = from_or_default(document, "resolution", defaults.resolution);
    config.shader = from_or_default(document, "shader", defaults.shader);
    config.widescreen = from_or_default(document, "widescreen", defaults.widescreen);
    config.widescreen_shaders_on_borders =
        from_or_default(document, "widescreen_shaders_on_borders", defaults.widescreen_shaders_on_borders);
    config.frame_interpolation = from_or_default(document, "frame_interpolation", defaults.frame_interpolation);
}

}  // namespace qvc
