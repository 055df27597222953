/*
 * Pins down edge cases of the fixed-point rectangles and matrices, the colour conversions and the
 * thread helpers. The expected numbers record rounding, bit layout and fallback behaviour that
 * callers can depend on.
 */
#include "renderer/interface/prismo_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/platform/thread.h"

using namespace PRISMO;

TEST(FixedRect, NullEmptyMergeIntersect) {
    FixedRect r;
    EXPECT_TRUE(r.isNull());
    EXPECT_TRUE(r.isEmpty());
    // Merging into a null rectangle takes over the other one instead of stretching from the
    // origin.
    r.merge(FixedRect(4, 8, 40, 80));
    EXPECT_EQ(r, FixedRect(4, 8, 40, 80));
    const FixedRect disjoint = FixedRect(0, 0, 40, 40).intersection(FixedRect(80, 80, 120, 120));
    // The larger left edge, 80, and the smaller right edge, 40, leave an inverted rectangle, which
    // counts as null.
    EXPECT_EQ(disjoint, FixedRect(80, 80, 40, 40));
    EXPECT_TRUE(disjoint.isNull());
    EXPECT_TRUE(FixedRect(0, 0, 40, 40).contains(40, 40));
    EXPECT_FALSE(FixedRect().contains(0, 0));
    // With equal left and right edges the rectangle is empty, but it is not inverted and so not
    // null.
    EXPECT_TRUE(FixedRect(0, 0, 0, 40).isEmpty());
    EXPECT_FALSE(FixedRect(0, 0, 0, 40).isNull());
    EXPECT_TRUE(FixedRect(0, 0, 40, 40).fullyInside(FixedRect(0, 4, 40, 8)));
}

// Coordinates are in quarter pixels, and the flag picks rounding up: 5 is 1.25 pixels, giving 2,
// while -1 rounds down to -1.
TEST(FixedRect, EdgesAndScaling) {
    EXPECT_EQ(FixedRect(-1, 0, 0, 0).left(false), -1);
    EXPECT_EQ(FixedRect(0, 0, 5, 0).right(true), 2);
    EXPECT_EQ(FixedRect(1, 0, 5, 0).width(false, true), 2);
    // Edges go to whole pixels before scaling: 9 rounds up to 3 pixels, doubled to 6, which is 24
    // quarters. Scaling 9 directly would give 18.
    EXPECT_EQ(FixedRect(4, 4, 9, 9).scaled(2.0f, 2.0f), FixedRect(8, 8, 24, 24));
}

TEST(FixedMatrix, HalfwordSwapAndSign) {
    FixedMatrix m;
    std::memset(&m, 0, sizeof(m));
    // Element (0, 0) sits at halfword 1 of each half.
    m.integer[0][1] = int16_t(-1);
    // The fraction is added as an unsigned part to the signed integer: -1 + 0x8000 / 65536 = -0.5.
    m.frac[0][1] = 0x8000;
    EXPECT_FLOAT_EQ(m.toFloat(0, 0), -0.5f);
    // Halfwords are swapped in pairs, so index 2 holds column 3.
    m.integer[2][2] = 3;
    EXPECT_FLOAT_EQ(m.toMatrix4x4()[2][3], 3.0f);
    glm::mat4 g(0.0f);
    g[1][1] = 2.5f;
    // Each modify call replaces one part and keeps the other: 2.5 becomes 7.5, then 0x4000 / 65536
    // makes it 7.25.
    FixedMatrix::modifyMatrix4x4Integer(g, 1, 1, 7);
    EXPECT_FLOAT_EQ(g[1][1], 7.5f);
    FixedMatrix::modifyMatrix4x4Fraction(g, 1, 1, 0x4000);
    EXPECT_FLOAT_EQ(g[1][1], 7.25f);
}

TEST(ColorConverter, PackedColoursAndDepth) {
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0xFFFF), glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0x0001), glm::vec4(0, 0, 0, 1));
    // Alpha has a single bit, and 0.001 must not set it.
    EXPECT_EQ(ColorConverter::RGBA16::toRGBA(glm::vec4(1, 0, 0, 0.001f)), 0xF800);
    // An exact half goes down here, so adding 0.5 and truncating would fail this check.
    EXPECT_EQ(ColorConverter::toByte(127.5f / 255.0f), 127);
    EXPECT_EQ(ColorConverter::toByte(127.6f / 255.0f), 128);
    EXPECT_EQ(ColorConverter::toByte(-3.0f), 0);
    EXPECT_EQ(ColorConverter::toByte(2.0f), 255);
    EXPECT_EQ(ColorConverter::RGBA32::toRGBA(glm::vec4(1, 0, 1, 0)), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(ColorConverter::D16::toF(0), 0.0f);
    EXPECT_FLOAT_EQ(ColorConverter::D16::toF(0xFFFC), 1.0f);
}

TEST(PrismoThread, PriorityTable) {
    EXPECT_EQ(Thread::relativePriority(Thread::Priority::IDLE), -15);
    EXPECT_EQ(Thread::relativePriority(Thread::Priority::HIGHEST), 2);
    // A value outside the enum falls back to 0.
    EXPECT_EQ(Thread::relativePriority(Thread::Priority(9)), 0);
}

TEST(PrismoThread, LoweringLevelsTakeEffect) {
    int normal = 0, low = 0;
    // Uses its own thread because a lowered priority would stay with the test runner, and raising
    // it again can need privileges.
    std::thread([&] {
        normal = platform::current_thread_niceness();
        Thread::setCurrentThreadPriority(Thread::Priority::HIGH);
        EXPECT_EQ(platform::current_thread_niceness(), normal);
        Thread::setCurrentThreadPriority(Thread::Priority::LOW);
        low = platform::current_thread_niceness();
    }).join();
    // A process already at the lowest niceness has nothing left to lower.
    if (normal < 19) {
        EXPECT_GT(low, normal);
    }
}

TEST(PrismoThread, NamesAreCutToWhatTheSystemKeeps) {
    std::string seen;
    std::thread worker([&] {
        Thread::setCurrentThreadName("Framebuffer Graphics");
        seen = platform::current_thread_name();
    });
    // The join comes before seen is read, so the worker's write is complete.
    worker.join();
    // Linux keeps 15 characters of a thread name plus the terminator.
    EXPECT_EQ(seen, "Framebuffer Gra");
}
