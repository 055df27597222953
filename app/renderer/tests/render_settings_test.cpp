/*
 * Pins down how a GraphicsConfig becomes renderer settings: resolution, colour format,
 * antialiasing and API choice are compared with fixed expected values. The retry test drives
 * setup_with_retries with scripted results and compares the log lines caught by a swapped sink.
 * Other tests cover which parts of a configuration change need action, the MSAA probe on a fake
 * device, and values that must end the process.
 */
#include "app/renderer/render_settings.h"

#include <gtest/gtest.h>

#include "base/platform/log.h"
#include "fake_render.h"

using namespace qvc::renderer;
using PRISMO::UserConfiguration;
using Result = PRISMO::Application::SetupResult;

namespace {

// Filled through captureLine while that sink is installed; a test clears it first because it
// outlives each case.
std::vector<std::string> logged;
void captureLine(std::string_view line) { logged.emplace_back(line); }

TEST(RenderSettings, ResolutionOptionsAndDownsampling) {
    using palimon::renderer::Resolution;
    struct Case {
        Resolution res;
        int32_t ds;
        UserConfiguration::Resolution mode;
        double multiplier;
        int32_t downsample;
    };
    // Downsampling renders larger by the same factor: 2x with a factor of 4 gives multiplier 8.0
    // and downsample 4. Factors 0 and 1 both mean none and give 2.0 and 1. Auto ignores the factor
    // of 4.
    for (const Case c : {Case{Resolution::Original2x, 4, UserConfiguration::Resolution::Manual, 8.0, 4},
                         Case{Resolution::Original2x, 0, UserConfiguration::Resolution::Manual, 2.0, 1},
                         Case{Resolution::Original2x, 1, UserConfiguration::Resolution::Manual, 2.0, 1},
                         Case{Resolution::Original, 3, UserConfiguration::Resolution::Manual, 3.0, 3},
                         Case{Resolution::Auto, 4, UserConfiguration::Resolution::WindowIntegerScale, 7.0, 1}}) {
        UserConfiguration user;
        // A marker value no manual case expects: Auto must leave it at 7.0, while the manual cases
        // must overwrite it.
        user.resolutionMultiplier = 7.0;
        GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        set_application_user_config(user, config);
        EXPECT_EQ(user.resolution, c.mode);
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier);
        EXPECT_EQ(user.downsampleMultiplier, c.downsample);
        EXPECT_EQ(user.displayBuffering, UserConfiguration::DisplayBuffering::Triple);
    }
}

TEST(RenderSettings, HudRatioColourFormatAndTheRest) {
    GraphicsConfig config;
    config.hr_option = palimon::renderer::HUDRatioMode::Clamp16x9;
    config.hpfb_option = palimon::renderer::HighPrecisionFramebuffer::Off;
    config.msaa_option = palimon::renderer::Antialiasing::MSAA8X;
    config.rr_option = palimon::renderer::RefreshRate::Manual;
    config.rr_manual_value = 144;
    UserConfiguration user;
    set_application_user_config(user, config);
    EXPECT_EQ(user.extAspectRatio, UserConfiguration::AspectRatio::Manual);
    // This is 16.0 / 9.0 as a double, compared exactly, so a target computed in float would fail.
    EXPECT_EQ(user.extAspectTarget, 1.7777777777777777);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::Standard);
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA8X);
    EXPECT_EQ(user.refreshRate, UserConfiguration::RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 144);
    EXPECT_EQ(to_prismo(palimon::renderer::HighPrecisionFramebuffer::Auto),
              UserConfiguration::InternalColorFormat::Automatic);
    EXPECT_EQ(to_prismo(palimon::renderer::HighPrecisionFramebuffer::On), UserConfiguration::InternalColorFormat::High);
}

TEST(RenderSettings, ResolutionScaleAndMsaaTable) {
    UserConfiguration user;
    // With the default configuration the scale is the height divided by 240, rounded up and at
    // least 1: 1080 / 240 is 4.5 and gives 5, 240 gives 1, 241 already gives 2, and 0 still gives
    // 1.
    for (const auto [height, scale] : {std::pair{1080u, 5.0f}, {1u, 1.0f}, {240u, 1.0f}, {241u, 2.0f}, {0u, 1.0f}}) {
        EXPECT_EQ(resolution_scale(user, height), scale) << height;
    }
    // From here the window height no longer matters: Manual returns the multiplier, and Original
    // gives 1 even though the multiplier is still 3.0.
    user.resolution = UserConfiguration::Resolution::Manual;
    user.resolutionMultiplier = 3.0;
    EXPECT_EQ(resolution_scale(user, 1080), 3.0f);
    user.resolution = UserConfiguration::Resolution::Original;
    EXPECT_EQ(resolution_scale(user, 1080), 1.0f);
    // The result is the highest level reached without a gap in the mask, counted from bit 0. 0x7
    // has bits 0 to 2 and gives 2; 0x5 lacks bit 1 and gives 0; 0xB lacks bit 2 and stops at 1.
    for (const auto [mask, aa] : {std::pair{0x1u, 0}, {0x5u, 0}, {0x3u, 1}, {0x7u, 2}, {0xFu, 3}, {0xBu, 1}}) {
        EXPECT_EQ(compute_max_supported_aa(mask), aa) << mask;
    }
}

TEST(RenderSettings, ApiNamesAndLists) {
    EXPECT_STREQ(graphics_api_name(GraphicsApi::D3D12), "D3D12");
    EXPECT_STREQ(graphics_api_name(GraphicsApi::Vulkan), "Vulkan");
    EXPECT_STREQ(graphics_api_name(GraphicsApi::Metal), "Metal");
    // A value outside the enumeration falls back to the Auto name, unlike the mapping functions in
    // the death test, which end the process.
    EXPECT_STREQ(graphics_api_name(GraphicsApi(9)), "Auto");
    // The order matters: Vulkan is tried first, and the retry test relies on D3D12 being second.
    EXPECT_EQ(apis_to_try(GraphicsApi::Auto), (std::vector{RendererAPI::Vulkan, RendererAPI::D3D12}));
    EXPECT_EQ(apis_to_try(GraphicsApi::D3D12), std::vector{RendererAPI::D3D12});
    // No Direct3D 12 here: Auto and an explicit D3D12 both come down to Vulkan, Metal stays to be refused.
    EXPECT_EQ(apis_available_here(apis_to_try(GraphicsApi::Auto)), std::vector{RendererAPI::Vulkan});
    EXPECT_EQ(apis_available_here(apis_to_try(GraphicsApi::D3D12)), std::vector{RendererAPI::Vulkan});
    EXPECT_EQ(apis_available_here(apis_to_try(GraphicsApi::Metal)), std::vector{RendererAPI::Metal});
    EXPECT_EQ(map_graphics_api(RendererAPI::Automatic), GraphicsApi::Auto);
    EXPECT_EQ(map_graphics_api(RendererAPI::D3D12), GraphicsApi::D3D12);
}

TEST(RenderSettings, RetriesPrintOneLinePerFailure) {
    struct Case {
        std::vector<Result> results;
        std::vector<std::string> lines;
        int32_t result;
        GraphicsApi chosen;
        // Index of the successful attempt in the list of APIs, or -1 when none succeeded.
        int succeeded;
    };
    // Auto yields Vulkan, then D3D12. In the first case Vulkan fails and D3D12 succeeds at index
    // 1. In the second both fail: the outcome keeps result 3 and names D3D12, the last one tried,
    // and its line does not announce another attempt. In the third Vulkan succeeds at once and
    // nothing is logged.
    const Case cases[] = {
        {{Result::GraphicsInterfaceFailed, Result::Success},
         {"[renderer] Vulkan setup failed (result 3), trying the next graphics API\n"},
         0,
         GraphicsApi::D3D12,
         1},
        {{Result::GraphicsInterfaceFailed, Result::GraphicsInterfaceFailed},
         {"[renderer] Vulkan setup failed (result 3), trying the next graphics API\n",
          "[renderer] D3D12 setup failed (result 3)\n"},
         3,
         GraphicsApi::D3D12,
         -1},
        {{Result::Success}, {}, 0, GraphicsApi::Vulkan, 0},
    };
    for (const Case& c : cases) {
        logged.clear();
        const platform::log::Sink previous = platform::log::set_sink(captureLine);
        size_t attempt = 0;
        int discarded = 0;
        const RetryOutcome outcome = setup_with_retries(
            apis_to_try(GraphicsApi::Auto),
            [&](RendererAPI api) {
                // at() throws if setup is attempted more often than the case has results, so an
                // extra retry cannot go unnoticed.
                return Attempt{c.results.at(attempt++), api};
            },
            [&] { discarded++; });
        // The sink is put back before the checks, so their own output cannot end up in the
        // captured lines.
        platform::log::set_sink(previous);
        EXPECT_EQ(logged, c.lines);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.chosen, c.chosen);
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        // Each failure logs one line and discards one attempt, the last failure included; a
        // success discards nothing.
        EXPECT_EQ(discarded, int(c.lines.size()));
    }
}

TEST(RenderSettings, ConfigUpdatePlans) {
    GraphicsConfig old_config;
    EXPECT_FALSE(plan_config_update(old_config, old_config).changed);
    GraphicsConfig msaa = old_config;
    msaa.msaa_option = palimon::renderer::Antialiasing::MSAA4X;
    const ConfigUpdate a = plan_config_update(old_config, msaa);
    EXPECT_TRUE(a.changed);
    EXPECT_TRUE(a.multisampling);
    EXPECT_FALSE(a.full_screen.has_value());
    GraphicsConfig full = old_config;
    full.wm_option = palimon::renderer::WindowMode::Fullscreen;
    const ConfigUpdate b = plan_config_update(old_config, full);
    // full_screen is an optional holding the new state; it stays empty when the window mode did
    // not change, as in the other two plans.
    EXPECT_EQ(b.full_screen, true);
    EXPECT_FALSE(b.multisampling);
    GraphicsConfig api = old_config;
    api.api_option = GraphicsApi::D3D12;
    // A new API choice marks the configuration as changed but asks for neither a multisampling nor
    // a window update.
    const ConfigUpdate c = plan_config_update(old_config, api);
    EXPECT_TRUE(c.changed);
    EXPECT_FALSE(c.multisampling);
    EXPECT_FALSE(c.full_screen.has_value());
}

TEST(RenderSettings, MaxMsaaNeedsSamplePositionsUnlessForced) {
    host_test::Events events;
    host_test::FakeGpu gpu;
    gpu.colorSamples = 0x7;
    gpu.depthSamples = 0xF;
    const host_test::FakeDevice device(events, gpu, "vulkan");
    // Both masks share 0x7, which allows level 2, but without sample locations the probe answers 0
    // unless the second argument forces it.
    EXPECT_EQ(probe_max_msaa(device, false), 0);
    EXPECT_EQ(probe_max_msaa(device, true), 2);
    // The device already exists, so this also relies on it reading gpu by reference rather than
    // from a copy.
    gpu.capabilities.sampleLocations = true;
    EXPECT_EQ(probe_max_msaa(device, false), 2);
}

TEST(RenderSettingsDeath, UnknownValuesEndTheProcess) {
    // The call runs in a child process, which must exit with code 1 and print text matching the
    // regular expression; hence the escaped question mark.
    EXPECT_EXIT(map_setup_result(Result(5)), testing::ExitedWithCode(1),
                "Unhandled `PRISMO::Application::SetupResult` \\?");
    EXPECT_EXIT(map_graphics_api(RendererAPI(7)), testing::ExitedWithCode(1),
                "Unhandled `PRISMO::UserConfiguration::GraphicsAPI` \\?");
}

}  // namespace
