// The present thread on lavapipe with the validation layer: the picture the video interface shows, decoded from
// the RDRAM bytes of the record, fitted into a 1920 x 1080 swap chain between black bars.
#include <gtest/gtest.h>

#include "queue_fixture.h"

namespace prismo_test {
namespace {

constexpr uint32_t FbAddress = 0x100000;

// 8 x 8 blocks of white, red, green and blue, alpha set.
uint16_t checker(uint32_t x, uint32_t y) {
    static constexpr uint16_t colours[4] = {0xFFFF, 0xF801, 0x07C1, 0x003F};
    return colours[(x / 8) % 2 + 2 * ((y / 8) % 2)];
}

uint32_t checkerRGBA(uint32_t x, uint32_t y) {
    static constexpr uint32_t colours[4] = {0xFFFFFFFF, 0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    return colours[(x / 8) % 2 + 2 * ((y / 8) % 2)];
}

TEST_F(QueueTest, ChequeredRamPictureFillsTheWindowBetweenBlackBars) {
    shared->filtering = PictureFiltering::Nearest;
    startQueues(1920, 1080);
    PresentRecord record;
    record.vi = visibleVI(FbAddress);
    record.framebufferBytes = ramPicture(320, 240, checker);
    record.presentId = 1;
    showAndWait(record);
    ASSERT_EQ(swapChain->presentCount(), 1u);
    const Picture picture = shown();
    EXPECT_EQ(compareGolden(picture, "vi_checker_1920x1080", 0, 0), "");

    // The 640 x 480 output space scaled by 2.25 is 1440 wide, centred: bars of 240 on each side. Each console
    // pixel covers 4.5 output pixels; the last half texel on the right and bottom is the VI's black edge.
    const uint32_t black = 0x000000FF;
    const struct {
        uint32_t x, y, rgba;
    } pixels[] = {
        {0, 0, black},
        {239, 540, black},
        {1680, 540, black},
        {1919, 1079, black},
        {240, 0, checkerRGBA(0, 0)},
        {275, 0, checkerRGBA(7, 0)},
        {276, 0, checkerRGBA(8, 0)},
        {240, 36, checkerRGBA(0, 8)},
        {1001, 500, checkerRGBA(169, 111)},
        {1677, 1077, checkerRGBA(319, 239)},
        {1678, 500, black},
        {1000, 1078, black},
    };
    for (const auto& p : pixels) EXPECT_EQ(picture.at(p.x, p.y), p.rgba) << p.x << "," << p.y;
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
