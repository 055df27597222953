/*
 * Checks how a UserConfiguration is read from and written to JSON, how validate() brings
 * out-of-range fields back, and which defaults, sample counts and back ends are reported. Reads go
 * through readText, which swaps the log sink for one that keeps the latest line in a shared
 * string. A test can therefore judge the returned flag, the resulting fields and the logged error
 * of the same read.
 */
#include "renderer/host/configuration.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/platform/log.h"

using namespace PRISMO;
using GraphicsAPI = UserConfiguration::GraphicsAPI;

namespace configuration_test {
namespace {

// Keeps its own copy of the text, because the string_view handed to the sink need not outlive the
// call.
std::string lastLine;
void captureLine(std::string_view line) { lastLine = line; }

// Clears the captured line first, so an error left by an earlier case cannot pass for one from
// this read, and puts the previous sink back before returning.
bool readText(const std::string& text, UserConfiguration& config) {
    std::istringstream in(text);
    lastLine.clear();
    const platform::log::Sink previous = platform::log::set_sink(captureLine);
    const bool ok = ConfigurationJSON::read(config, in);
    platform::log::set_sink(previous);
    return ok;
}

TEST(ConfigurationJSON, ReadEdgeCases) {
    struct Case {
        const char* text;
        bool ok;
        GraphicsAPI api;
        double multiplier;
    };
    // A missing graphicsAPI key gives Automatic, while an unknown name or a number gives D3D12 and
    // still counts as success. A multiplier or a flag of the wrong type fails the whole read. The
    // multiplier 40 is kept as read; the limit of 32 belongs to validate().
    const Case cases[] = {
        {R"({"configuration": {}})", true, GraphicsAPI::Automatic, 2.0},
        {R"({"other": 1})", true, GraphicsAPI::Automatic, 2.0},
        {R"({"configuration": {"graphicsAPI": "Auto"}})", true, GraphicsAPI::D3D12, 2.0},
        {R"({"configuration": {"graphicsAPI": 1}})", true, GraphicsAPI::D3D12, 2.0},
        {R"({"configuration": {"graphicsAPI": "Automatic"}})", true, GraphicsAPI::Automatic, 2.0},
        {R"({"configuration": {"graphicsAPI": "Metal", "resolutionMultiplier": 40}})", true, GraphicsAPI::Metal, 40.0},
        {R"({"configuration": {"graphicsAPI": "Vulkan", "resolutionMultiplier": "4"}})", false, GraphicsAPI::Automatic,
         2.0},
        {R"({"configuration": {"threePointFiltering": 1}})", false, GraphicsAPI::Automatic, 2.0},
        {R"([1, 2])", false, GraphicsAPI::Automatic, 2.0},
        {R"({"configuration": )", false, GraphicsAPI::Automatic, 2.0},
    };
    for (const Case& c : cases) {
        UserConfiguration config;
        // No case expects Vulkan or 7.0, so these starting values show that read replaces what was
        // there, also on failure. In the case with multiplier "4", the valid Vulkan entry must not
        // survive either.
        config.graphicsAPI = GraphicsAPI::Vulkan;
        config.resolutionMultiplier = 7.0;
        EXPECT_EQ(readText(c.text, config), c.ok) << c.text;
        EXPECT_EQ(config.graphicsAPI, c.api) << c.text;
        EXPECT_EQ(config.resolutionMultiplier, c.multiplier) << c.text;
        // The prefix must stand at position 0 exactly when the read failed, so a successful read
        // that logs a parsing error is caught too.
        EXPECT_EQ(lastLine.rfind("JSON parsing error: ", 0) == 0, !c.ok) << c.text;
    }
}

TEST(ConfigurationJSON, WriteReadRoundTripInKeyOrder) {
    UserConfiguration config;
    config.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    config.displayBuffering = UserConfiguration::DisplayBuffering::Triple;
    config.refreshRateTarget = 144;
    config.developerMode = true;
    std::ostringstream out;
    ASSERT_TRUE(ConfigurationJSON::write(config, out));
    const std::string text = out.str();
    // Position 0 pins the start of the output: four-space indentation and antialiasing as the
    // first key, written by name.
    EXPECT_EQ(text.find("{\n    \"configuration\": {\n        \"antialiasing\": \"MSAA4X\","), 0u) << text;
    EXPECT_NE(text.find("\"upscale2D\": \"ScaledOnly\"\n    }\n}\n"), std::string::npos) << text;
    // Unlike antialiasing, displayBuffering is written as a number: Triple becomes 1.
    EXPECT_NE(text.find("\"displayBuffering\": 1,"), std::string::npos) << text;
    UserConfiguration back;
    ASSERT_TRUE(readText(text, back));
    EXPECT_EQ(back, config);
}

TEST(UserConfiguration, ValidateClampsEveryField) {
    UserConfiguration c;
    c.graphicsAPI = GraphicsAPI::Metal;
    // The casts build enum values that have no enumerator, such as a damaged settings file could
    // hold.
    c.resolution = UserConfiguration::Resolution(-4);
    c.displayBuffering = UserConfiguration::DisplayBuffering(7);
    c.antialiasing = UserConfiguration::Antialiasing(9);
    c.resolutionMultiplier = 40.0;
    c.downsampleMultiplier = 0;
    c.aspectTarget = 0.0;
    c.extAspectTarget = 1000.0;
    c.refreshRateTarget = 5;
    c.hardwareResolve = UserConfiguration::HardwareResolve(3);
    c.validate();
    EXPECT_EQ(c.graphicsAPI, GraphicsAPI::Automatic);
    EXPECT_EQ(c.resolution, UserConfiguration::Resolution::Original);
    EXPECT_EQ(c.displayBuffering, UserConfiguration::DisplayBuffering::Triple);
    EXPECT_EQ(c.antialiasing, UserConfiguration::Antialiasing::MSAA8X);
    EXPECT_EQ(c.resolutionMultiplier, 32.0);
    EXPECT_EQ(c.downsampleMultiplier, 1);
    // This is the float 0.1 widened to double. The comparison is exact, so the limit must come
    // from the float and not from the double 0.1.
    EXPECT_EQ(c.aspectTarget, 0.10000000149011612);
    EXPECT_EQ(c.extAspectTarget, 100.0);
    EXPECT_EQ(c.refreshRateTarget, 10);
    EXPECT_EQ(c.hardwareResolve, UserConfiguration::HardwareResolve::Automatic);
    // The second pass covers the other end of two ranges: -1 becomes Double where 7 became Triple,
    // and -1.0 becomes 0.0 where 40.0 became 32.0.
    c.displayBuffering = UserConfiguration::DisplayBuffering(-1);
    c.resolutionMultiplier = -1.0;
    c.validate();
    EXPECT_EQ(c.displayBuffering, UserConfiguration::DisplayBuffering::Double);
    EXPECT_EQ(c.resolutionMultiplier, 0.0);
}

TEST(UserConfiguration, DefaultsSampleCountsAndBackEnds) {
    const UserConfiguration c;
    EXPECT_EQ(c.aspectTarget, 1.7777777910232544);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(UserConfiguration::Antialiasing::None), 1u);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(UserConfiguration::Antialiasing::MSAA2X), 2u);
    EXPECT_EQ(UserConfiguration::msaaSampleCount(UserConfiguration::Antialiasing::MSAA8X), 8u);
    // A value outside the enum counts as one sample rather than being turned into a shift or a
    // table index.
    EXPECT_EQ(UserConfiguration::msaaSampleCount(UserConfiguration::Antialiasing(12)), 1u);
    EXPECT_FALSE(UserConfiguration::isGraphicsAPISupported(GraphicsAPI::Metal));
    EXPECT_TRUE(UserConfiguration::isGraphicsAPISupported(GraphicsAPI::D3D12));
    // Only Automatic is replaced by a concrete back end; a named one such as D3D12 comes back as
    // it is.
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(GraphicsAPI::Automatic), GraphicsAPI::Vulkan);
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(GraphicsAPI::D3D12), GraphicsAPI::D3D12);
    const EnhancementConfiguration e;
    EXPECT_EQ(e.presentation.mode, PresentationMode::SkipBuffering);
    EXPECT_TRUE(EmulatorConfiguration().framebuffer.renderToRAM);
}

}  // namespace
}  // namespace configuration_test
