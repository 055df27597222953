// Scaled render-target sizes, their misalignment on the grid of whole scaled pixels, and the even-width fix.
#include "renderer/frame_pipeline/target_size.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PRISMO;

namespace {

// Checks how a target's size follows from its unscaled size and a scale per axis, and how a scale
// is adjusted to give an even width. Each axis is held between 1 and 16384 on its own: 4096 * 8 =
// 32768 becomes 16384, while zero, negative and NaN scales give 1.
TEST(ScaledSize, Table) {
    struct Case {
        uint32_t width, height;
        TargetScale scale;
        uint32_t scaledWidth, scaledHeight, misalignX;
    } cases[] = {
        {320, 240, {2.0f, 2.0f}, 640, 480, 0},
        {320, 240, {2.6667f, 2.0f}, 853, 480, 0},
        {320, 240, {2.66875f, 2.0f}, 854, 480, 1},
        {320, 240, {4.0f, 3.0f}, 1280, 720, 2},
        {320, 240, {0.0f, 0.0f}, 1, 1, 0},
        {320, 240, {-2.0f, 1.0f}, 1, 240, 0},
        {320, 240, {NAN, NAN}, 1, 1, 0},
        {320, 240, {1e30f, INFINITY}, 16384, 16384, 0},
        {4096, 4096, {8.0f, 8.0f}, 16384, 16384, 0},
        {0, 0, {2.0f, 2.0f}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const ScaledSize size = computeScaledSize(c.width, c.height, c.scale);
        EXPECT_EQ(size.width, c.scaledWidth) << c.scale.x << " " << c.scale.y;
        EXPECT_EQ(size.height, c.scaledHeight) << c.scale.x << " " << c.scale.y;
        EXPECT_EQ(size.misalignX, c.misalignX) << c.scale.x << " " << c.scale.y;
    }
}

TEST(ScaledSize, FixedResolutionScaleMakesTheWidthEven) {
    // 320 * 2.5 = 800 is even already, so the scale is kept.
    EXPECT_FLOAT_EQ(computeFixedResolutionScale(320, {2.5f, 2.0f}).x, 2.5f);
    const TargetScale fixed = computeFixedResolutionScale(320, {2.503f, 2.0f});
    // 320 * 2.503 = 800.96 is taken to the even width 802, and the scale is derived back from it
    // as 2.50625. Y is not touched.
    EXPECT_FLOAT_EQ(fixed.x, 802.0f / 320.0f);
    EXPECT_FLOAT_EQ(fixed.y, 2.0f);
    // A zero width cannot be divided by, so the scale comes back unchanged.
    EXPECT_FLOAT_EQ(computeFixedResolutionScale(0, {2.503f, 2.0f}).x, 2.503f);
}

}  // namespace
