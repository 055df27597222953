/*
 * Checks how 2D items of one frame are paired with those of the previous frame and whether a pair
 * is blended or snapped. The lower tests call the decision and the pairing passes on hand-made
 * items, then the address tags that can override them. The upper ones run the whole match on a
 * small workload queue and read results by workload and call index, statistics and the dump file.
 * Pairing writes the index of the previous item into match, with -1 for none.
 */
#include "renderer/frame_interp/interp_2d.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace PRISMO {
namespace {

using Item = Interp2D::Item;
using Decision = Interp2D::Decision;
using Mode = Interp2D::Mode;

// Items made with the default source differ only in place and size, so the pairing tests can put
// several of them under equal keys.
Item item(float x, float y, float w, float h, uint32_t source = 0x1000) {
    Item i;
    i.position[0] = x;
    i.position[1] = y;
    i.size[0] = w;
    i.size[1] = h;
    i.source = source;
    i.isRect = 1;
    return i;
}

TEST(Interp2DDecision, Table) {
    struct Case {
        const char* name;
        Item previous, current;
        Mode mode;
        Decision want;
    };
    // A move of exactly one item width counts as a step on a grid and snaps, unless the mode is
    // Smooth or the cell is as small as 2 px. In the doubled width row the left edge moves 39 px,
    // but the centre goes from 15 to 59, which is 44 px.
    const Case cases[] = {
        {"same place", item(10, 10, 16, 16), item(10, 10, 16, 16), Mode::Auto, Decision::Still},
        {"3 px right", item(10, 10, 16, 16), item(13, 10, 16, 16), Mode::Auto, Decision::Lerp},
        {"one cell of its own width", item(10, 10, 16, 16), item(26, 10, 16, 16), Mode::Auto, Decision::SnapGrid},
        {"one cell but smooth", item(10, 10, 16, 16), item(26, 10, 16, 16), Mode::Smooth, Decision::Lerp},
        {"12 px", item(10, 10, 16, 16), item(22, 10, 16, 16), Mode::Auto, Decision::Lerp},
        {"41 px", item(10, 10, 16, 16), item(51, 10, 16, 16), Mode::Auto, Decision::SnapTeleport},
        {"39 px and doubled width", item(10, 10, 10, 16), item(49, 10, 20, 16), Mode::Auto, Decision::SnapTeleport},
        {"small move tagged snap", item(10, 10, 16, 16), item(11, 10, 16, 16), Mode::Snap, Decision::SnapTag},
        {"cell below the grid minimum", item(10, 10, 2, 2), item(12, 10, 2, 2), Mode::Auto, Decision::Lerp},
    };
    // The limits are the default settings, so changing a default can change the expected column.
    Interp2D::Settings s;
    for (const Case& c : cases) {
        Item cur = c.current;
        // Tag 0 means untagged, so a mode other than Auto comes with a tag value.
        cur.tag = c.mode == Mode::Auto ? 0 : 5;
        cur.tagMode = c.mode;
        EXPECT_EQ(interp2d::decide(s, cur, c.previous), c.want) << c.name;
    }
}

TEST(Interp2DPairing, DistantEqualKeysStayUnpaired) {
    // The items are 81 px apart with a limit of 80, so none of the passes 2 to 6 may pair them.
    std::vector<Item> cur = {item(100, 0, 8, 8)}, prev = {item(19, 0, 8, 8)};
    for (int pass = 2; pass <= 6; pass++) interp2d::pairByKey(pass, cur, prev, 80.0f);
    EXPECT_EQ(cur[0].match, -1);
    // Now exactly 80 px apart: the limit itself still pairs.
    cur[0].position[0] = 99.0f;
    interp2d::pairByKey(2, cur, prev, 80.0f);
    EXPECT_EQ(cur[0].match, 0);
}

TEST(Interp2DPairing, UnevenGroupsPairGreedilyByScore) {
    // Three current items compete for two previous ones. The closest pairs win: 21 with 20 and 0
    // with 1, each 1 px apart. Going through the items in order would have given 20 to the first
    // one, 30 px away, and left 21 without its partner.
    std::vector<Item> cur = {item(50, 0, 8, 8), item(0, 0, 8, 8), item(21, 0, 8, 8)};
    std::vector<Item> prev = {item(20, 0, 8, 8), item(1, 0, 8, 8)};
    interp2d::pairByKey(2, cur, prev, 80.0f);
    EXPECT_EQ(cur[1].match, 1);
    EXPECT_EQ(cur[2].match, 0);
    EXPECT_EQ(cur[0].match, -1);
}

TEST(Interp2DPairing, TagsPairAtAnyDistance) {
    std::vector<Item> cur = {item(500, 0, 8, 8, 0)}, prev = {item(0, 0, 8, 8, 0)};
    // An equal tag is taken as identity, so pass 1 ignores the 80 px limit for this move of 500
    // px.
    cur[0].tag = prev[0].tag = 9;
    interp2d::pairByKey(1, cur, prev, 80.0f);
    EXPECT_EQ(cur[0].match, 0);
}

TEST(Interp2DTags, RangesReplaceTheirWindow) {
    Interp2D interp;
    // The first and third ranges begin just outside the window replaced below, 0x1000 up to but
    // not including 0x9000; the second begins on its last address.
    const Interp2D::TagRange first[] = {
        {0x0FFF, 0x2000, 1, Mode::Auto}, {0x8FFF, 0x9100, 2, Mode::Auto}, {0x9000, 0x9100, 3, Mode::Snap}};
    interp.setTagRanges(0, 0x10000, first, 3);
    // Neither entry can be stored: the first covers no address and the second has value 0. The
    // call therefore only clears the window.
    const Interp2D::TagRange second[] = {{0x3000, 0x3000, 4, Mode::Auto}, {0x4000, 0x4100, 0, Mode::Auto}};
    interp.setTagRanges(0x1000, 0x9000, second, 2);
    Interp2D::Tag tag;
    EXPECT_TRUE(interp.findTagRange(0x1000, tag));  // starts below the window: kept
    EXPECT_EQ(tag.value, 1u);
    // Both the second and third ranges covered this address. The second began inside the window
    // and is gone, so the third answers with its Snap mode.
    EXPECT_TRUE(interp.findTagRange(0x9050, tag));
    EXPECT_EQ(tag.value, 3u);
    EXPECT_EQ(tag.mode, Mode::Snap);
    EXPECT_FALSE(interp.findTagRange(0x8FFF, tag));  // removed with its window
    EXPECT_FALSE(interp.findTagRange(0x3000, tag));  // empty and valueless ranges are not stored
    EXPECT_FALSE(interp.findTagRange(0x4000, tag));
}

TEST(Interp2DTags, LongRangeBehindShorterOnes) {
    // The lookup looks back over a limited number of ranges that begin before the address. With 15
    // shorter ones in between, the long range is the 16th and is found; with 16 it is the 17th and
    // is missed.
    for (uint32_t shorter : {15u, 16u}) {
        Interp2D interp;
        std::vector<Interp2D::TagRange> ranges = {{0x100, 0x10000, 7, Mode::Auto}};
        for (uint32_t k = 0; k < shorter; k++) ranges.push_back({0x200 + k * 0x10, 0x208 + k * 0x10, 8, Mode::Auto});
        interp.setTagRanges(0, 0x10000, ranges.data(), ranges.size());
        Interp2D::Tag tag;
        EXPECT_EQ(interp.findTagRange(0x5000, tag), shorter == 15) << shorter;
    }
    Interp2D interp;
    interp.setTag(0x40, 3, Mode::Smooth);
    Interp2D::Tag tag;
    EXPECT_TRUE(interp.findTag(0x40, tag));
    // Setting value 0 removes the tag of an address.
    interp.setTag(0x40, 0, Mode::Auto);
    EXPECT_FALSE(interp.findTag(0x40, tag));
}

// Two frames of one rectangle moving 3 px to the right, in two pairs; the second pair's colour width changed.
std::unique_ptr<WorkloadSlots> movingRectangle() {
    auto queue = std::make_unique<WorkloadSlots>();
    // Slot 0 becomes the previous frame and slot 1 the current one.
    for (uint32_t slot : {0u, 1u}) {
        Workload& w = (*queue)[slot];
        w.fbPairs.assign(2, FramebufferPair());
        // The counts are fields of their own beside the containers, so each is set to match what
        // was filled in.
        w.fbPairCount = 2;
        w.fbPairs[1].colorImage.width = slot == 0 ? 320 : 640;
        for (FramebufferPair& pair : w.fbPairs) {
            Projection p;
            p.type = Projection::Type::Rectangle;
            GameCall call;
            call.callDesc.triangleCount = 2;
            call.callDesc.interpAddress = 0x2000;
            // Rectangle coordinates are in quarter pixels: 40 is x = 10, 104 - 40 = 64 is a width
            // of 16, and the 12 added in slot 1 is the 3 px move.
            call.callDesc.rect = RdpRect::of(40 + int32_t(slot) * 12, 8, 104 + int32_t(slot) * 12, 72);
            // The position of the pair in the array serves as call index, so the tests ask for
            // result(1, 0) and result(1, 1). This needs the loop variable to be a reference.
            call.callDesc.callIndex = uint32_t(&pair - w.fbPairs.data());
            p.addGameCall(call);
            pair.projections = {p};
            pair.projectionCount = 1;
        }
        w.gameCallCount = 2;
    }
    return queue;
}

TEST(Interp2DMatch, RectangleMovingThreePixels) {
    auto queue = movingRectangle();
    GameFrame previous, current;
    previous.workloadIndices = {0};
    current.workloadIndices = {1};
    Interp2D interp;
    interp.match(*queue, current, previous);
    const Interp2D::CallResult* r = interp.result(1, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->delta[0], 3.0f);
    EXPECT_EQ(r->delta[1], 0.0f);
    EXPECT_EQ(r->prevRect, RdpRect::of(40, 8, 104, 72));
    EXPECT_EQ(interp.result(1, 1), nullptr);  // other colour width: not matched
    Interp2D::Stats stats = interp.getStats();
    EXPECT_EQ(stats.frames, 1u);
    // Only the call in the matched pair is counted; the one whose colour width changed is left
    // out.
    EXPECT_EQ(stats.calls, 1u);
    EXPECT_EQ(stats.moving, 1u);

    // With this setting false, a new match must also drop the result of the earlier one, or a
    // stale move would still be applied.
    interp.setSettings(Interp2D::Settings{false});
    interp.match(*queue, current, previous);
    EXPECT_EQ(interp.result(1, 0), nullptr);
}

// With a capture folder and no frame limit, only the capture's requests are dumped.
TEST(Interp2DMatch, DumpLinesFollowCaptureRequests) {
    std::string path = ::testing::TempDir() + "interp2d_dump.txt";
    setenv("PRISMO_HIFPS_DUMP", path.c_str(), 1);
    setenv("PRISMO_HIFPS_CAPTURE", "/nonexistent", 1);
    unsetenv("PRISMO_HIFPS_DUMP_FRAMES");
    {
        // The inner scope destroys the Interp2D before the file is read back, so its output is
        // complete by then.
        auto queue = movingRectangle();
        GameFrame previous, current;
        previous.workloadIndices = {0};
        current.workloadIndices = {1};
        Interp2D interp;
        interp.match(*queue, current, previous);
        // One request covers one match: the second of the three is dumped and the third finds the
        // count at 0 again. The dumped match is still labelled frame 0, so the one before it was
        // not counted.
        interp.captureDumpRequests = 1;
        interp.match(*queue, current, previous);
        interp.match(*queue, current, previous);
        EXPECT_EQ(interp.captureDumpRequests.load(), 0);
    }
    unsetenv("PRISMO_HIFPS_DUMP");
    unsetenv("PRISMO_HIFPS_CAPTURE");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "# capture-dump frame 0\n"
              "F0 w0 f0 c0 rect pos=13.00,2.00 size=16.00x16.00 tex=0000000000000000 src=00002000 rel=8192 tag=0 "
              "<- 10.00,2.00 lerp\n");
}

}  // namespace
}  // namespace PRISMO
