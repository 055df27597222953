// The game editor driven like a player would, against a host that records what it was asked.
#include <gtest/gtest.h>

#include "fake_editor_host.h"

namespace PRISMO {
namespace {

using namespace test;

// Each test gets a fresh harness, and its members can be used by name since the fixture derives
// from it.
class GameEditorTest : public ::testing::Test, public EditorHarness {};

TEST_F(GameEditorTest, ClosedOverlayTouchesNothing) {
    host.open = false;
    // Set before the frame to show that a changed setting is neither compared nor published while
    // the overlay is closed.
    host.user.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    frame();
    EXPECT_EQ(host.configurationReads, 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.publishedUsers.empty());
    EXPECT_FALSE(state.saveConfigurationPending);
}

TEST_F(GameEditorTest, ChoosingMsaa4xRebuildsMultisamplingOnceAfterTheFrame) {
    host.facts.sampleLocations = true;
    host.facts.colorSampleCounts = 1 | 2 | 4 | 8;
    host.facts.depthSampleCounts = 1 | 2 | 4 | 8;
    frame();
    ASSERT_TRUE(click("Antialiasing"));
    ASSERT_TRUE(rects.count("MSAA 4X")) << "the combo did not open";
    // Drops the frames that opened the combo, so the list below holds just the five frames of the
    // second click.
    host.events.clear();
    ASSERT_TRUE(click("MSAA 4X"));
    EXPECT_EQ(host.user.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    // Settle, move, press, release (the choice), settle: the rebuild follows the frame that made the choice.
    const std::vector<std::string> expected = {"newFrame", "endFrame", "newFrame",
                                               "endFrame", "newFrame", "endFrame",
                                               "newFrame", "endFrame", "updateMultisampling",
                                               "newFrame", "endFrame"};
    EXPECT_EQ(host.events, expected);
    ASSERT_EQ(host.publishedUsers.size(), 1u);
    EXPECT_EQ(host.publishedUsers[0].antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    // Antialiasing is not among the fields sameResolution compares, so the publish carries false.
    EXPECT_FALSE(host.resolutionChanges[0]);
    EXPECT_TRUE(state.saveConfigurationPending);
    EXPECT_TRUE(host.publishedEmulators.empty());
    EXPECT_EQ(host.publishedEnhancements, 0);
}

TEST_F(GameEditorTest, AntialiasingListsCountsBothFormatsSupportAndNeedsSampleLocations) {
    host.facts.sampleLocations = true;
    // Each set bit is a supported sample count. Colour has 1, 2 and 4, depth has 1, 4 and 8; the
    // shared ones are 1 and 4, so only None and 4X may be listed.
    host.facts.colorSampleCounts = 1 | 2 | 4;
    host.facts.depthSampleCounts = 1 | 4 | 8;
    frame();
    ASSERT_TRUE(click("Antialiasing"));
    EXPECT_TRUE(rects.count("None"));
    EXPECT_TRUE(rects.count("MSAA 4X"));
    EXPECT_FALSE(rects.count("MSAA 2X"));
    EXPECT_FALSE(rects.count("MSAA 8X"));

    setMouse(ImVec2(1999.0f, 1999.0f), false);
    frame();
    frame();
    // The sample masks still share 4, so from here the missing sample locations are the only
    // difference in the facts.
    host.facts.sampleLocations = false;
    frame();
    ASSERT_TRUE(click("Antialiasing"));
    EXPECT_FALSE(rects.count("MSAA 4X")) << "a disabled combo opened";
}

TEST_F(GameEditorTest, GraphicsApiChoiceTellsWhatItNeeds) {
    constexpr const char* unavailable = "This API is not available on this platform!";
    constexpr const char* restart = "You must restart the application for this change to be applied.";
    using API = UserConfiguration::GraphicsAPI;
    const struct {
        API chosen;
        bool unavailableShown, restartShown;
    } cases[] = {
        {API::Metal, true, false},
        {API::D3D12, false, true},
        {API::Vulkan, false, false},
        {API::Automatic, false, false},  // Vulkan here, the API running
    };
    for (const auto& c : cases) {
        // Written straight to the configuration because the combo does not offer every one of
        // these. It is in place before the frame, so inspect's snapshot already holds it.
        host.user.graphicsAPI = c.chosen;
        frame();
        EXPECT_EQ(rects.count(unavailable) == 1, c.unavailableShown) << int(c.chosen);
        EXPECT_EQ(rects.count(restart) == 1, c.restartShown) << int(c.chosen);
    }
}

TEST_F(GameEditorTest, GraphicsApiComboListsOnlyThisPlatformsBackEnds) {
    frame();
    // Entries are reported only while the combo is open, so without this click their absence would
    // prove nothing.
    ASSERT_TRUE(click("Graphics API"));
    EXPECT_TRUE(rects.count("Vulkan"));
    EXPECT_TRUE(rects.count("Automatic"));
    EXPECT_FALSE(rects.count("D3D12"));
    EXPECT_FALSE(rects.count("Metal"));
}

TEST_F(GameEditorTest, PackDefaultsAreEditableOnlyForOnePackFolder) {
    // editable is left at its default here, which must bring up the notice and hide the button for
    // removing entries.
    host.packList.view.directories = {{"/packs/one.pmz", ""}};
    host.packList.view.configuration.defaultOperation = ReplacementOperation::Stall;
    ASSERT_TRUE(openTab("Textures"));
    EXPECT_TRUE(rects.count("Texture replacement path: /packs/one.pmz"));
    EXPECT_TRUE(rects.count("Properties can only be edited when loading a texture pack as a single directory."));
    EXPECT_TRUE(rects.count("Operation modes other than 'Stream' are not good for performance."));
    EXPECT_TRUE(rects.count("Unload textures"));
    EXPECT_FALSE(rects.count("Remove unused entries"));
    host.packList.view.editable = true;
    host.packList.view.configuration.defaultOperation = ReplacementOperation::Stream;
    // One frame is enough: the tab stays open and reads the view afresh each time it draws.
    frame();
    EXPECT_FALSE(rects.count("Properties can only be edited when loading a texture pack as a single directory."));
    EXPECT_FALSE(rects.count("Operation modes other than 'Stream' are not good for performance."));
    EXPECT_TRUE(rects.count("Remove unused entries"));
}

TEST_F(GameEditorTest, EmulatorSwitchReachesTheRenderThreadsWithoutSavingTheUserConfiguration) {
    frame();
    // The switch starts on, so one click publishes it as off. publishChanges sets
    // saveConfigurationPending only for a changed user configuration.
    ASSERT_TRUE(click("Render to RAM"));
    ASSERT_EQ(host.publishedEmulators.size(), 1u);
    EXPECT_FALSE(host.publishedEmulators[0].framebuffer.renderToRAM);
    EXPECT_TRUE(host.publishedUsers.empty());
    EXPECT_FALSE(state.saveConfigurationPending);
}

TEST_F(GameEditorTest, LoadPacksAsksUntilCancelledAndLoadsNothingWhenTheFirstIsCancelled) {
    ASSERT_TRUE(openTab("Textures"));
    // With no scripted answers the first dialog is cancelled: one question, an empty list, and so
    // no loadDirectories call.
    ASSERT_TRUE(click("Load packs"));
    EXPECT_EQ(dialogs.asked, 1);
    ASSERT_EQ(dialogs.lastFilters.size(), 1u);
    EXPECT_EQ(dialogs.lastFilters[0].name, "PMZ Files");
    EXPECT_EQ(dialogs.lastFilters[0].patterns, "pmz");
    EXPECT_TRUE(host.packList.loads.empty());

    // Three dialogs follow, the third cancelled for want of an answer, and both packs arrive in a
    // single loadDirectories call.
    dialogs.answers = {"/packs/a.pmz", "/packs/b.pmz"};
    ASSERT_TRUE(click("Load packs"));
    ASSERT_EQ(host.packList.loads.size(), 1u);
    ASSERT_EQ(host.packList.loads[0].size(), 2u);
    EXPECT_EQ(host.packList.loads[0][1].dirOrZipPath, "/packs/b.pmz");
    EXPECT_TRUE(host.packList.loads[0][1].zipBasePath.empty());
}

TEST_F(GameEditorTest, StartDumpingStoresTheFolderAndForgetsDumpedHashes) {
    // Filled by hand so that the check below can tell clearing from never having been filled.
    state.textureManager.dumpedHashes = {1, 2, 3};
    ASSERT_TRUE(openTab("Textures"));
    dialogs.answers = {"/dumps"};
    ASSERT_TRUE(click("Start dumping textures"));
    EXPECT_EQ(state.textureDumpPath, "/dumps");
    EXPECT_TRUE(state.textureManager.dumpedHashes.empty());
    // The stored path makes packButtons draw the stop button in place of the start button.
    frame();
    ASSERT_TRUE(click("Stop dumping textures"));
    EXPECT_TRUE(state.textureDumpPath.empty());
}

TEST_F(GameEditorTest, RightClickOutsideTheWindowPicksInConsoleSpace) {
    frame();
    ImGuiIO& io = ImGui::GetIO();
    // A quarter of the viewport right of its centre; the output is 4:3.
    io.MousePos = ImVec2(1000.0f + 320.0f + 160.0f, 1000.0f + 240.0f);
    // Lets ImGui see the mouse away from the window first, so WantCaptureMouse is clear when the
    // button goes down.
    frame();
    // Index 1 is the right button; only the frame of the press counts as a click, so one pick is
    // recorded.
    io.MouseDown[1] = true;
    frame();
    io.MouseDown[1] = false;
    ASSERT_EQ(host.panel.clicks.size(), 1u);
    EXPECT_FLOAT_EQ(host.panel.clicks[0].first, 160.0f + 320.0f * 0.25f * (640.0f / 480.0f));
    // The mouse is level with the viewport's centre: ny is 0 and y is 480 / 4 = 120.
    EXPECT_FLOAT_EQ(host.panel.clicks[0].second, 120.0f);
}

TEST_F(GameEditorTest, OpeningTheOverlayTurnsTheFreeCameraOffThenItFollowsTheMouse) {
    host.opened = true;
    frame();
    EXPECT_FALSE(host.opened);
    EXPECT_EQ(host.panel.cameraSets, std::vector<bool>{false});
    // The frame that handles the opening returns before any movement.
    EXPECT_EQ(host.panel.moves, 0);
    // The editor has just switched the camera off through the panel, so it is put back on to show
    // that the next frame moves it.
    host.panel.camera = true;
    frame();
    EXPECT_EQ(host.panel.moves, 1);
}

TEST_F(GameEditorTest, RenderTabShowsTheDeviceFactsAndTimings) {
    host.facts.vendorId = 0x10005;
    host.facts.driverVersion = 0x0000000100020003ull;
    host.facts.sampleLocations = true;
    host.facts.osRefreshRate = 60;
    // Every slot is 16, so the average is exactly 16 and the rate 1000 / 16 = 62.5.
    host.timers[size_t(EditorTimer::Present)].milliseconds.fill(16.0f);
    ASSERT_TRUE(openTab("Render"));
    for (const char* line :
         {"Graphics API: Vulkan", "Vendor ID: 0x00010005", "Driver Version: 0x0000000100020003", "Sample Locations: 1",
          "Raytracing: 0", "Display Refresh Rate (OS): 60", "Specialized Shaders: 17",
          "Average Present (OS): 16.000000ms (62.5 FPS)", "Texture Pool Used: 3.0 MB", "Texture Pool Limit: 512 MB",
          "Average Texture Stream: 2.500000ms"}) {
        // Lines are reported without their closing newline, so the bare strings match.
        EXPECT_TRUE(rects.count(line)) << line;
    }
    for (const auto& [shown, rect] : rects) {
        // Searches for the label alone since the line would end in a rate; displayTiming is left
        // at its default, so the line must be absent.
        EXPECT_EQ(shown.find("Display Refresh Rate (RHI)"), std::string::npos) << "shown without display timing";
    }
}

TEST_F(GameEditorTest, UbershaderSwitchesAreExchangedForTheRenderThreads) {
    ASSERT_TRUE(openTab("Render"));
    ASSERT_TRUE(click("Ubershaders Only"));
    // Only the toggled box exchanges its flag; the other keeps its starting false.
    EXPECT_TRUE(host.only.load());
    EXPECT_FALSE(host.visible.load());
}

}  // namespace
}  // namespace PRISMO
