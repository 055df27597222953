// Screen updates: presents only on visible change, the VI history behind the frame rate, and a snapshot that stays
// inside the window whatever size the VI registers claim.
#include <gtest/gtest.h>

#include "test_support.h"

namespace PRISMO::test {
namespace {

constexpr uint32_t kFramebuffer = 0x100000;

VI shown(uint32_t address = kFramebuffer, uint32_t width = 320, uint32_t height = 240) {
    return VI{address, width, height, 2, true};
}

TEST(ScreenUpdate, RepeatsQueueNothingAndCountTheRepeat) {
    Harness h;
    h.state.updateScreen(shown(), false);
    ASSERT_EQ(h.seam.presents.size(), 1u);
    EXPECT_EQ(h.seam.presents[0].snapshot.size(), 320u * 240u * 2u);
    h.state.updateScreen(shown(), false);
    EXPECT_EQ(h.seam.presents.size(), 1u);
    EXPECT_EQ(h.state.viRepeatCount, 1);
    // A CPU write into the shown image changes its hash: a present.
    h.rdram.word(kFramebuffer + 64, 0x12345678);
    h.state.updateScreen(shown(), false);
    EXPECT_EQ(h.seam.presents.size(), 2u);
    EXPECT_EQ(h.seam.presents[1].presentId, 2u);
}

TEST(ScreenUpdate, InvisibleChangeQueuesAPresentButNoHistory) {
    Harness h;
    VI hidden = shown();
    hidden.visible = false;
    h.state.updateScreen(hidden, false);
    EXPECT_EQ(h.seam.presents.size(), 1u);
    EXPECT_EQ(h.state.viHistory.viCursor, 0u);
}

TEST(ScreenUpdate, FrameRateFollowsThreeEqualCounts) {
    Harness h;
    // Two updates per game frame, alternating between two framebuffers.
    for (int frame = 0; frame < 8; frame++)
        for (int repeat = 0; repeat < 2; repeat++)
            h.state.updateScreen(shown(kFramebuffer + (frame & 1) * 0x40000), false);
    EXPECT_EQ(h.state.viHistory.logicalRateFromFactors(), 30u);
}

TEST(ScreenUpdate, SnapshotOfAnImagePastTheWindowIsZeroFilledNotRead) {
    Harness h;
    h.state.updateScreen(shown(kRdramSize - 0x100, 640, 480), false);
    ASSERT_EQ(h.seam.presents.size(), 1u);
    const auto& snapshot = h.seam.presents[0].snapshot;
    ASSERT_EQ(snapshot.size(), 640u * 480u * 2u);
    EXPECT_EQ(snapshot.back(), 0);
}

}  // namespace
}  // namespace PRISMO::test
