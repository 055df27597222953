/*
 * Fills the lists of presets, shaders and borders that the graphics tab offers, and carries out a
 * choice made from them. The ids and labels, and for shaders the licenses, are parallel vectors,
 * so each entry must be added to all of its vectors. Shaders and borders come from the graphics
 * services, with fallback entries when a service is unset. Preset and border choices change only
 * the working copies, while write_shader also changes the live settings and may save them.
 */
#include <algorithm>
#include <array>

#include "graphics_internal.h"

namespace vanticui {
namespace {

const std::array<std::pair<const char*, const char*>, 4> short_names = {{
    {"bricks", "Bricks"},
    {"stage", "Stage"},
    {"planks", "Planks"},
    {"characters", "Characters"},
}};

// Null means the id has no short name, and the border list then keeps the label it was given.
const char* short_name(const std::string& id) {
    for (const auto& [sid, label] : short_names) {
        if (id == sid) {
            return label;
        }
    }
    return nullptr;
}

// A preset named Foo with license MIT that is not built in becomes "Foo  [MIT]  (shaders folder)".
// An empty id, as None has, never gets the folder note.
std::string shader_label(const ShaderPresetEntry& entry) {
    std::string label = entry.name;
    if (!entry.license.empty()) {
        label += "  [" + entry.license + "]";
    }
    if (!entry.id.empty() && !entry.built_in) {
        label += "  (shaders folder)";
    }
    return label;
}

std::vector<ShaderPresetEntry> shader_presets() {
    const GraphicsServices& s = graphics_services();
    if (s.list_shader_presets) {
        return s.list_shader_presets();
    }
    return {ShaderPresetEntry{"", "None", "", true}};
}

}  // namespace

void dirty_shader_vars() {
    for (const char* name :
         {"shader_ids", "shader_labels", "shader", "shader_error", "shader_license", "shader_folder"}) {
        graphics_dirty(name);
    }
}

void refresh_preset_list() {
    GraphicsTab& tab = graphics_tab();
    tab.preset_ids.clear();
    tab.preset_labels.clear();
    for (const qvc::GraphicsPreset& preset : qvc::get_graphics_presets()) {
        tab.preset_ids.push_back(preset.id);
        tab.preset_labels.push_back(preset.label);
    }
    // Stands for options that match no preset; write_preset applies nothing for it.
    tab.preset_ids.push_back("custom");
    tab.preset_labels.push_back("Custom");
}

void refresh_shader_list(bool dirty) {
    GraphicsTab& tab = graphics_tab();
    tab.shader_ids.clear();
    tab.shader_labels.clear();
    tab.shader_licenses.clear();
    for (const ShaderPresetEntry& entry : shader_presets()) {
        tab.shader_ids.push_back(entry.id);
        tab.shader_labels.push_back(shader_label(entry));
        tab.shader_licenses.push_back(entry.license);
    }
    std::string active = active_shader();
    // The active shader gets an entry even when the scan did not find it, so the select can still
    // show it. The empty license keeps the three vectors equally long.
    if (std::find(tab.shader_ids.begin(), tab.shader_ids.end(), active) == tab.shader_ids.end()) {
        tab.shader_ids.push_back(active);
        tab.shader_labels.push_back(active + " (not found)");
        tab.shader_licenses.emplace_back();
    }
    if (dirty) {
        dirty_shader_vars();
    }
}

void refresh_border_list() {
    GraphicsTab& tab = graphics_tab();
    const GraphicsServices& s = graphics_services();
    tab.border_ids = {"off"};
    tab.border_labels = {"Off"};
    std::vector<std::pair<std::string, std::string>> styles;
    if (s.border_styles) {
        styles = s.border_styles();
    }
    if (styles.empty()) {
        for (const auto& [id, label] : short_names) {
            styles.emplace_back(id, label);
        }
    }
    for (const auto& [id, label] : styles) {
        const char* brief = short_name(id);
        tab.border_ids.push_back(id);
        tab.border_labels.push_back(brief ? brief : label);
    }
    std::string preferred = s.border_default_style ? s.border_default_style() : std::string();
    // Index 1 exists because "off" takes index 0 and the fallback above ensures at least one
    // style.
    tab.border_default_id = preferred.empty() ? tab.border_ids[1] : preferred;
}

void write_border_style(const std::string& value) {
    GraphicsTab& tab = graphics_tab();
    std::string& widescreen = tab.new_extra_options.widescreen;
    // Compares against the style that default stands for. If that is stage, writing stage returns
    // early and default stays stored instead of being replaced by a fixed id.
    const std::string& current = widescreen == "default" ? tab.border_default_id : widescreen;
    if (value == current) {
        return;
    }
    widescreen = value;
    qvc::resolve_extra_options(tab.new_options, tab.new_extra_options);
    dirty_qvc_graphics();
}

void write_preset(const std::string& value) {
    GraphicsTab& tab = graphics_tab();
    if (value != "custom") {
        qvc::apply_preset(value, tab.new_options, tab.new_extra_options);
    }
    // Marked dirty for custom too, so the select goes back to the preset detected from the
    // options.
    dirty_qvc_graphics();
}

void write_shader(const std::string& value) {
    GraphicsTab& tab = graphics_tab();
    const GraphicsServices& s = graphics_services();
    if (value == active_shader()) {
        return;
    }
    // A change that arrives without focus is refused, and marking shader dirty makes the select
    // read the active one again.
    if (!tab.shader_select_has_focus) {
        graphics_dirty("shader");
        return;
    }
    // When shaders are not ready, the choice is stored without a load attempt and without saving.
    // When they are, a failed load reports its error and leaves the stored shader unchanged.
    bool ready = s.shaders_ready && s.shaders_ready();
    if (ready) {
        std::string error;
        if (!s.set_shader_preset || !s.set_shader_preset(value, error)) {
            tab.shader_error = "Could not load this shader: " + error;
            dirty_shader_vars();
            return;
        }
        tab.shader_error.clear();
    }
    // Only the shader is changed in the live settings, so other pending edits in the working copy
    // are not applied with it. The working copy takes the same value, which keeps the two in step
    // on the shader.
    qvc::ExtraGraphicsConfig live = live_extra();
    live.shader = value;
    store_live_extra(live);
    tab.new_extra_options.shader = value;
    if (ready && s.save_config) {
        s.save_config();
    }
    dirty_shader_vars();
}

}  // namespace vanticui
