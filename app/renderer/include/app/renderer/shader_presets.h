#pragma once
// The settings menu's view of post-processing presets, over the renderer's flat entry points. Every call holds
// one lock while it touches the running renderer, so menus may call while the renderer starts or stops.
#include <functional>
#include <string>
#include <vector>

namespace qvc::renderer {

struct ShaderPreset {
    std::string id;
    std::string name;
    std::string license;
    bool builtin = false;
};

// The running renderer's flat handle, or null; set by the renderer context.
void set_postfx_handle(void* handle);
// The preset stored in the game-specific graphics settings, used while no renderer runs.
void set_saved_preset_source(std::function<std::string()> source);

bool shaders_supported();
bool shaders_ready();
std::vector<ShaderPreset> list_shader_presets();
// "off" and "none" mean no preset. `error` may be null.
bool set_shader_preset(const std::string& id, std::string* error);
std::string active_shader_preset();
std::string shader_folder();
std::string shader_notices();

}  // namespace qvc::renderer
