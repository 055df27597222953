// Where the border canvas lands beside the picture, the compose target's size and which path a present takes.
#include "renderer/borders/border_plan.h"

#include <gtest/gtest.h>

namespace PRISMO {
namespace {

// Each case fixes the picture and the window and checks the unclamped canvas viewport apart from
// the clamped scissor. The viewport may start left of the window, while the scissor may not.
TEST(BorderPlan, CanvasCentredOnThePictureAtThePictureScale) {
    // The middle 320 of 480 columns stand for the picture, so the canvas is 1.5 times the
    // picture's width with 80 columns on each side.
    const BorderCanvasSize canvas{480, 240, 320};
    const struct Case {
        const char* name;
        RenderViewport picture;
        RenderRect pictureScissor;
        uint32_t targetWidth, targetHeight;
        RenderViewport expected;
        RenderRect scissor;
        bool visible;
    } cases[] = {
        // 4.5 times in both directions: 480 x 4.5 = 2160 wide, centred on 240 + 720 = 960.
        {"16:9",
         {240, 0, 1440, 1080, 0, 1},
         {240, 0, 1680, 1080},
         1920,
         1080,
         {-120, 0, 2160, 1080, 0, 1},
         {0, 0, 1920, 1080},
         true},
        {"4:3 fills the window",
         {0, 0, 1440, 1080, 0, 1},
         {0, 0, 1440, 1080},
         1440,
         1080,
         {-360, 0, 2160, 1080, 0, 1},
         {0, 0, 1440, 1080},
         false},
        // A window a little wider than the picture: the borders show on both sides.
        {"slightly wide",
         {10, 0, 640, 480, 0, 1},
         {10, 0, 650, 480},
         660,
         480,
         {-150, 0, 960, 480, 0, 1},
         {0, 0, 660, 480},
         true},
        // Letterboxed: the canvas follows the picture's top and height.
        {"letterboxed",
         {0, 60, 640, 480, 0, 1},
         {0, 60, 640, 540},
         1000,
         600,
         {-160, 60, 960, 480, 0, 1},
         {0, 60, 800, 540},
         true},
    };
    for (const Case& c : cases) {
        const BorderPlan plan = planBorderCanvas(canvas, c.picture, c.pictureScissor, c.targetWidth, c.targetHeight);
        // In the 4:3 case the canvas reaches 360 pixels past both window edges, but the clamped
        // scissor equals the picture, so nothing shows. In the letterboxed case only the right
        // side shows, as 800 lies beyond the picture's edge at 640.
        EXPECT_EQ(plan.visible, c.visible) << c.name;
        EXPECT_FLOAT_EQ(plan.canvasViewport.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(plan.canvasViewport.y, c.expected.y) << c.name;
        EXPECT_FLOAT_EQ(plan.canvasViewport.width, c.expected.width) << c.name;
        EXPECT_FLOAT_EQ(plan.canvasViewport.height, c.expected.height) << c.name;
        EXPECT_EQ(plan.canvasViewport.maxDepth, 1.0f) << c.name;
        EXPECT_EQ(plan.canvasScissor.left, c.scissor.left) << c.name;
        // Only the letterboxed case has a top other than 0: the canvas starts at 60 with the
        // picture and ends at 540, short of the window's 600.
        EXPECT_EQ(plan.canvasScissor.top, c.scissor.top) << c.name;
        EXPECT_EQ(plan.canvasScissor.right, c.scissor.right) << c.name;
        EXPECT_EQ(plan.canvasScissor.bottom, c.scissor.bottom) << c.name;
        // The picture's scissor has to pass through the plan unchanged.
        EXPECT_EQ(plan.pictureScissor.right, c.pictureScissor.right) << c.name;
    }
}

// A width of 0 is enough for the early return, even with a full height. The default plan is
// checked too, since that return and a present without borders both hand out default values, and
// the depth range must still end at 1.
TEST(BorderPlan, EmptyPictureViewportIsNotVisible) {
    const BorderPlan plan = planBorderCanvas({480, 240, 320}, {0, 0, 0, 1080, 0, 1}, {}, 1920, 1080);
    EXPECT_FALSE(plan.visible);
    const BorderPlan none;
    EXPECT_EQ(none.canvasViewport.maxDepth, 1.0f);
    EXPECT_EQ(none.pictureViewport.maxDepth, 1.0f);
}

// The first case is a 1080 line window showing 240 source lines: 1920 x 240 / 1080 = 426.7, which
// rounds to 427. The last has an offset scissor, where only the extent counts: 300 - 100 = 200.
TEST(BorderPlan, ComposeSizeInSourceTexelsAtLeastOne) {
    const struct {
        RenderRect scissor;
        float texelsPerPixel;
        uint32_t width, height;
    } cases[] = {
        {{0, 0, 1920, 1080}, 240.0f / 1080.0f, 427, 240},
        {{0, 0, 2, 2}, 0.2f, 1, 1},  // 0.4 rounds to 0, raised to 1
        {{0, 0, 5, 3}, 0.5f, 3, 2},  // 2.5 and 1.5: halves away from zero
        {{100, 50, 300, 150}, 1.0f, 200, 100},
    };
    for (const auto& c : cases) {
        const ComposeSize size = composeSizeFor(c.scissor, c.texelsPerPixel);
        EXPECT_EQ(size.width, c.width) << c.scissor.right;
        EXPECT_EQ(size.height, c.height) << c.scissor.right;
    }
    // The picture's scissor moved into the compose target and clamped to it.
    const RenderRect moved = scaleRectInto({240, 0, 1680, 1080}, 0, 0, 240.0f / 1080.0f, {427, 240});
    // At 240 / 1080 the left edge 240 becomes 53.3 and the right edge 1680 becomes 373.3, both
    // rounded down; 1080 lands exactly on the limit of 240.
    EXPECT_EQ(moved.left, 53);
    EXPECT_EQ(moved.right, 373);
    EXPECT_EQ(moved.bottom, 240);
    // At scale 1 without an offset only the clamping acts: negative edges rise to 0, and 500 falls
    // to the limit of its own axis.
    const RenderRect clamped = scaleRectInto({-10, -10, 500, 500}, 0, 0, 1.0f, {100, 80});
    EXPECT_EQ(clamped.left, 0);
    EXPECT_EQ(clamped.top, 0);
    EXPECT_EQ(clamped.right, 100);
    EXPECT_EQ(clamped.bottom, 80);
}

TEST(BorderPlan, OnlyVisibleBordersUnderActivePostProcessingWithBorderScopeAreComposed) {
    // Counts through all eight combinations of the three flags, one bit each; only 7, with every
    // flag set, may choose the composed path.
    for (int bits = 0; bits < 8; ++bits) {
        const bool visible = bits & 1, post = bits & 2, scope = bits & 4;
        EXPECT_EQ(composeBordersWithPicture(visible, post, scope), bits == 7) << bits;
    }
}

}  // namespace
}  // namespace PRISMO
