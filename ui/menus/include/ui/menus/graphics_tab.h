// The graphics tab: working copies of the renderer's and the game's graphics settings, edited by the document and
// pushed to the live settings only when applied, and the lists its selects show.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/contracts/renderer_seam.h"
#include "game/settings/graphics_settings.h"

namespace qrml {
class Context;
}

namespace vanticui {

struct ShaderPresetEntry {
    std::string id;
    std::string name;
    std::string license;
    bool built_in = false;
};

// The renderer and border glue and the live settings. Null members answer as when no renderer has started: no
// API name, no antialiasing, only the "None" shader, the four built-in border styles.
struct GraphicsServices {
    std::function<std::string()> active_api_name;
    std::function<int()> max_msaa;
    std::function<bool()> sample_positions_supported;
    std::function<std::vector<ShaderPresetEntry>()> list_shader_presets;
    std::function<std::string()> active_shader_preset;
    std::function<bool()> shaders_ready;
    std::function<bool()> shaders_supported;
    std::function<bool(const std::string& id, std::string& error)> set_shader_preset;
    std::function<std::string()> shader_folder;
    std::function<std::string()> shader_notices;
    std::function<std::vector<std::pair<std::string, std::string>>()> border_styles;
    std::function<std::string()> border_default_style;
    std::function<unsigned()> display_refresh_rate;
    // Live settings; the defaults are the OS layer's and the settings' own.
    std::function<palimon::renderer::GraphicsConfig()> get_graphics_config;
    std::function<void(const palimon::renderer::GraphicsConfig&)> set_graphics_config;
    std::function<qvc::ExtraGraphicsConfig()> get_extra_config;
    std::function<void(const qvc::ExtraGraphicsConfig&)> set_extra_config;
    std::function<void()> apply_window_size;
    std::function<void()> save_config;
};

struct GraphicsTab {
    palimon::renderer::GraphicsConfig new_options;
    qvc::ExtraGraphicsConfig new_extra_options;
    bool msaa2x_supported = false;
    bool msaa4x_supported = false;
    bool msaa8x_supported = false;
    bool sample_positions_supported = false;
    std::vector<std::string> preset_ids, preset_labels;
    std::vector<std::string> shader_ids, shader_labels, shader_licenses;
    std::string shader_error;
    std::vector<std::string> border_ids, border_labels;
    std::string border_default_id = "bricks";
    bool show_shader_notices = false;
    bool shader_select_has_focus = false;
};

void set_graphics_services(GraphicsServices services);
GraphicsTab& graphics_tab();
void reset_graphics_tab();

bool make_graphics_bindings(qrml::Context& context);

// Refused values never reach the renderer: the manual rate is kept in 20..1000 and downsampling in 1, 2 or 4.
int clamp_manual_refresh_rate(int rate);
int clamp_downsampling(int factor);

std::string ds_info(const palimon::renderer::GraphicsConfig& options);
// The antialiasing choice the tab shows ticked: the stored one when the device offers it, else the nearest offered
// lower one. Only showing: the stored value stays until the player picks a choice and applies it.
palimon::renderer::Antialiasing shown_antialiasing(palimon::renderer::Antialiasing stored, const GraphicsTab& tab);
std::string gfx_help_apply(bool controller, const std::string& slot0, const std::string& slot1);
std::string escape_notices(const std::string& text);
std::string shader_license(const GraphicsTab& tab, const std::string& active);

bool graphics_options_changed();
void apply_graphics_config();
void discard_graphics_changes();
void refresh_shader_list(bool dirty);
void refresh_border_list();
void refresh_preset_list();

// Document writes, also used by the tests.
void write_border_style(const std::string& value);
void write_shader(const std::string& value);
void write_preset(const std::string& value);

// Other threads: the gfx thread once the renderer runs, the main thread on F11 or Alt+Enter. Both take the UI lock.
void update_supported_options();
void toggle_fullscreen();

}  // namespace vanticui
