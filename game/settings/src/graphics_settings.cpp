/*
 * Turns the player's choices of preset, frame rate, resolution and borders into renderer options
 * and a window size. The extras live in one record behind a mutex, and storing it calls the
 * refresh hooks. apply_preset writes a table row into both records and resolves them, while
 * detect_preset goes the other way and finds the row that the records match. The window size is a
 * separate step, which reads the live record and the renderer's window mode.
 */
#include "game/settings/graphics_settings.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>

#include "console/os/renderer.h"

namespace qvc {
namespace {

using palimon::renderer::AspectRatio;
using palimon::renderer::RefreshRate;
using palimon::renderer::Resolution;

// Guards extra_config, which is copied in and out whole, so a reader can't see half of an update.
std::mutex extra_mutex;
ExtraGraphicsConfig extra_config;
GraphicsRefreshHooks refresh_hooks;

}  // namespace

void set_graphics_refresh_hooks(const GraphicsRefreshHooks& hooks) { refresh_hooks = hooks; }

ExtraGraphicsConfig get_extra_graphics_config() {
    std::lock_guard lock(extra_mutex);
    return extra_config;
}

void set_extra_graphics_config(const ExtraGraphicsConfig& config) {
    {
        std::lock_guard lock(extra_mutex);
        extra_config = config;
    }
    // The glue reads the record again, so the lock must be free here.
    if (refresh_hooks.widescreen_refresh) refresh_hooks.widescreen_refresh();
    if (refresh_hooks.hifps_refresh) refresh_hooks.hifps_refresh();
}

// An empty style and "off" both mean no borders; any other text counts as a style, whether or not
// such a style exists.
bool borders_enabled(const ExtraGraphicsConfig& config) {
    return !config.widescreen.empty() && config.widescreen != "off";
}

// Built once on the first call, so the reference stays valid for the life of the program.
// detect_preset returns the first match, so two rows with the same aspect ratio, resolution, frame
// rate and border flag would make the later one undetectable.
const std::vector<GraphicsPreset>& get_graphics_presets() {
    static const std::vector<GraphicsPreset> presets = {
        {"vanilla", "Vanilla (4:3, native res, 60 fps)", AspectRatio::Original, ResolutionMode::Native,
         FramerateMode::Fps60, false},
        {"vantic", "Vantic (16:9 borders, 60 fps)", AspectRatio::Original, ResolutionMode::Window, FramerateMode::Fps60,
         true},
        {"vantic_1080p_60", "Vantic 1080p 60", AspectRatio::Original, ResolutionMode::Res1080p, FramerateMode::Fps60,
         true},
        {"vantic_1080p_120", "Vantic 1080p 120", AspectRatio::Original, ResolutionMode::Res1080p, FramerateMode::Fps120,
         true},
        {"vantic_1080p_144", "Vantic 1080p 144", AspectRatio::Original, ResolutionMode::Res1080p, FramerateMode::Fps144,
         true},
        {"vantic_1440p_144", "Vantic 1440p 144", AspectRatio::Original, ResolutionMode::Res1440p, FramerateMode::Fps144,
         true},
        {"vantic_1440p_238", "Vantic 1440p 238", AspectRatio::Original, ResolutionMode::Res1440p, FramerateMode::Fps238,
         true},
        {"vantic_4k_60", "Vantic 4K 60", AspectRatio::Original, ResolutionMode::Res2160p, FramerateMode::Fps60, true},
        {"vantic_4k_120", "Vantic 4K 120", AspectRatio::Original, ResolutionMode::Res2160p, FramerateMode::Fps120,
         true},
    };
    return presets;
}

// Folds the extras into the renderer record without changing the extras. It writes only what the
// chosen modes decide, so the rest of the record, such as the msaa option, passes through. Callers
// run it before detect_preset and before storing the record.
void resolve_extra_options(palimon::renderer::GraphicsConfig& graphics, const ExtraGraphicsConfig& extra) {
    if (borders_enabled(extra)) {
        graphics.ar_option = AspectRatio::Original;
    }
    auto manual = [&graphics](int32_t rate) {
        graphics.rr_option = RefreshRate::Manual;
        graphics.rr_manual_value = rate;
    };
    switch (extra.framerate) {
        case FramerateMode::VSync:
            // The manual rate is left alone here, so an earlier value survives a switch to the
            // display's rate.
            graphics.rr_option = RefreshRate::Display;
            break;
        case FramerateMode::Fps60:
            graphics.rr_option = RefreshRate::Original;
            graphics.rr_manual_value = 60;
            break;
        case FramerateMode::Fps90:
            manual(90);
            break;
        case FramerateMode::Fps120:
            manual(120);
            break;
        case FramerateMode::Fps144:
            manual(144);
            break;
        case FramerateMode::Fps238:
            manual(238);
            break;
        case FramerateMode::Uncapped:
            manual(1000);
            break;
        case FramerateMode::Custom:
            // Limits only the resolved rate: a custom 5 runs as 20 and 5000 as 1000, while
            // framerate_custom keeps what was entered.
            manual(std::clamp(extra.framerate_custom, 20, 1000));
            break;
    }
    // The two native modes leave ds_option as the player set it; the others force it to 1. Those
    // others all resolve to Auto, so the difference between 720p and 2160p lies only in the size
    // that get_requested_window_size returns.
    switch (extra.resolution) {
        case ResolutionMode::Native:
            graphics.res_option = Resolution::Original;
            break;
        case ResolutionMode::Native2x:
            graphics.res_option = Resolution::Original2x;
            break;
        case ResolutionMode::Res720p:
        case ResolutionMode::Res1080p:
        case ResolutionMode::Res1440p:
        case ResolutionMode::Res2160p:
        case ResolutionMode::Window:
            graphics.res_option = Resolution::Auto;
            graphics.ds_option = 1;
            break;
    }
}

// Writes to both records or to neither: an unknown id returns false before the first change. Ids
// are matched exactly, including case. The shader and the custom frame rate are not part of a
// preset and stay.
bool apply_preset(const std::string& id, palimon::renderer::GraphicsConfig& graphics, ExtraGraphicsConfig& extra) {
    const auto& presets = get_graphics_presets();
    auto it = std::find_if(presets.begin(), presets.end(), [&id](const GraphicsPreset& p) { return p.id == id; });
    if (it == presets.end()) {
        return false;
    }
    graphics.ar_option = it->ar_option;
    if (it->borders) {
        // A style the player chose stays.
        if (extra.widescreen.empty() || extra.widescreen == "off") extra.widescreen = "default";
    } else {
        extra.widescreen = "off";
    }
    extra.resolution = it->resolution;
    extra.framerate = it->framerate;
    extra.preset = it->id;
    // resolve_extra_options keeps ds_option for Native, so a leftover 4 would survive the preset
    // unless it is set here.
    if (it->resolution == ResolutionMode::Native) {
        graphics.ds_option = 1;
    }
    resolve_extra_options(graphics, extra);
    return true;
}

// Ignores extra.preset and compares the settings themselves. The graphics record must already be
// resolved, or an aspect ratio that borders override would hide the match. Options outside the
// comparison, such as ds_option or the shader, don't turn a preset into "custom".
std::string detect_preset(const palimon::renderer::GraphicsConfig& graphics, const ExtraGraphicsConfig& extra) {
    for (const GraphicsPreset& preset : get_graphics_presets()) {
        // Borders are compared as on or off, so a preset still matches after the player picks
        // another border style.
        if (preset.ar_option == graphics.ar_option && preset.resolution == extra.resolution &&
            preset.framerate == extra.framerate && preset.borders == borders_enabled(extra)) {
            return preset.id;
        }
    }
    return "custom";
}

bool get_requested_window_size(const ExtraGraphicsConfig& config, int& width, int& height) {
    switch (config.resolution) {
        case ResolutionMode::Res720p:
            width = 1280, height = 720;
            return true;
        case ResolutionMode::Res1080p:
            width = 1920, height = 1080;
            return true;
        case ResolutionMode::Res1440p:
            width = 2560, height = 1440;
            return true;
        case ResolutionMode::Res2160p:
            width = 3840, height = 2160;
            return true;
        // Native, Native2x and Window ask for no fixed size; the zeros are not a size to use, and
        // the caller must check the result.
        default:
            width = 0, height = 0;
            return false;
    }
}

// Shrinks the size to fit the usable area and keeps its shape, but doesn't enlarge it, because the
// scale stops at 1. For 1920x1080 in 1920x1040 the scale is 1040/1080, which gives 1848x1040. A
// zero or negative input leaves the size as it was.
void fit_window_size(int& width, int& height, int usable_width, int usable_height) {
    if (usable_width <= 0 || usable_height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    float scale = std::min({float(usable_width) / float(width), float(usable_height) / float(height), 1.0f});
    // The conversion drops the fraction, so a side can end a pixel short of the limit: 3840x2160
    // in 2560x1400 becomes 2488x1399.
    width = int(float(width) * scale);
    height = int(float(height) * scale);
}

// Does nothing for a null window or in fullscreen. A fixed resolution sets the size outright;
// otherwise only borders cause a resize, which keeps the height and widens the window to 16:9.
void apply_window_size_request(SDL_Window* window) {
    if (!window || palimon::renderer::get_graphics_config().wm_option == palimon::renderer::WindowMode::Fullscreen) {
        return;
    }
    ExtraGraphicsConfig extra = get_extra_graphics_config();
    int width = 0, height = 0;
    if (!get_requested_window_size(extra, width, height)) {
        if (!borders_enabled(extra)) {
            return;
        }
        int current_width = 0, current_height = 0;
        SDL_GetWindowSize(window, &current_width, &current_height);
        // Already 16:9 or wider, to within a pixel.
        if (current_height <= 0 || 9 * current_width >= 16 * current_height - 9) {
            return;
        }
        height = current_height;
        // Adding 8 before dividing by 9 rounds up: a height of 960 gives 15368 / 9 = 1707, where
        // the exact width is 1706.67.
        width = (16 * current_height + 8) / 9;
    }
    int display = SDL_GetWindowDisplayIndex(window);
    // If SDL can't name the display or its usable area, the size is used unfitted.
    SDL_Rect usable{};
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        fit_window_size(width, height, usable.w, usable.h);
    }
    // The size comes first because SDL works out the centred position from the window's current
    // size.
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

}  // namespace qvc
