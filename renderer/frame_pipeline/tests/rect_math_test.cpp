// Game rectangles turned into target regions: rounding, saturation at the int32 limits, and clipping to the target.
#include "PRISMO/frame_pipeline/rect_math.h"

#include <gtest/gtest.h>

using namespace PRISMO;

namespace {

TEST(RectMath, ScaledRectRoundsOutwardsAndSaturates) {
    struct Case {
        FixedRect rect;
        float sx, sy;
        FixedRect expected;
    } cases[] = {
        {FixedRect::of(4, 4, 9, 9), 2.0f, 2.0f, FixedRect::of(8, 8, 24, 24)},
        {FixedRect::of(5, 6, 7, 8), 1.5f, 1.5f, FixedRect::of(4, 4, 12, 12)},
        {FixedRect::of(-8, -8, 8, 8), 2.0f, 2.0f, FixedRect::of(-16, -16, 16, 16)},
        {FixedRect::of(0, 0, INT32_MAX, INT32_MAX), 4.0f, 4.0f, FixedRect::of(0, 0, INT32_MAX, INT32_MAX)},
        {FixedRect::of(INT32_MIN, INT32_MIN, 0, 0), 4.0f, 4.0f, FixedRect::of(INT32_MIN, INT32_MIN, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaledRect(c.rect, c.sx, c.sy), c.expected) << c.rect.ulx << " " << c.rect.lrx;
    }
    const FixedRect null;
    EXPECT_EQ(scaledRect(null, 2.0f, 2.0f), null);
}

TEST(RectMath, ClampedPixelRectStaysInsideTheTarget) {
    struct Case {
        FixedRect rect;
        PixelRect expected;
    } cases[] = {
        {FixedRect::of(0, 0, 1280, 960), {0, 0, 320, 240}},
        {FixedRect::of(5, 6, 10, 11), {1, 1, 2, 2}},
        {FixedRect::of(-400, -400, 400, 400), {0, 0, 100, 100}},
        {FixedRect::of(0, 0, INT32_MAX, INT32_MAX), {0, 0, 320, 240}},
        {FixedRect::of(2000, 0, 4000, 100), {}},
        {FixedRect::of(40, 40, 40, 80), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampedPixelRect(c.rect, 320, 240), c.expected) << c.rect.ulx << " " << c.rect.lrx;
    }
    EXPECT_EQ(clampedPixelRect(FixedRect{}, 320, 240), PixelRect{});
}

}  // namespace
