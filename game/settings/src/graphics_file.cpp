/*
 * Loads, saves and resets the graphics settings, which are two records in one document: the
 * renderer's members at the top level and the game's extras under "qvc". Loading and resetting
 * both resolve the extras into the renderer record before either one is stored.
 */
#include "console/os/renderer.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/settings_files.h"
#include "game/settings/settings_json.h"

namespace qvc {

bool load_graphics_config(const std::filesystem::path& path) {
    nlohmann::json document;
    if (!read_json_with_backups(path, document)) {
        return false;
    }
    palimon::renderer::GraphicsConfig graphics;
    from_json(document, graphics);
    ExtraGraphicsConfig extra;
    if (document.is_object() && document.contains("qvc")) {
        from_json(document.at("qvc"), extra);
    }
    // Must run before detect_preset, which compares ar_option: with borders on, a stored Expand
    // first becomes Original and can match a preset again.
    resolve_extra_options(graphics, extra);
    // A stored preset id is never trusted: it is whatever the settings match.
    extra.preset = detect_preset(graphics, extra);
    set_extra_graphics_config(extra);
    palimon::renderer::set_graphics_config(graphics);
    return true;
}

bool save_graphics_config(const std::filesystem::path& path) {
    nlohmann::json document = palimon::renderer::get_graphics_config();
    document["qvc"] = get_extra_graphics_config();
    return save_json_with_backups(path, document);
}

void reset_graphics_options() {
    palimon::renderer::GraphicsConfig graphics;
    ExtraGraphicsConfig extra;
    apply_preset("vantic", graphics, extra);
    set_extra_graphics_config(extra);
    palimon::renderer::set_graphics_config(graphics);
}

}  // namespace qvc
