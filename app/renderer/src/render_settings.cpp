/*
 * Translates between the player's graphics settings and the renderer's configuration without
 * keeping any state. One group of functions serves start-up: it picks the APIs to try, drops those
 * this platform lacks, and maps the renderer's answers back. Another serves a running renderer: it
 * compares two settings, fills in the configuration and reports the resolution scale. The
 * antialiasing probe condenses the device's sample masks into the small level the menu uses.
 */
#include "app/renderer/render_settings.h"

#include <algorithm>

#include "base/platform/log.h"

namespace qvc::renderer {

using PRISMO::UserConfiguration;

const char* graphics_api_name(GraphicsApi api) {
    switch (api) {
        case GraphicsApi::D3D12:
            return "D3D12";
        case GraphicsApi::Vulkan:
            return "Vulkan";
        case GraphicsApi::Metal:
            return "Metal";
        default:
            return "Auto";
    }
}

// A named API gets no fallback; only Auto, or a value not listed here, yields two candidates.
std::vector<RendererAPI> apis_to_try(GraphicsApi requested) {
    switch (requested) {
        case GraphicsApi::D3D12:
            return {RendererAPI::D3D12};
        case GraphicsApi::Vulkan:
            return {RendererAPI::Vulkan};
        case GraphicsApi::Metal:
            return {RendererAPI::Metal};
        default:
            return {RendererAPI::Vulkan, RendererAPI::D3D12};
    }
}

// Never returns an empty list, so at least one attempt is made. Auto's {Vulkan, D3D12} shrinks to
// {Vulkan}, and {D3D12} becomes empty and is replaced by {Vulkan}.
std::vector<RendererAPI> apis_available_here(const std::vector<RendererAPI>& apis) {
    std::vector<RendererAPI> available;
    for (RendererAPI api : apis) {
        if (api != RendererAPI::D3D12) {
            available.push_back(api);
        }
    }
    if (available.empty()) {
        available.push_back(RendererAPI::Vulkan);
    }
    return available;
}

GraphicsApi map_graphics_api(RendererAPI api) {
    switch (api) {
        case RendererAPI::D3D12:
            return GraphicsApi::D3D12;
        case RendererAPI::Vulkan:
            return GraphicsApi::Vulkan;
        case RendererAPI::Metal:
            return GraphicsApi::Metal;
        case RendererAPI::Automatic:
            return GraphicsApi::Auto;
    }
    // Reached only by a value outside the enumeration. The exit call must not return, because no
    // value follows it.
    platform::log::print(platform::log::Area::Untagged, "Unhandled `PRISMO::UserConfiguration::GraphicsAPI` ?");
    platform::log::exit_with_status(1, __func__, __FILE__, __LINE__);
}

int32_t map_setup_result(PRISMO::Application::SetupResult result) {
    // The unsigned cast lets one comparison reject negative values too, as they turn into very
    // large ones.
    if (uint32_t(result) <= 4) {
        return int32_t(result);
    }
    platform::log::print(platform::log::Area::Untagged, "Unhandled `PRISMO::Application::SetupResult` ?");
    platform::log::exit_with_status(1, __func__, __FILE__, __LINE__);
}

UserConfiguration::InternalColorFormat to_prismo(palimon::renderer::HighPrecisionFramebuffer option) {
    switch (option) {
        case palimon::renderer::HighPrecisionFramebuffer::On:
            return UserConfiguration::InternalColorFormat::High;
        case palimon::renderer::HighPrecisionFramebuffer::Off:
            return UserConfiguration::InternalColorFormat::Standard;
        default:
            return UserConfiguration::InternalColorFormat::Automatic;
    }
}

// Climbs 2x, 4x, 8x and stops at the first gap, so each level promises all lower ones. Mask 15
// gives 3, while mask 11 (1, 2 and 8 samples) gives 1 because 4x is missing.
int compute_max_supported_aa(uint32_t mask) {
    if ((mask & 2u) == 0) {
        return 0;
    }
    if ((mask & 4u) == 0) {
        return 1;
    }
    return (mask & 8u) != 0 ? 3 : 2;
}

void set_application_user_config(UserConfiguration& user, const GraphicsConfig& config) {
    using palimon::renderer::HUDRatioMode;
    using palimon::renderer::Resolution;
    // Zero or negative settings count as 1, which keeps the multiplier below from reaching zero.
    const int32_t downsample = std::max(1, config.ds_option);
    if (config.res_option == Resolution::Original || config.res_option == Resolution::Original2x) {
        const int32_t factor = config.res_option == Resolution::Original2x ? 2 : 1;
        user.resolution = UserConfiguration::Resolution::Manual;
        // The downsampling factor is rendered on top of the chosen size: Original2x with a factor
        // of 2 gives a multiplier of 4.0 and a downsample of 2.
        user.resolutionMultiplier = double(factor * downsample);
        user.downsampleMultiplier = downsample;
    } else {
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
    }
    // The starting value for every other HUD option. The target ratio is written only for the 16:9
    // clamp and otherwise keeps its old value.
    user.extAspectRatio = UserConfiguration::AspectRatio::Original;
    if (config.hr_option == HUDRatioMode::Clamp16x9) {
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
    } else if (config.hr_option == HUDRatioMode::Full) {
        user.extAspectRatio = UserConfiguration::AspectRatio::Expand;
    }
    // This and the next two casts go by number, so the settings' enumerators and the renderer's
    // must keep the same values; a change to one side needs the same change on the other.
    user.aspectRatio = UserConfiguration::AspectRatio(config.ar_option);
    user.antialiasing = UserConfiguration::Antialiasing(config.msaa_option);
    user.refreshRate = UserConfiguration::RefreshRate(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    user.internalColorFormat = to_prismo(config.hpfb_option);
    user.displayBuffering = UserConfiguration::DisplayBuffering::Triple;
}

float resolution_scale(const UserConfiguration& user, uint32_t swapChainHeight) {
    switch (user.resolution) {
        case UserConfiguration::Resolution::Manual:
            return float(user.resolutionMultiplier);
        case UserConfiguration::Resolution::WindowIntegerScale:
            // Adding 239 rounds up to whole steps: height 960 gives 1199 / 240 = 4, and 1080 gives
            // 1319 / 240 = 5. A height of zero reports 1.0.
            return swapChainHeight == 0 ? 1.0f : float(std::max(1u, (swapChainHeight + 239) / 240));
        default:
            return 1.0f;
    }
}

// Any difference sets changed, even in a field that needs no extra step. The window and
// multisampling members are set only for their own options, so an unrelated change doesn't touch
// the window mode or trigger a multisampling update.
ConfigUpdate plan_config_update(const GraphicsConfig& old_config, const GraphicsConfig& new_config) {
    ConfigUpdate update;
    if (old_config == new_config) {
        return update;
    }
    update.changed = true;
    if (old_config.wm_option != new_config.wm_option) {
        update.full_screen = new_config.wm_option == palimon::renderer::WindowMode::Fullscreen;
    }
    update.multisampling = old_config.msaa_option != new_config.msaa_option;
    return update;
}

int probe_max_msaa(const PRISMO::RenderDevice& device, bool forced) {
    if (!forced && !device.getCapabilities().sampleLocations) {
        return 0;
    }
    // Colour and depth are used together, so only counts in both masks qualify: 15 and 7 leave 7,
    // which is level 2 (4x).
    return compute_max_supported_aa(device.getSampleCountsSupported(PRISMO::RenderFormat::R8G8B8A8_UNORM) &
                                    device.getSampleCountsSupported(PRISMO::RenderFormat::D32_FLOAT));
}

void print_setup_failure(GraphicsApi chosen, int32_t result, bool another) {
    platform::log::print(platform::log::Area::Renderer, "%s setup failed (result %d)%s", graphics_api_name(chosen),
                         result, another ? ", trying the next graphics API" : "");
}

}  // namespace qvc::renderer
