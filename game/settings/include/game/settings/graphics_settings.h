#pragma once
// The game-specific graphics settings, the built-in presets, how those settings fold into the renderer's
// configuration, and the window size they ask for.
#include <SDL2/SDL_video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/contracts/renderer_seam.h"

namespace qvc {

enum class FramerateMode : int32_t { Fps60, Fps90, Fps120, Fps144, Fps238, Uncapped, Custom, VSync };
enum class ResolutionMode : int32_t { Native, Native2x, Res720p, Res1080p, Res1440p, Res2160p, Window };

struct ExtraGraphicsConfig {
    std::string preset = "vantic";
    FramerateMode framerate = FramerateMode::Fps60;
    int32_t framerate_custom = 60;
    ResolutionMode resolution = ResolutionMode::Window;
    std::string shader;
    // Empty or "off": no borders; "default": the manifest's default style; otherwise a style id.
    std::string widescreen = "default";
    bool widescreen_shaders_on_borders = false;
    bool frame_interpolation = true;

    bool operator==(const ExtraGraphicsConfig&) const = default;
};

struct GraphicsPreset {
    std::string id;
    std::string label;
    palimon::renderer::AspectRatio ar_option;
    ResolutionMode resolution;
    FramerateMode framerate;
    bool borders;
};

// The border and frame-interpolation glue, refreshed after every store of the live settings. Installed at
// start-up; null members are skipped.
struct GraphicsRefreshHooks {
    void (*widescreen_refresh)() = nullptr;
    void (*hifps_refresh)() = nullptr;
};
void set_graphics_refresh_hooks(const GraphicsRefreshHooks& hooks);

ExtraGraphicsConfig get_extra_graphics_config();
// Stores the live record, then refreshes the borders and the frame interpolation with the lock released.
void set_extra_graphics_config(const ExtraGraphicsConfig& config);

bool borders_enabled(const ExtraGraphicsConfig& config);
const std::vector<GraphicsPreset>& get_graphics_presets();
// False, and both records unchanged, when no preset has that id.
bool apply_preset(const std::string& id, palimon::renderer::GraphicsConfig& graphics, ExtraGraphicsConfig& extra);
// The id of the first preset the settings match, or "custom".
std::string detect_preset(const palimon::renderer::GraphicsConfig& graphics, const ExtraGraphicsConfig& extra);
void resolve_extra_options(palimon::renderer::GraphicsConfig& graphics, const ExtraGraphicsConfig& extra);

// The window size of a fixed resolution mode; 0 by 0 and false for the other modes.
bool get_requested_window_size(const ExtraGraphicsConfig& config, int& width, int& height);
// Scales the target down (single precision, fractions cut) so it fits a usable area with positive sides.
void fit_window_size(int& width, int& height, int usable_width, int usable_height);
// Resizes and centres the window for the requested resolution or the side borders; nothing in full screen.
void apply_window_size_request(SDL_Window* window);

}  // namespace qvc
