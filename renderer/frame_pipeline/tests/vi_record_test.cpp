// Values derived from the video interface's registers: framebuffer address and size, guards against registers
// that would give infinite or undefined sizes, picture placement in a window, and the frame-rate history.
#include "renderer/frame_pipeline/vi_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace PRISMO;

namespace {

// Checks how raw VI register values become a framebuffer address, a size, a window placement and a
// logical frame rate. visibleVI builds the common starting record, a 16-bit 320-pixel picture
// spanning 640 columns and 474 half-lines, and tests override single registers to isolate one
// rule. Expected numbers are worked out by hand from those defaults, so changing a default shifts
// results in several tests. A seeded random sweep complements the hand-picked cases by checking
// bounds instead of exact values.
VIRecord visibleVI(uint32_t width = 320, uint32_t vStart = 37, uint32_t vEnd = 511, uint32_t xScale = 0x200,
                   uint32_t yScale = 0x400) {
    VIRecord vi;
    vi.status = 2;
    vi.origin = 0x100500;
    vi.width = width;
    vi.hRegion = (108u << 16) | 748u;
    vi.vRegion = (vStart << 16) | vEnd;
    vi.xTransform = xScale;
    vi.yTransform = yScale;
    return vi;
}

TEST(VIRecord, FramebufferAddressStepsBackOneOrTwoLines) {
    // One line is 320 x 2 = 0x280 bytes at status 2, so 0x100500 becomes 0x100280. With bit 0x40
    // set and an odd current line, two lines come off, giving 0x100000. Status 3 has four bytes
    // per pixel, so one line is already 0x500. Origin 0x100 is smaller than a line and stays as it
    // is instead of wrapping below zero; types 0 and 1 have no pixel size to step by.
    struct Case {
        uint32_t status, origin, width, vCurrentLine, expected;
    } cases[] = {
        {2, 0x100500, 320, 0, 0x100280},
        {2 | 0x40, 0x100500, 320, 1, 0x100000},
        {2 | 0x40, 0x100500, 320, 2, 0x100280},
        {3, 0x100500, 320, 0, 0x100000},
        {2, 0x100, 320, 0, 0x100},
        {0, 0x100500, 320, 0, 0x100500},
        {1, 0x100500, 320, 0, 0x100500},
        {3, 0xFFFFFF, 0xFFF, 1, 0xFFFFFF - 0xFFF * 4},
    };
    for (const Case& c : cases) {
        VIRecord vi;
        vi.status = c.status;
        vi.origin = c.origin;
        vi.width = c.width;
        vi.vCurrentLine = c.vCurrentLine;
        EXPECT_EQ(vi.fbAddress(), c.expected) << std::hex << c.status << " " << c.origin;
    }
}

// Heights move up to the next multiple of four, even from an exact multiple: (511 - 37) / 2 = 237
// gives 240, 480 / 2 = 240 gives 244, and 472 / 2 = 236 gives 240.
TEST(VIRecord, FramebufferSizeFollowsVisibleLines) {
    struct Case {
        VIRecord vi;
        uint32_t width, height;
    } cases[] = {
        {visibleVI(), 320, 240},
        {visibleVI(320, 37, 517), 320, 244},
        {visibleVI(320, 37, 509), 320, 240},
    };
    for (const Case& c : cases) {
        const VISize size = c.vi.fbSize();
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST(VIRecord, SerratedWidthIsHalvedWhenTheLineShowsFewerPixels) {
    // 640 columns at x scale 0x200 / 0x400 = 0.5 show 320 pixels, fewer than the 640 stored, so
    // the width halves and the half-lines count in full.
    VIRecord halved = visibleVI(640, 37, 511, 0x200, 0x400);
    halved.status |= 0x40;
    // H = 474 x 1024 / 1024 = 474 -> 476.
    EXPECT_EQ(halved.fbSize().width, 320u);
    EXPECT_EQ(halved.fbSize().height, 476u);
    VIRecord full = halved;
    // At scale 1.0 the line shows its full 640 pixels, so neither the width nor the line count
    // gets the serrated treatment.
    full.xTransform = 0x400;
    // H = 474 / 2 = 237 -> 240.
    EXPECT_EQ(full.fbSize().width, 640u);
    EXPECT_EQ(full.fbSize().height, 240u);
}

TEST(VIRecord, ZeroOrInvertedRegistersGiveSizesWithinLimits) {
    // Degenerate input ends at 1, not 0, so later divisions by a size stay finite. The widest case
    // also shows that halving keeps the fraction: 1023 / 2 x 4095 / 1024 = 2045.5 gives 2048,
    // while truncating to 511 first would give 2044.
    struct Case {
        const char* name;
        VIRecord vi;
        uint32_t width, height;
    } cases[] = {
        {"zero width", visibleVI(0), 1, 1},
        {"zero y scale", visibleVI(320, 37, 511, 0x200, 0), 320, 1},
        {"inverted lines", visibleVI(320, 511, 37), 320, 1},
        {"widest", visibleVI(0xFFF, 0, 0x3FF, 0x200, 0xFFF), 4095, 2048},
    };
    for (const Case& c : cases) {
        const VISize size = c.vi.fbSize();
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
    }
    // An x scale of zero shows no pixels, yet must not count as "fewer pixels": the width stays
    // 640.
    VIRecord serratedZeroScale = visibleVI(640, 37, 511, 0, 0);
    serratedZeroScale.status |= 0x40;
    EXPECT_EQ(serratedZeroScale.fbSize().width, 640u);
    EXPECT_EQ(serratedZeroScale.fbSize().height, 1u);
    EXPECT_TRUE(std::isfinite(serratedZeroScale.xScaleFloat()));
    EXPECT_TRUE(std::isfinite(serratedZeroScale.yScaleFloat()));
    // The float scale is the reciprocal of the register, 0x400 / 0x200 = 2, which is why a zero
    // register needs a guard.
    EXPECT_FLOAT_EQ(visibleVI().xScaleFloat(), 2.0f);
}

TEST(VIRecord, AnyRegistersGiveFiniteBoundedValues) {
    // The fixed seed lets a failing index be reached again on a rerun.
    std::mt19937 rng(114);
    for (int i = 0; i < 20000; ++i) {
        uint32_t words[14];
        // Zeros are forced in about a quarter of the words, because a plain 32-bit draw would
        // almost never hit the divide-by-zero guards.
        for (uint32_t& w : words) w = (rng() % 4 == 0) ? 0u : uint32_t(rng());
        palimon::ViRegisters r;
        // Copies sizeof(r) bytes, so the register struct must not outgrow the 14 words.
        std::memcpy(&r, words, sizeof(r));
        const VIRecord vi = VIRecord::fromRegisters(r);
        const VISize size = vi.fbSize();
        ASSERT_GE(size.width, 1u);
        ASSERT_LE(size.width, VIRecord::MaxDimension);
        ASSERT_GE(size.height, 1u);
        ASSERT_LE(size.height, VIRecord::MaxDimension);
        // A subtraction that wrapped below zero would land above the origin.
        ASSERT_LE(vi.fbAddress(), vi.origin);
        const VIPlacement p = placeVIPicture(rng() % 4000, rng() % 4000, vi, {1.0f, 1.0f}, rng() % 4);
        ASSERT_TRUE(std::isfinite(p.viewport.x) && std::isfinite(p.viewport.width) &&
                    std::isfinite(p.videoResolution.x) && std::isfinite(p.videoResolution.y))
            << i;
    }
}

TEST(VIRecord, DerivedFlags) {
    VIRecord vi = visibleVI();
    EXPECT_TRUE(vi.visible());
    EXPECT_EQ(vi.fbSiz(), 2);
    vi.status = 1;
    EXPECT_EQ(vi.fbSiz(), 0);
    VIRecord noStart = visibleVI();
    // Only the end column remains; a start of zero alone makes the picture count as not visible.
    noStart.hRegion = 748;
    EXPECT_FALSE(noStart.visible());
    EXPECT_FLOAT_EQ(vi.gamma(), 1.0f);
    vi.status |= 8;
    EXPECT_EQ(vi.gamma(), 1.0f / 2.2f);

    // The two fields of an interlaced picture differ only in what compatibility ignores.
    VIRecord odd = visibleVI(), even = visibleVI();
    // Serration, current line and origin may differ between fields, here by one line of 320 x 2 =
    // 640 bytes. The y scale changes the picture's geometry, so it breaks compatibility.
    odd.status |= 0x40;
    odd.vCurrentLine = 1;
    even.origin += 640;
    EXPECT_TRUE(odd.compatibleWith(even));
    EXPECT_TRUE(odd != even);
    even.yTransform = 0x200;
    EXPECT_FALSE(odd.compatibleWith(even));
}

TEST(VIRecord, RegistersAreMasked) {
    palimon::ViRegisters registers;
    registers.origin = 0xFF123456;
    registers.width = 0xF140;
    registers.v_current = 0xFFFF;
    registers.h_start = 0x006C02EC;
    const VIRecord vi = VIRecord::fromRegisters(registers);
    EXPECT_EQ(vi.origin, 0x123456u);
    EXPECT_EQ(vi.width, 0x140u);
    EXPECT_EQ(vi.vCurrentLine, 0x3FFu);
    EXPECT_EQ(vi.hStart(), 108u);
    EXPECT_EQ(vi.hEnd(), 748u);
}

TEST(VIPlacement, PictureIsCentredAndFitted) {
    // A 4:3 picture in 1920 x 1080 is 1080 x 4 / 3 = 1440 wide, leaving (1920 - 1440) / 2 = 240
    // each side. The scissor holds edges, not sizes, so its right is 240 + 1440 = 1680. An empty
    // window must give zeros, not NaN.
    struct Case {
        uint32_t w, h;
        RenderViewport viewport;
        RenderRect scissor;
    } cases[] = {
        {1920, 1080, {240, 0, 1440, 1080, 0, 1}, {240, 0, 1680, 1080}},
        {1280, 1280, {0, 160, 1280, 960, 0, 1}, {0, 160, 1280, 1120}},
        {640, 480, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480}},
        {0, 0, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const VIPlacement p = placeVIPicture(c.w, c.h, visibleVI(), {1.0f, 1.0f}, 1);
        EXPECT_FLOAT_EQ(p.viewport.x, c.viewport.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(p.viewport.y, c.viewport.y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(p.viewport.width, c.viewport.width) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(p.viewport.height, c.viewport.height) << c.w << "x" << c.h;
        EXPECT_EQ(p.scissor.left, c.scissor.left);
        EXPECT_EQ(p.scissor.top, c.scissor.top);
        EXPECT_EQ(p.scissor.right, c.scissor.right);
        EXPECT_EQ(p.scissor.bottom, c.scissor.bottom);
    }
}

TEST(VIPlacement, VideoResolutionScalesTheFramebufferSize) {
    // The last argument divides the scaled size: 240 x 2 / 2 = 240 lines, and 320 x 8 / 3 / 2 =
    // 426.67 columns.
    const VIPlacement p = placeVIPicture(1920, 1080, visibleVI(), {4.0f / 3.0f * 2.0f, 2.0f}, 2);
    EXPECT_FLOAT_EQ(p.videoResolution.x, 320.0f * 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(p.videoResolution.y, 240.0f);
    // The output space is wider than 4:3 now, so it fills the window's width.
    EXPECT_NEAR(p.viewport.width, 1920.0f, 0.01f);
    // NaN, zero scale and zero divisor fall back to the unscaled 4:3 placement.
    const VIPlacement guarded = placeVIPicture(1920, 1080, visibleVI(), {NAN, 0.0f}, 0);
    EXPECT_FLOAT_EQ(guarded.viewport.width, 1440.0f);
}

TEST(VIRecordHistory, LogicalRateNeedsThreeEqualFactors) {
    // The rate is 60 divided by the shared factor in whole numbers: 60 / 3 = 20, but 60 / 61 = 0.
    // Factor 0 must yield 0 without dividing.
    struct Case {
        uint32_t a, b, c, rate;
    } cases[] = {{2, 2, 2, 30}, {2, 2, 3, 0}, {0, 0, 0, 0}, {3, 3, 3, 20}, {61, 61, 61, 0}, {1, 1, 1, 60}};
    for (const Case& c : cases) {
        VIRecordHistory history;
        history.pushFactor(c.a);
        history.pushFactor(c.b);
        history.pushFactor(c.c);
        EXPECT_EQ(history.logicalRateFromFactors(), c.rate) << c.a << c.b << c.c;
    }
    // Two equal factors are not enough; the slot not yet pushed must not pass as agreement.
    VIRecordHistory partial;
    partial.pushFactor(2);
    partial.pushFactor(2);
    EXPECT_EQ(partial.logicalRateFromFactors(), 0u);
}

TEST(VIRecordHistory, TopIsTheLastPushWrappingAfterThree) {
    VIRecordHistory history;
    EXPECT_EQ(history.top().vi, VIRecord{});
    // Four pushes overwrite the oldest of three slots once, leaving the index at 4 mod 3 = 1.
    for (uint32_t i = 1; i <= 4; ++i) {
        VIRecord vi = visibleVI();
        vi.origin = i;
        history.pushVI(vi, 100 + i);
        EXPECT_EQ(history.top().vi.origin, i);
        EXPECT_EQ(history.top().framebufferWidth, 100 + i);
    }
    EXPECT_EQ(history.viIndex, 1);
}

}  // namespace
