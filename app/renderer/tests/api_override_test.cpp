/*
 * Feeds argument arrays to apply_graphics_api_arguments and reads the outcome back through
 * api_override, with the log sink swapped to catch complaints. The override persists between
 * calls, so the steps build on each other.
 */
#include "app/renderer/api_override.h"

#include <gtest/gtest.h>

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
    // DX12 passes without a log line, metal is reported and skipped, and VULKAN wins as the last
    // valid value, whatever its case.
    const char* args[] = {"prog", "--graphics-api", "DX12", "--graphics-api", "metal", "--graphics-api", "VULKAN", "x"};
    apply_graphics_api_arguments(8, args);
    platform::log::set_sink(previous);
    EXPECT_EQ(api_override(), GraphicsApi::Vulkan);
    EXPECT_EQ(logged, std::vector<std::string>{"Unknown --graphics-api value 'metal' (auto, vulkan, d3d12)\n"});
    const char* automatic[] = {"prog", "--graphics-api", "Auto"};
    apply_graphics_api_arguments(3, automatic);
    EXPECT_EQ(api_override(), GraphicsApi::Auto);
}

}  // namespace
}  // namespace api_override_test
