/*
 * Checks the preset table, the way the extra options fold into the renderer record, and the window
 * sizes that follow from them. The first tests work on local records alone. The window tests need
 * SDL's video subsystem and go through the live records, as does the hook test. Those records and
 * the hooks are shared by the whole process, so the fixture resets the renderer record and the
 * hook test removes its hooks at the end.
 */
#include "game/settings/graphics_settings.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/os/renderer.h"

using palimon::renderer::AspectRatio;
using palimon::renderer::GraphicsConfig;
using palimon::renderer::RefreshRate;
using palimon::renderer::Resolution;
using qvc::ExtraGraphicsConfig;
using qvc::FramerateMode;
using qvc::ResolutionMode;

// Compares the table row by row, then applies each preset and expects detection to return the same
// id. That second part also fails if two rows become alike, because detection stops at the first
// match.
TEST(GraphicsPresets, TableAndRecognition) {
    struct Row {
        const char* id;
        AspectRatio ar;
        ResolutionMode resolution;
        FramerateMode framerate;
        bool borders;
    };
    // A second copy of the table, in the same order; a change to a preset must be made here as
    // well.
    const Row expected[] = {
        {"vanilla", AspectRatio::Original, ResolutionMode::Native, FramerateMode::Fps60, false},
        {"vantic", AspectRatio::Original, ResolutionMode::Window, FramerateMode::Fps60, true},
        {"vantic_1080p_60", AspectRatio::Original, ResolutionMode::Res1080p, FramerateMode::Fps60, true},
        {"vantic_1080p_120", AspectRatio::Original, ResolutionMode::Res1080p, FramerateMode::Fps120, true},
        {"vantic_1080p_144", AspectRatio::Original, ResolutionMode::Res1080p, FramerateMode::Fps144, true},
        {"vantic_1440p_144", AspectRatio::Original, ResolutionMode::Res1440p, FramerateMode::Fps144, true},
        {"vantic_1440p_238", AspectRatio::Original, ResolutionMode::Res1440p, FramerateMode::Fps238, true},
        {"vantic_4k_60", AspectRatio::Original, ResolutionMode::Res2160p, FramerateMode::Fps60, true},
        {"vantic_4k_120", AspectRatio::Original, ResolutionMode::Res2160p, FramerateMode::Fps120, true},
    };
    const auto& presets = qvc::get_graphics_presets();
    // Stops the test when the sizes differ, since the loop indexes both tables with one counter.
    ASSERT_EQ(presets.size(), std::size(expected));
    for (size_t i = 0; i < presets.size(); i++) {
        EXPECT_EQ(presets[i].id, expected[i].id);
        EXPECT_EQ(presets[i].ar_option, expected[i].ar);
        EXPECT_EQ(presets[i].resolution, expected[i].resolution);
        EXPECT_EQ(presets[i].framerate, expected[i].framerate);
        EXPECT_EQ(presets[i].borders, expected[i].borders);

        // Every preset applied to any starting point is recognised as itself.
        GraphicsConfig graphics;
        // The start differs from every preset in aspect ratio and frame rate, so a match can only
        // come from what apply_preset wrote.
        graphics.ar_option = AspectRatio::Manual;
        ExtraGraphicsConfig extra;
        extra.widescreen = "off";
        extra.framerate = FramerateMode::Custom;
        ASSERT_TRUE(qvc::apply_preset(expected[i].id, graphics, extra));
        EXPECT_EQ(extra.preset, expected[i].id);
        EXPECT_EQ(qvc::detect_preset(graphics, extra), expected[i].id);
    }
    // The row index is fixed, so a preset inserted before this one breaks the check.
    EXPECT_EQ(presets[1].label, "Vantic (16:9 borders, 60 fps)");
}

// One pair of records passes through all the steps, so each preset is applied on top of what the
// last one left.
TEST(GraphicsPresets, ApplyingPresets) {
    GraphicsConfig graphics;
    // Not 1, so the later check proves that the native preset itself resets it; resolving alone
    // would keep the 4.
    graphics.ds_option = 4;
    ExtraGraphicsConfig extra;
    extra.shader = "crt";
    // No preset may lose the player's custom rate or shader, although the custom rate is not in
    // use while a preset is active.
    extra.framerate_custom = 77;
    ASSERT_TRUE(qvc::apply_preset("vanilla", graphics, extra));
    EXPECT_EQ(graphics.ar_option, AspectRatio::Original);
    EXPECT_EQ(extra.widescreen, "off");
    EXPECT_EQ(extra.resolution, ResolutionMode::Native);
    EXPECT_EQ(extra.framerate, FramerateMode::Fps60);
    EXPECT_EQ(graphics.ds_option, 1);
    EXPECT_EQ(graphics.res_option, Resolution::Original);
    EXPECT_EQ(graphics.rr_option, RefreshRate::Original);
    EXPECT_EQ(graphics.rr_manual_value, 60);
    EXPECT_EQ(extra.shader, "crt");
    EXPECT_EQ(extra.framerate_custom, 77);
    EXPECT_EQ(qvc::detect_preset(graphics, extra), "vanilla");

    // A named style has to survive a preset with borders; only "off" or an empty style is replaced
    // by "default".
    extra.widescreen = "stone_arch";
    ASSERT_TRUE(qvc::apply_preset("vantic_1440p_238", graphics, extra));
    EXPECT_EQ(extra.widescreen, "stone_arch");
    EXPECT_EQ(graphics.rr_option, RefreshRate::Manual);
    EXPECT_EQ(graphics.rr_manual_value, 238);
    EXPECT_EQ(graphics.res_option, Resolution::Auto);
    EXPECT_EQ(graphics.ds_option, 1);

    extra.widescreen = "off";
    ASSERT_TRUE(qvc::apply_preset("vantic", graphics, extra));
    EXPECT_EQ(extra.widescreen, "default");

    GraphicsConfig before_graphics = graphics;
    ExtraGraphicsConfig before_extra = extra;
    // Ids are case-sensitive, so "Vantic" is unknown, and the copies taken before show that a
    // failed call changes neither record.
    EXPECT_FALSE(qvc::apply_preset("Vantic", graphics, extra));
    EXPECT_EQ(graphics, before_graphics);
    EXPECT_EQ(extra, before_extra);

    // Borders off with Expand matches nothing, although "vanilla" has the same modes.
    extra.widescreen = "off";
    extra.resolution = ResolutionMode::Native;
    extra.framerate = FramerateMode::Fps60;
    graphics.ar_option = AspectRatio::Expand;
    EXPECT_EQ(qvc::detect_preset(graphics, extra), "custom");
}

// Runs resolve_extra_options on its own, without a preset, once for each frame rate mode and then
// for the resolution modes.
TEST(GraphicsPresets, FramerateAndResolutionFoldIntoTheRecord) {
    struct Case {
        FramerateMode mode;
        int32_t custom;
        RefreshRate rr;
        int32_t value;
    };
    const Case cases[] = {
        {FramerateMode::Fps60, 0, RefreshRate::Original, 60}, {FramerateMode::Fps90, 0, RefreshRate::Manual, 90},
        {FramerateMode::Fps120, 0, RefreshRate::Manual, 120}, {FramerateMode::Fps144, 0, RefreshRate::Manual, 144},
        {FramerateMode::Fps238, 0, RefreshRate::Manual, 238}, {FramerateMode::Uncapped, 0, RefreshRate::Manual, 1000},
        {FramerateMode::Custom, 5, RefreshRate::Manual, 20},  {FramerateMode::Custom, 5000, RefreshRate::Manual, 1000},
        {FramerateMode::Custom, 75, RefreshRate::Manual, 75}, {FramerateMode::VSync, 0, RefreshRate::Display, 33},
    };
    for (const Case& c : cases) {
        GraphicsConfig graphics;
        // No case expects 33 except VSync, where it shows that the manual rate was left alone. The
        // custom rates 5 and 5000 must come out as the limits 20 and 1000.
        graphics.rr_manual_value = 33;
        ExtraGraphicsConfig extra;
        extra.framerate = c.mode;
        extra.framerate_custom = c.custom;
        qvc::resolve_extra_options(graphics, extra);
        EXPECT_EQ(graphics.rr_option, c.rr) << int(c.mode) << "/" << c.custom;
        EXPECT_EQ(graphics.rr_manual_value, c.value) << int(c.mode) << "/" << c.custom;
    }

    // The last number is the ds_option expected after starting from 3: the native modes keep it,
    // and the modes that resolve to Auto set it to 1.
    const std::tuple<ResolutionMode, Resolution, int32_t> resolutions[] = {
        {ResolutionMode::Native, Resolution::Original, 3}, {ResolutionMode::Native2x, Resolution::Original2x, 3},
        {ResolutionMode::Res720p, Resolution::Auto, 1},    {ResolutionMode::Res2160p, Resolution::Auto, 1},
        {ResolutionMode::Window, Resolution::Auto, 1},
    };
    for (auto [mode, res, ds] : resolutions) {
        GraphicsConfig graphics;
        graphics.ds_option = 3;
        graphics.ar_option = AspectRatio::Expand;
        ExtraGraphicsConfig extra;
        // An empty style must count as no borders, just like "off"; otherwise Expand would be
        // replaced by Original.
        extra.widescreen = "";
        extra.resolution = mode;
        qvc::resolve_extra_options(graphics, extra);
        EXPECT_EQ(graphics.res_option, res) << int(mode);
        EXPECT_EQ(graphics.ds_option, ds) << int(mode);
        EXPECT_EQ(graphics.ar_option, AspectRatio::Expand) << "no borders, aspect ratio kept";
    }
}

// The expected sizes depend on float arithmetic and on dropped fractions, so a change to double or
// to rounding can move them by a pixel.
TEST(GraphicsPresets, WindowSizeFitsTheUsableAreaInSinglePrecision) {
    struct Case {
        int width, height, usable_width, usable_height, out_width, out_height;
    };
    // In the second case the scale is 1400/2160, and 2160 times that lands just under 1400 in
    // float, hence 1399. The third has room to spare and must not grow. The last two have no
    // usable area on one side and stay as they are.
    const Case cases[] = {
        {1920, 1080, 1920, 1040, 1848, 1040}, {3840, 2160, 2560, 1400, 2488, 1399}, {1707, 960, 3840, 2160, 1707, 960},
        {1280, 720, 0, 1080, 1280, 720},      {1280, 720, 1920, -5, 1280, 720},
    };
    for (const Case& c : cases) {
        int width = c.width, height = c.height;
        qvc::fit_window_size(width, height, c.usable_width, c.usable_height);
        EXPECT_EQ(width, c.out_width) << c.width << "x" << c.height << " in " << c.usable_width;
        EXPECT_EQ(height, c.out_height) << c.width << "x" << c.height << " in " << c.usable_width;
    }
    int width = 0, height = 0;
    ExtraGraphicsConfig extra;
    // A default record asks for no fixed size.
    EXPECT_FALSE(qvc::get_requested_window_size(extra, width, height));
    extra.resolution = ResolutionMode::Res1440p;
    EXPECT_TRUE(qvc::get_requested_window_size(extra, width, height));
    EXPECT_EQ(width, 2560);
    EXPECT_EQ(height, 1440);
}

namespace {

// Records the hook calls in order; the hooks are plain functions without state of their own, so
// the log is global.
std::vector<std::string> refresh_log;

void widescreen_refresh() {
    // Must be able to read the live record: the store has released its lock.
    refresh_log.push_back("widescreen:" + qvc::get_extra_graphics_config().widescreen);
}
void hifps_refresh() { refresh_log.push_back("hifps"); }

// The dummy video driver's one display is 1024 by 768.
class WindowSizeTest : public ::testing::Test {
protected:
    // Starts SDL for each test and ends it in TearDown, so no window or display state passes from
    // one test to the next.
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // The fullscreen step below leaves its mode in the shared renderer record, and fullscreen
        // would make every resize request a no-op.
        palimon::renderer::set_graphics_config(GraphicsConfig{});
    }
    void TearDown() override {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Sets up one case and applies it. The record is stored first because the request reads the
    // live copy, and the starting size comes before the request because the border modes work from
    // the current height.
    void request(ResolutionMode mode, const char* widescreen, int width, int height) {
        ExtraGraphicsConfig extra;
        extra.resolution = mode;
        extra.widescreen = widescreen;
        qvc::set_extra_graphics_config(extra);
        SDL_SetWindowSize(window, width, height);
        qvc::apply_window_size_request(window);
    }
    std::pair<int, int> size() {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return {w, h};
    }
    SDL_Window* window = nullptr;
};

}  // namespace

// Compares the size after each request with the expected one, at sizes on both sides of the 16:9
// limit and for sizes too large for the display.
TEST_F(WindowSizeTest, ResizesForBordersAndFixedResolutions) {
    struct Case {
        ResolutionMode mode;
        const char* widescreen;
        int width, height;
        std::pair<int, int> expected;
    };
    // At a height of 540 the limit is 16 * 540 - 9 = 8631: a width of 959 gives 9 * 959 = 8631 and
    // stays, while 958 gives 8622 and grows to 960. A 1920x1080 request is scaled by 1024/1920 to
    // 1024x576.
    const Case cases[] = {
        // 16:9 of 540 high is 960 wide; it fits the display as it is.
        {ResolutionMode::Window, "default", 720, 540, {960, 540}},
        {ResolutionMode::Window, "default", 958, 540, {960, 540}},
        // Within a pixel of 16:9 counts as wide enough.
        {ResolutionMode::Window, "default", 959, 540, {959, 540}},
        {ResolutionMode::Window, "default", 1000, 540, {1000, 540}},
        {ResolutionMode::Native, "off", 720, 540, {720, 540}},
        // 1280x960 asks for 1707x960, scaled by min(1024/1707, 768/960).
        {ResolutionMode::Native2x, "stone", 1280, 960, {1024, 575}},
        {ResolutionMode::Res1080p, "off", 320, 240, {1024, 576}},
    };
    for (const Case& c : cases) {
        request(c.mode, c.widescreen, c.width, c.height);
        EXPECT_EQ(size(), c.expected) << int(c.mode) << " " << c.width << "x" << c.height;
    }
    GraphicsConfig fullscreen;
    fullscreen.wm_option = palimon::renderer::WindowMode::Fullscreen;
    palimon::renderer::set_graphics_config(fullscreen);
    // The same request gave 1024x576 in a window; in fullscreen the starting size must remain.
    request(ResolutionMode::Res1080p, "off", 320, 240);
    EXPECT_EQ(size(), std::make_pair(320, 240));
    // Passes if it simply returns, since a null window has to be accepted.
    qvc::apply_window_size_request(nullptr);
}

// The first hook reads the record back, so the test would hang or fail if the store still held its
// lock. The log also fixes the order, widescreen before frame rate, and shows that the hook sees
// the new style and not the old one.
TEST(GraphicsPresets, StoringTheLiveRecordRefreshesTheGlueAfterUnlocking) {
    qvc::set_graphics_refresh_hooks({widescreen_refresh, hifps_refresh});
    ExtraGraphicsConfig extra;
    extra.widescreen = "stone";
    refresh_log.clear();
    qvc::set_extra_graphics_config(extra);
    EXPECT_EQ(refresh_log, (std::vector<std::string>{"widescreen:stone", "hifps"}));
    // Empty hooks again, or later stores in other tests would keep calling these functions.
    qvc::set_graphics_refresh_hooks({});
}
