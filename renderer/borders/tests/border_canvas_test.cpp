// What setCanvas accepts: sizes up to 8192 a side, an inner part no wider than the canvas, and never more bytes
// than the caller's buffer holds.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/borders/widescreen_borders.h"

namespace PRISMO {
namespace {

TEST(BorderCanvas, SetCanvasLimits) {
    std::vector<uint8_t> pixels(size_t(8193) * 4 * 2, 0x7F);
    const struct {
        uint32_t width, height, inner;
        size_t bytes;
        bool accepted;
    } cases[] = {
        {8192, 1, 320, 8192 * 4, true},
        {8193, 1, 320, 8193 * 4, false},
        {1, 8193, 1, 8193 * 4, false},
        {480, 2, 0, 480 * 8, false},
        {480, 2, 481, 480 * 8, false},
        {480, 2, 480, 480 * 8, true},
        {480, 2, 320, 480 * 8 - 1, false},  // one byte short of the canvas
        {2, 2, 1, 0, false},
    };
    for (const auto& c : cases) {
        WidescreenBorders borders;
        EXPECT_EQ(borders.setCanvas(pixels.data(), c.bytes, c.width, c.height, c.inner), c.accepted)
            << c.width << "x" << c.height << " inner " << c.inner << " bytes " << c.bytes;
        EXPECT_EQ(borders.hasWaitingCanvas(), c.accepted);
    }
}

TEST(BorderCanvas, RefusalKeepsTheWaitingCanvasAndNoPixelsRemoveIt) {
    WidescreenBorders borders;
    EXPECT_FALSE(borders.isEnabled());
    EXPECT_EQ(borders.getShaderScope(), WidescreenBorders::ShaderScope::Picture);
    const std::vector<uint8_t> pixels(480 * 240 * 4, 1);
    ASSERT_TRUE(borders.setCanvas(pixels.data(), pixels.size(), 480, 240, 320));
    EXPECT_FALSE(borders.setCanvas(pixels.data(), pixels.size(), 480, 240, 0));
    EXPECT_TRUE(borders.hasWaitingCanvas());
    EXPECT_TRUE(borders.setCanvas(nullptr, 0, 0, 0, 0));
    EXPECT_TRUE(borders.hasWaitingCanvas()) << "the removal itself waits for the next present";
}

}  // namespace
}  // namespace PRISMO
