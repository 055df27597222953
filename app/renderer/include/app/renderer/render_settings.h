#pragma once
// How the player's graphics settings become the renderer's user configuration, and the small tables the game's
// renderer context reports with.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/contracts/renderer_seam.h"
#include "renderer/host/application.h"

namespace qvc::renderer {

using palimon::renderer::GraphicsApi;
using palimon::renderer::GraphicsConfig;
using RendererAPI = PRISMO::UserConfiguration::GraphicsAPI;

// "D3D12", "Vulkan", "Metal"; "Auto" for anything else.
const char* graphics_api_name(GraphicsApi api);
// The back ends to try in order: Auto tries Vulkan, then D3D12.
std::vector<RendererAPI> apis_to_try(GraphicsApi requested);
// The list without the back ends this platform lacks (Direct3D 12); when nothing is left, Vulkan.
std::vector<RendererAPI> apis_available_here(const std::vector<RendererAPI>& apis);
// The renderer's API as the runtime names it; an unknown value ends the process with status 1.
GraphicsApi map_graphics_api(RendererAPI api);
// Results 0 to 4 pass unchanged; anything else ends the process with status 1.
int32_t map_setup_result(PRISMO::Application::SetupResult result);
PRISMO::UserConfiguration::InternalColorFormat to_prismo(palimon::renderer::HighPrecisionFramebuffer option);
// 0 none, 1 2x, 2 4x, 3 8x, from a mask whose bit value is the sample count.
int compute_max_supported_aa(uint32_t sampleCountMask);
// Writes only the fields the player's settings own.
void set_application_user_config(PRISMO::UserConfiguration& user, const GraphicsConfig& config);
// WindowIntegerScale: one step per 240 lines of the swap chain; Manual: the multiplier.
float resolution_scale(const PRISMO::UserConfiguration& user, uint32_t swapChainHeight);

// What a change of the player's graphics settings asks of a running renderer.
struct ConfigUpdate {
    bool changed = false;
    // Set when the window mode changed: the new full-screen state.
    std::optional<bool> full_screen;
    bool multisampling = false;
};
// A change of the API or developer mode alone is accepted but waits for the next renderer.
ConfigUpdate plan_config_update(const GraphicsConfig& old_config, const GraphicsConfig& new_config);

// The graphics menu's antialiasing ceiling: 0 without programmable sample positions (unless forced), else the
// highest count both the colour and the depth format support.
int probe_max_msaa(const PRISMO::RenderDevice& device, bool forced);

// One set-up attempt: returns the result and the API the renderer actually chose.
struct Attempt {
    PRISMO::Application::SetupResult result = PRISMO::Application::SetupResult::Success;
    RendererAPI chosen = RendererAPI::Vulkan;
};
struct RetryOutcome {
    int32_t result = 0;
    GraphicsApi chosen = GraphicsApi::Auto;
    // Index into the list of the attempt that succeeded; -1 when none did.
    int succeeded = -1;
};
// Tries each API in order until one sets up, printing one "setup failed" line per failure; `discard` is called
// for each failed attempt so that only one renderer exists at a time.
template <typename TryApi, typename Discard>
RetryOutcome setup_with_retries(const std::vector<RendererAPI>& apis, TryApi&& tryApi, Discard&& discard);
void print_setup_failure(GraphicsApi chosen, int32_t result, bool another);

template <typename TryApi, typename Discard>
RetryOutcome setup_with_retries(const std::vector<RendererAPI>& apis, TryApi&& tryApi, Discard&& discard) {
    RetryOutcome outcome;
    for (size_t i = 0; i < apis.size(); i++) {
        const Attempt attempt = tryApi(apis[i]);
        outcome.result = map_setup_result(attempt.result);
        outcome.chosen = map_graphics_api(attempt.chosen);
        if (outcome.result == 0) {
            outcome.succeeded = int(i);
            return outcome;
        }
        print_setup_failure(outcome.chosen, outcome.result, i + 1 < apis.size());
        discard();
    }
    return outcome;
}

}  // namespace qvc::renderer
