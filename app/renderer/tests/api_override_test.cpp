#include "app/renderer/api_override.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/renderer/api_request.h"
#include "base/platform/log.h"

using namespace qvc::renderer;
using palimon::renderer::GraphicsApi;

namespace api_override_test {
namespace {

std::vector<std::string> logged;
void captureLine(std::string_view line) { logged.emplace_back(line); }

TEST(GraphicsApiArgument, LaterWinsUnknownReportedLastIgnored) {
    EXPECT_FALSE(api_override().has_value());
    logged.clear();
    const platform::log::Sink previous = platform::log::set_sink(captureLine);
    const char* last[] = {"prog", "--graphics-api"};
    apply_graphics_api_arguments(2, last);
    EXPECT_FALSE(api_override().has_value());
    const char* args[] = {"prog", "--graphics-api", "DX12", "--graphics-api", "metal", "--graphics-api", "VULKAN", "x"};
    apply_graphics_api_arguments(8, args);
    platform::log::set_sink(previous);
    EXPECT_EQ(api_override(), GraphicsApi::Vulkan);
    EXPECT_EQ(logged, std::vector<std::string>{"Unknown --graphics-api value 'metal' (auto, vulkan, d3d12)\n"});
    const char* automatic[] = {"prog", "--graphics-api", "Auto"};
    apply_graphics_api_arguments(3, automatic);
    EXPECT_EQ(api_override(), GraphicsApi::Auto);
}

TEST(UnavailableApi, OnlyAnExplicitDirect3D12RequestIsReportedNamingWhoAsked) {
    constexpr const char* Line = "[renderer] Direct3D 12 is not available on this platform; using Vulkan instead";
    struct Case {
        std::optional<GraphicsApi> command_line;
        GraphicsApi settings;
        GraphicsApi requested;
        const char* line;
    };
    const Case cases[] = {
        {std::nullopt, GraphicsApi::Auto, GraphicsApi::Auto, nullptr},
        {std::nullopt, GraphicsApi::Vulkan, GraphicsApi::Vulkan, nullptr},
        {std::nullopt, GraphicsApi::D3D12, GraphicsApi::D3D12, " (requested by the graphics settings)\n"},
        {GraphicsApi::D3D12, GraphicsApi::Vulkan, GraphicsApi::D3D12, " (requested by the command line)\n"},
        {GraphicsApi::D3D12, GraphicsApi::D3D12, GraphicsApi::D3D12, " (requested by the command line)\n"},
        // The command line wins both ways: its Auto or Vulkan silences a Direct3D 12 setting.
        {GraphicsApi::Auto, GraphicsApi::D3D12, GraphicsApi::Auto, nullptr},
        {GraphicsApi::Vulkan, GraphicsApi::D3D12, GraphicsApi::Vulkan, nullptr},
        // Metal is refused by the renderer's own set-up, with its own message.
        {std::nullopt, GraphicsApi::Metal, GraphicsApi::Metal, nullptr},
    };
    const platform::log::Sink previous = platform::log::set_sink(captureLine);
    for (const Case& c : cases) {
        logged.clear();
        const ApiRequest request = requested_api(c.command_line, c.settings);
        const bool reported = report_unavailable_api(request);
        const std::string name =
            std::to_string(int(c.command_line.value_or(GraphicsApi(-1)))) + "/" + std::to_string(int(c.settings));
        EXPECT_EQ(request.api, c.requested) << name;
        EXPECT_EQ(request.from_command_line, c.command_line.has_value()) << name;
        EXPECT_EQ(reported, c.line != nullptr) << name;
        EXPECT_EQ(logged, c.line ? std::vector<std::string>{std::string(Line) + c.line} : std::vector<std::string>{})
            << name;
    }
    platform::log::set_sink(previous);
}

}  // namespace
}  // namespace api_override_test
