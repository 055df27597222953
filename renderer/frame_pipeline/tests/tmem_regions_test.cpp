// Framebuffer tiles cut from loaded RDRAM ranges, the TMEM regions that remember them, the match of a sampled tile
// against them, and the reuse and bound of tile-copy ids.
#include "renderer/frame_pipeline/tmem_regions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace PRISMO;

namespace {

// The framebuffer starts here, and the region tests pass it as the RDRAM address. It is far enough
// above zero that a range starting three rows earlier does not wrap.
constexpr uint32_t Base = 0x100000;

FramebufferExtent framebuffer320x240x16() {
    FramebufferExtent fb;
    fb.addressStart = Base;
    fb.width = 320;
    fb.height = 240;
    fb.siz = 2;
    // Set after width and siz, from which the row size follows: 320 pixels of 2 bytes make 640
    // bytes, so the end is Base + 153600.
    fb.addressEnd = Base + fb.imageRowBytes() * 240;
    fb.lastWriteFmt = 0;
    fb.ditherPattern = 2;
    return fb;
}

// A byte offset from Base divided by 640 gives the top row, and half the remainder gives the left
// pixel: 640 * 10 + 64 is row 10, pixel 32. With a height given, a mid-row start may span rows:
// offset 640 * 2 + 2 with line width 16 gives pixels 1 to 17, and the four rows from row 2 are cut
// to end at 5, where the range ends.
TEST(FramebufferTile, Table) {
    struct Case {
        const char* name;
        uint32_t start, end, lineWidth, tileHeight;
        bool ok;
        uint32_t left, top, right, bottom;
    } cases[] = {
        {"inside one row", Base + 640 * 10 + 64, Base + 640 * 10 + 192, 64, 0, true, 32, 10, 96, 11},
        {"whole rows", Base + 640 * 2, Base + 640 * 5, 0, 0, true, 0, 2, 320, 5},
        {"mid-row over several rows", Base + 640 * 2 + 2, Base + 640 * 5, 0, 0, false, 0, 0, 0, 0},
        {"tile height given", Base + 640 * 2 + 2, Base + 640 * 5, 16, 4, true, 1, 2, 17, 5},
        {"starts before, moved by rows", Base - 640 * 3 + 64, Base + 640 * 3, 32, 2, true, 32, 0, 64, 2},
        {"not on a pixel", Base + 641, Base + 640 * 3, 0, 0, false, 0, 0, 0, 0},
        {"beyond the end", Base + 640 * 240, Base + 640 * 241, 0, 0, false, 0, 0, 0, 0},
        {"empty range", Base + 640, Base + 640, 0, 0, false, 0, 0, 0, 0},
        {"clipped to the framebuffer", Base + 640 * 238, Base + 640 * 300, 400, 10, true, 0, 238, 320, 240},
        {"clipped to the range", Base, Base + 640 * 2 + 1, 0, 0, true, 0, 0, 320, 2},
    };
    for (const Case& c : cases) {
        FramebufferTile tile;
        ASSERT_EQ(makeFramebufferTile(framebuffer320x240x16(), c.start, c.end, c.lineWidth, c.tileHeight, tile), c.ok)
            << c.name;
        // A refused range promises nothing about the tile's contents, so its fields are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(tile.left, c.left) << c.name;
        EXPECT_EQ(tile.top, c.top) << c.name;
        EXPECT_EQ(tile.right, c.right) << c.name;
        EXPECT_EQ(tile.bottom, c.bottom) << c.name;
        // A requested line width survives clipping: the 400-pixel request keeps 400 although the
        // tile stops at pixel 320. Zero takes the width of the tile itself.
        EXPECT_EQ(tile.lineWidth, c.lineWidth != 0 ? c.lineWidth : c.right - c.left) << c.name;
        // The tile carries the framebuffer's start address, not the start of the loaded range;
        // left and top hold the offset.
        EXPECT_EQ(tile.address, Base);
        EXPECT_EQ(tile.ditherPattern, 2u);
    }
    FramebufferExtent fourBit = framebuffer320x240x16();
    // Two 4-bit pixels share a byte, and this size is refused even for an aligned, whole-row
    // range.
    fourBit.siz = 0;
    FramebufferTile tile;
    EXPECT_FALSE(makeFramebufferTile(fourBit, Base, Base + 640, 0, 0, tile));
    FramebufferExtent zeroWidth = framebuffer320x240x16();
    // With no width there is no row size to divide an offset by, so the call has to refuse.
    zeroWidth.width = 0;
    EXPECT_FALSE(makeFramebufferTile(zeroWidth, Base, Base + 640, 0, 0, tile));
}

// Keeps the list's own order, so comparisons also check where insert and discard place regions:
// new ones go to the front.
std::vector<std::pair<uint32_t, uint32_t>> spans(const TmemRegions& regions) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const RegionTMEM& r : regions.regions()) out.emplace_back(r.tmemStart, r.tmemEnd);
    return out;
}

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(TmemRegions, InsertMasksTheStartAndDuplicatesTheUpperHalf) {
    TmemRegions regions;
    std::vector<TmemRegions::Iterator> made;
    // The mask applies to the start, not the end: 500 + 20 stays 520, past 511.
    regions.insert(Base, 500, 20, 511, false, true, &made);
    EXPECT_EQ(spans(regions), (Spans{{500, 520}}));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->tile.address, Base);
    EXPECT_TRUE(made[0]->overlapsTracked);
    // 0x210 & 0xFF is 0x10, giving 0x10 to 0x20 and a second region 0x100 higher. The out list is
    // refilled, not appended to, so it holds two entries.
    regions.insert(Base, 0x210, 16, 0xFF, true, false, &made);
    EXPECT_EQ(spans(regions), (Spans{{0x110, 0x120}, {0x10, 0x20}, {500, 520}}));
    EXPECT_EQ(made.size(), 2u);
    // A zero size creates no region but still empties the list left by the previous call.
    regions.insert(Base, 0, 0, 0xFF, true, false, &made);
    EXPECT_TRUE(made.empty());
}

// A discard running past the mask continues at 0: 500 + 20 removes 500 to 512 and 0 to 8, leaving
// 512 to 520 of the older region. In a split, the lower part keeps its place and the upper part
// goes to the end of the list.
TEST(TmemRegions, DiscardCutsAndWraps) {
    struct Case {
        const char* name;
        uint32_t start, size, mask;
        Spans expected;
    } cases[] = {
        {"wraps at the mask", 500, 20, 511, {{100, 200}, {512, 520}}},
        {"splits a covering region", 120, 10, 511, {{0, 8}, {100, 120}, {500, 520}, {130, 200}}},
        {"trims the end", 150, 100, 511, {{0, 8}, {100, 150}, {500, 520}}},
        {"trims the start", 50, 100, 511, {{0, 8}, {150, 200}, {500, 520}}},
        {"removes what lies inside", 0, 8, 511, {{100, 200}, {500, 520}}},
    };
    for (const Case& c : cases) {
        TmemRegions regions;
        // Inserted from high to low because new regions go to the front, so the list starts out in
        // ascending order.
        regions.insert(Base, 500, 20, 511, false, false, nullptr);
        regions.insert(Base, 100, 100, 511, false, false, nullptr);
        regions.insert(Base, 0, 8, 511, false, false, nullptr);
        regions.discard(c.start, c.size, c.mask);
        EXPECT_EQ(spans(regions), c.expected) << c.name;
    }
}

void setTile(TmemRegions::Iterator it, uint8_t siz, uint8_t fmt, uint32_t lineWidth, uint32_t width, uint64_t id) {
    it->tile.siz = siz;
    it->tile.fmt = fmt;
    it->tile.left = 0;
    it->tile.top = 0;
    it->tile.right = width;
    it->tile.bottom = 8;
    it->tile.lineWidth = lineWidth;
    // A region can supply a match once this is nonzero; insert alone leaves it without a copy.
    it->tileCopyId = id;
}

// Lines match by bytes, not pixels: 32 pixels of 32 bits and 64 of 16 bits are both 128 bytes, and
// the width is converted the same way. Equal pixel counts at different sizes therefore fail.
TEST(TmemRegions, CheckMatchesSizesAndFormats) {
    struct Case {
        const char* name;
        uint8_t regionSiz, regionFmt;
        uint32_t regionLine;
        uint8_t siz, fmt;
        uint32_t line;
        bool match;
        uint32_t width, resultLine;
        bool reinterpret;
    } cases[] = {
        {"same", 2, 0, 64, 2, 0, 64, true, 64, 64, false},
        {"32-bit read as 16-bit", 3, 0, 32, 2, 0, 64, true, 64, 64, true},
        {"8-bit always reinterprets", 1, 0, 64, 1, 0, 64, true, 64, 64, true},
        {"16-bit read as 8-bit", 2, 0, 64, 1, 2, 128, true, 128, 128, true},
        {"8-bit read as 16-bit", 1, 2, 128, 2, 0, 64, true, 64, 64, true},
        {"depth read as colour", 2, 5, 64, 2, 0, 64, true, 64, 64, false},
        {"IA read from colour", 2, 0, 64, 2, 3, 64, true, 64, 64, true},
        {"line mismatch", 2, 0, 64, 2, 0, 32, false, 0, 0, false},
        {"same line other size", 2, 0, 64, 1, 0, 64, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        TmemRegions regions;
        std::vector<TmemRegions::Iterator> made;
        regions.insert(Base, 0, 256, 511, false, false, &made);
        setTile(made[0], c.regionSiz, c.regionFmt, c.regionLine, c.regionLine, 9);
        // Address 16 is inside the region rather than at its start, so a match does not need the
        // exact load address.
        const TileCopyMatch m = regions.check(16, c.line, c.siz, c.fmt);
        EXPECT_EQ(m.id != 0, c.match) << c.name;
        if (!c.match) continue;
        EXPECT_EQ(m.id, 9u) << c.name;
        EXPECT_EQ(m.width, c.width) << c.name;
        EXPECT_EQ(m.height, 8u) << c.name;
        EXPECT_EQ(m.lineWidth, c.resultLine) << c.name;
        EXPECT_EQ(m.reinterpret, c.reinterpret) << c.name;
    }
}

TEST(TmemRegions, CheckSkipsClearedTilesButKeepsTracking) {
    TmemRegions regions;
    std::vector<TmemRegions::Iterator> made;
    regions.insert(Base, 0, 256, 511, false, false, &made);
    setTile(made[0], 2, 0, 64, 64, 3);
    // Inserting over an older region does not cut it; both cover address 8, with the newer one
    // searched first.
    regions.insert(Base, 0, 64, 511, false, true, &made);
    // The newer region has no tile yet: it only marks tracking.
    TileCopyMatch m = regions.check(8, 64, 2, 0);
    EXPECT_EQ(m.id, 3u);
    EXPECT_TRUE(m.overlapsTracked);
    regions.discard(0, 8, 511);
    // Address 300 is past both regions, so neither an id nor the tracking flag may come back.
    m = regions.check(300, 64, 2, 0);
    EXPECT_EQ(m.id, 0u);
    EXPECT_FALSE(m.overlapsTracked);
}

TEST(TmemRegions, Rgba32NeedsItsUpperHalf) {
    TmemRegions regions;
    std::vector<TmemRegions::Iterator> made;
    regions.insert(Base, 0, 32, 0xFF, true, false, &made);
    setTile(made[0], 3, 0, 32, 32, 5);
    setTile(made[1], 3, 0, 32, 32, 5);
    EXPECT_EQ(regions.check(0x110, 32, 3, 0).id, 5u);
    // The halves now name different copies, 6 and 5, so a 32-bit read, which needs both, finds
    // nothing.
    made[0]->tileCopyId = 6;
    EXPECT_EQ(regions.check(0x10, 32, 3, 0).id, 0u);
}

TEST(TileCopyIds, HandedOutOncePerGenerationAndReusedBySize) {
    TileCopyIds ids;
    const TargetScale scale{2.0f, 2.0f};
    EXPECT_EQ(ids.find(100, 50, scale), 1u);
    // Id 1 is already taken in this generation, so an identical request gets a new id.
    EXPECT_EQ(ids.find(100, 50, scale), 2u);
    ids.setTextureSize(1, TileCopyIds::textureSide(100, 2.0f), TileCopyIds::textureSide(50, 2.0f));
    ids.setTextureSize(2, 32, 32);
    // 100 pixels at scale 2 need 200 and get 224; sides are rounded up, leaving room for slightly
    // larger tiles.
    EXPECT_EQ(TileCopyIds::textureSide(100, 2.0f), 224u);
    for (int frame = 0; frame < 10; ++frame) {
        ids.clearUsed();
        EXPECT_EQ(ids.find(100, 50, scale), 1u);
        // Id 1 is large enough too but was just handed out, so the small request falls to id 2.
        // Repeating this over ten generations shows that the pool does not grow.
        EXPECT_EQ(ids.find(10, 10, scale), 2u);
    }
    EXPECT_EQ(ids.size(), 2u);
}

TEST(TileCopyIds, PoolIsBounded) {
    TileCopyIds ids(3);
    const TargetScale scale{1.0f, 1.0f};
    for (uint64_t expected = 1; expected <= 3; ++expected) {
        const uint64_t id = ids.find(64, 64, scale);
        EXPECT_EQ(id, expected);
        ids.setTextureSize(id, 64, 64);
    }
    // With all three ids in use and no room for a fourth, the result is 0, the value that means no
    // copy.
    EXPECT_EQ(ids.find(64, 64, scale), 0u);
    ids.clearUsed();
    // Nothing fits 512 x 512, but the pool is full: an unused copy is taken and will grow.
    EXPECT_EQ(ids.find(512, 512, scale), 1u);
    EXPECT_EQ(ids.size(), 3u);
    // Drops the pool along with its used marks, so numbering restarts at 1 without a clearUsed
    // call.
    ids.destroyAll();
    EXPECT_EQ(ids.find(64, 64, scale), 1u);
}

}  // namespace
