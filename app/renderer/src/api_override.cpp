/*
 * Holds one process-wide graphics API override as an atomic integer that stays negative until a
 * choice is stored. The argument scan turns text into an API and stores it, and readers get an
 * optional that is empty while there is no choice.
 */
#include "app/renderer/api_override.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "base/platform/log.h"

namespace qvc::renderer {
namespace {

using palimon::renderer::GraphicsApi;

// -1 while no override was given.
std::atomic<int32_t> g_api_override{-1};

std::optional<GraphicsApi> parse_api(std::string value) {
    // Lower-cases A to Z only, whatever the locale, so "Vulkan" and "VULKAN" both match below.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    if (value == "auto") {
        return GraphicsApi::Auto;
    }
    if (value == "d3d12" || value == "dx12") {
        return GraphicsApi::D3D12;
    }
    if (value == "vulkan") {
        return GraphicsApi::Vulkan;
    }
    return std::nullopt;
}

}  // namespace

void set_api_override(GraphicsApi api) { g_api_override = int32_t(api); }

std::optional<GraphicsApi> api_override() {
    const int32_t value = g_api_override.load();
    return value < 0 ? std::nullopt : std::optional(GraphicsApi(value));
}

void apply_graphics_api_arguments(int argc, const char* const* argv) {
    // Stops one short of the end because the flag needs a value after it. When the flag is
    // repeated the last valid value wins; an unknown one is logged and leaves the earlier choice
    // standing.
    for (int j = 1; j + 1 < argc; j++) {
        if (std::strcmp(argv[j], "--graphics-api") != 0) {
            continue;
        }
        if (const auto api = parse_api(argv[j + 1])) {
            set_api_override(*api);
        } else {
            platform::log::print(platform::log::Area::Untagged,
                                 "Unknown --graphics-api value '%s' (auto, vulkan, d3d12)", argv[j + 1]);
        }
    }
}

}  // namespace qvc::renderer
