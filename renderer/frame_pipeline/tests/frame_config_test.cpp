// The render thread's configuration copy (resolution scale, aspect ratios, target rate) and the present thread's
// vsync and present-wait choices.
#include "renderer/frame_pipeline/frame_config.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PRISMO;

namespace {

// Sets just the swap chain size; everything else keeps the defaults of FrameConfigInputs, and each
// test overrides what it is about.
FrameConfigInputs window(uint32_t w, uint32_t h) {
    FrameConfigInputs in;
    in.swapChainWidth = w;
    in.swapChainHeight = h;
    return in;
}

TEST(FrameConfig, WindowIntegerScaleMultiplier) {
    // The multiplier is the window height over 240, rounded up: 1080 / 240 is 4.5 and gives 5, and
    // 241 already gives 2. A height of zero still gives 1, so a target never gets a zero scale.
    struct Case {
        uint32_t height;
        float multiplier;
    } cases[] = {{480, 2.0f}, {720, 3.0f}, {1080, 5.0f}, {240, 1.0f}, {241, 2.0f}, {0, 1.0f}};
    for (const Case& c : cases) {
        FrameConfigInputs in = window(c.height == 0 ? 0 : 640, c.height);
        in.resolution = ResolutionMode::WindowIntegerScale;
        const WorkloadConfiguration config = computeWorkloadConfiguration(in);
        EXPECT_FLOAT_EQ(config.resolutionScale.y, c.multiplier) << c.height;
    }
}

TEST(FrameConfig, AspectRatios) {
    FrameConfigInputs expand = window(1920, 1080);
    expand.aspectRatio = AspectMode::Expand;
    WorkloadConfiguration c = computeWorkloadConfiguration(expand);
    EXPECT_FLOAT_EQ(c.aspectRatioSource, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.aspectRatioTarget, 1920.0f / 1080.0f);
    // Target over source: (16 / 9) / (4 / 3) is 4 / 3. The horizontal scale below is the vertical
    // one times this factor.
    EXPECT_FLOAT_EQ(c.aspectRatioScale, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.resolutionScale.x, 4.0f / 3.0f * c.resolutionScale.y);

    // A square window is narrower than 4:3, and the target stays at 4:3: expanding only ever
    // widens the picture.
    FrameConfigInputs tall = window(1000, 1000);
    tall.aspectRatio = AspectMode::Expand;
    EXPECT_FLOAT_EQ(computeWorkloadConfiguration(tall).aspectRatioTarget, 4.0f / 3.0f);
    // With no window the ratio would be 0 / 0, so the source ratio is expected instead.
    FrameConfigInputs noWindow = window(0, 0);
    noWindow.aspectRatio = AspectMode::Expand;
    EXPECT_FLOAT_EQ(computeWorkloadConfiguration(noWindow).aspectRatioTarget, 4.0f / 3.0f);

    // The percentage tells how far the extended ratio lies between 4:3 and the picture's ratio,
    // clamped to 0 and 1. For 5 / 3 within 2.0 it is (1 / 3) / (2 / 3), or 0.5; 3.0 clamps to 1
    // and 1.0 to 0. An Original picture leaves no span to divide by, so there Expand gives 1 and
    // the other modes 0.
    struct Ext {
        AspectMode picture;
        double pictureTarget;
        AspectMode ext;
        double extTarget;
        float percentage;
    } exts[] = {
        {AspectMode::Manual, 2.0, AspectMode::Manual, 5.0 / 3.0, 0.5f},
        {AspectMode::Manual, 2.0, AspectMode::Manual, 3.0, 1.0f},
        {AspectMode::Manual, 2.0, AspectMode::Manual, 1.0, 0.0f},
        {AspectMode::Original, 2.0, AspectMode::Manual, 2.0, 0.0f},
        {AspectMode::Original, 2.0, AspectMode::Expand, 2.0, 1.0f},
        {AspectMode::Original, 2.0, AspectMode::Original, 2.0, 0.0f},
    };
    for (const Ext& e : exts) {
        FrameConfigInputs in = window(1920, 1080);
        in.aspectRatio = e.picture;
        in.aspectTarget = e.pictureTarget;
        in.extAspectRatio = e.ext;
        in.extAspectTarget = e.extTarget;
        EXPECT_NEAR(computeWorkloadConfiguration(in).extAspectPercentage, e.percentage, 1e-5f) << e.extTarget;
    }
}

TEST(FrameConfig, TargetRateIsCappedAtTheDisplayUnlessAllowed) {
    // The manual rate matters only in Manual mode, where 144 on a 60 Hz display becomes 60 unless
    // going above is allowed. A display rate of 0 means it is not known and sets no cap, so 144
    // stays. A negative manual rate becomes 0, the same value Original gives.
    struct Case {
        RefreshMode mode;
        int32_t manual;
        uint32_t display;
        bool allowAbove;
        uint32_t target;
    } cases[] = {
        {RefreshMode::Original, 144, 60, false, 0}, {RefreshMode::Display, 144, 75, false, 75},
        {RefreshMode::Manual, 144, 60, false, 60},  {RefreshMode::Manual, 144, 60, true, 144},
        {RefreshMode::Manual, 144, 0, false, 144},  {RefreshMode::Manual, 30, 60, false, 30},
        {RefreshMode::Manual, -5, 60, false, 0},
    };
    for (const Case& c : cases) {
        FrameConfigInputs in = window(640, 480);
        in.refreshRate = c.mode;
        in.refreshRateTarget = c.manual;
        in.displayRate = c.display;
        in.allowAboveDisplay = c.allowAbove;
        EXPECT_EQ(computeWorkloadConfiguration(in).targetRate, c.target) << c.manual << " " << c.display;
    }
}

TEST(FrameConfig, UnusableMultipliersCountAsOne) {
    // NaN fails every ordered comparison, so a plain test for m <= 0 would let it through, and
    // infinity passes that test as well; both need a check of their own.
    for (double m : {0.0, -2.0, double(NAN), double(INFINITY)}) {
        FrameConfigInputs in = window(640, 480);
        in.resolution = ResolutionMode::Manual;
        in.resolutionMultiplier = m;
        // Converted straight to an unsigned 32-bit value, -3 would become 4294967293.
        in.downsampleMultiplier = -3;
        const WorkloadConfiguration c = computeWorkloadConfiguration(in);
        EXPECT_FLOAT_EQ(c.resolutionScale.y, 1.0f) << m;
        EXPECT_EQ(c.downsampleMultiplier, 1u);
    }
    // A usable multiplier is passed on unrounded, unlike the window integer scale.
    FrameConfigInputs manual = window(640, 480);
    manual.resolution = ResolutionMode::Manual;
    manual.resolutionMultiplier = 2.5;
    EXPECT_FLOAT_EQ(computeWorkloadConfiguration(manual).resolutionScale.y, 2.5f);
}

TEST(FrameConfig, VsyncAndPresentWait) {
    // Vsync goes off only when Manual mode may exceed the display and its rate is higher: 144 over
    // 60 does, 60 on 60 does not. An unknown display rate of 0 counts as exceeded, and Display
    // mode ignores the manual 144.
    struct Case {
        RefreshMode mode;
        int32_t manual;
        uint32_t display;
        bool allowAbove;
        bool vsync;
    } cases[] = {
        {RefreshMode::Manual, 144, 60, true, false}, {RefreshMode::Manual, 60, 60, true, true},
        {RefreshMode::Manual, 60, 0, true, false},   {RefreshMode::Manual, 144, 60, false, true},
        {RefreshMode::Display, 144, 60, true, true},
    };
    for (const Case& c : cases) {
        FrameConfigInputs in;
        in.refreshRate = c.mode;
        in.refreshRateTarget = c.manual;
        in.displayRate = c.display;
        in.allowAboveDisplay = c.allowAbove;
        EXPECT_EQ(vsyncEnabled(in), c.vsync) << c.manual << " " << c.display;
    }
    // Refused only for this combination of the last three arguments; each of the next three lines
    // changes one of them and expects true.
    EXPECT_FALSE(presentWaitUsable(true, true, 0x10DE, 2));
    EXPECT_TRUE(presentWaitUsable(true, true, 0x10DE, 1));
    EXPECT_TRUE(presentWaitUsable(true, false, 0x10DE, 2));
    EXPECT_TRUE(presentWaitUsable(true, true, 0x1002, 2));
    // A false first argument refuses whatever the others say.
    EXPECT_FALSE(presentWaitUsable(false, true, 0x1002, 1));
}

}  // namespace
