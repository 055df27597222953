// Game rectangles turned into target regions: rounding, saturation at the int32 limits, and clipping to the target.
#include "renderer/frame_pipeline/rect_math.h"

#include <gtest/gtest.h>

using namespace PRISMO;

namespace {

// Coordinates are quarter pixels, rounded outwards to whole pixels both before and after scaling.
// In the second case 5 to 7 becomes pixels 1 to 2, scaled by 1.5 to 1.5 and 3, then 1 and 3, which
// is 4 to 12.
TEST(RectMath, ScaledRectRoundsOutwardsAndSaturates) {
    struct Case {
        RdpRect rect;
        float sx, sy;
        RdpRect expected;
    } cases[] = {
        {RdpRect::of(4, 4, 9, 9), 2.0f, 2.0f, RdpRect::of(8, 8, 24, 24)},
        {RdpRect::of(5, 6, 7, 8), 1.5f, 1.5f, RdpRect::of(4, 4, 12, 12)},
        {RdpRect::of(-8, -8, 8, 8), 2.0f, 2.0f, RdpRect::of(-16, -16, 16, 16)},
        {RdpRect::of(0, 0, INT32_MAX, INT32_MAX), 4.0f, 4.0f, RdpRect::of(0, 0, INT32_MAX, INT32_MAX)},
        {RdpRect::of(INT32_MIN, INT32_MIN, 0, 0), 4.0f, 4.0f, RdpRect::of(INT32_MIN, INT32_MIN, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaledRect(c.rect, c.sx, c.sy), c.expected) << c.rect.ulx << " " << c.rect.lrx;
    }
    // A default-constructed rectangle is the null one and must stay null when scaled.
    const RdpRect null;
    EXPECT_EQ(scaledRect(null, 2.0f, 2.0f), null);
}

// The result is position and size in whole pixels: 5 to 10 covers pixels 1 to 3, so x is 1 and the
// width 2. Rectangles beyond the target or without width give the empty result.
TEST(RectMath, ClampedPixelRectStaysInsideTheTarget) {
    struct Case {
        RdpRect rect;
        PixelRect expected;
    } cases[] = {
        {RdpRect::of(0, 0, 1280, 960), {0, 0, 320, 240}},
        {RdpRect::of(5, 6, 10, 11), {1, 1, 2, 2}},
        {RdpRect::of(-400, -400, 400, 400), {0, 0, 100, 100}},
        {RdpRect::of(0, 0, INT32_MAX, INT32_MAX), {0, 0, 320, 240}},
        {RdpRect::of(2000, 0, 4000, 100), {}},
        {RdpRect::of(40, 40, 40, 80), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampedPixelRect(c.rect, 320, 240), c.expected) << c.rect.ulx << " " << c.rect.lrx;
    }
    EXPECT_EQ(clampedPixelRect(RdpRect{}, 320, 240), PixelRect{});
}

}  // namespace
