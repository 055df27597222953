// Backgrounds of the 2D sprite microcodes: the loads and rectangles of copied and scaled backgrounds against
// hand-computed lists, the fast path, and whole S2DEX2 lists through the hub.
#include "renderer/display_lists/s2dex_background.h"

#include <gtest/gtest.h>

#include <tuple>

#include "encoder.h"
#include "fake_texture_cache.h"

namespace PRISMO::test::s2dex_background {
namespace {

using S2DEXBg::Background;

// Loads as (source address, TMEM word, lrs, lrt); rectangles as (ulx, uly, lrx, lry, s, t, dsdx, dtdy).
using Load = std::tuple<uint32_t, uint16_t, uint16_t, uint16_t, uint16_t>;
using Rect = std::tuple<int32_t, int32_t, int32_t, int32_t, int16_t, int16_t, int16_t, int16_t>;

// Stands in for the drawing target of bgCopy and bg1Cyc and keeps what they emit as plain lists a
// test can compare whole. A load is only complete when loadTile arrives: the source address comes
// from the last setTextureImage and the TMEM word from the last setTile on tile 7, so those two
// calls have to precede it. The helpers further down build background records for the direct
// tests, while BackgroundList encodes the same kind of record into RDRAM and runs it through the
// interpreter.
class Recorder : public S2DEXBg::Target {
public:
    void setTextureImage(uint8_t, uint8_t, uint16_t, uint32_t a) override { address = a; }
    void setTile(uint8_t tile, uint8_t, uint8_t, uint16_t, uint16_t tmem, uint8_t, uint8_t, uint8_t, uint8_t,
                 uint8_t) override {
        // Tile 7 is the one whose TMEM word goes into the recorded loads; settings of other tiles
        // are dropped so that they can't overwrite it.
        if (tile == 7) tile7 = tmem;
    }
    void setTileSize(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override {}
    // The left edge is the one coordinate not recorded. The tuple is address, TMEM word, ult, lrs,
    // lrt, with the last three in quarter texels.
    void loadTile(uint8_t, uint16_t, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        loads.emplace_back(address, tile7, ult, lrs, lrt);
    }
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy) override {
        rects.emplace_back(ulx, uly, lrx, lry, s, t, dsdx, dtdy);
    }
    // A zero hash means no replacement exists, so a test turns one on by setting the field before
    // it draws.
    bool replacementCheck(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint16_t, uint16_t,
                          uint64_t& hash) override {
        hash = replacement;
        return replacement != 0;
    }
    // Answering false keeps the fast path tests on the replacement branch, since no background is
    // ever taken for a framebuffer copy.
    bool copyCheck(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return false; }
    void setTileReplacementHash(uint8_t, uint64_t hash) override { hashes.push_back(hash); }
    // Clearing pushes a 0 into the same list that setting uses, so one comparison checks both the
    // hash and the order: {0x1234, 0} means set, then cleared.
    void clearTileReplacementHash(uint8_t) override { hashes.push_back(0); }
    void startSpriteCommand(uint64_t hash) override { sprites.push_back(hash); }
    void endSpriteCommand() override { ends++; }

    uint64_t replacement = 0;
    uint32_t address = 0;
    uint16_t tile7 = 0;
    std::vector<Load> loads;
    std::vector<Rect> rects;
    std::vector<uint64_t> hashes, sprites;
    int ends = 0;
};

constexpr uint32_t kImage = 0x200000;
// Quarter pixels: 1280 x 960 is a 320 x 240 screen.
constexpr S2DEXObj::Scissor kFullScreen{0, 0, 1280, 960};
// With these settings a copied background is cut into TMEM-sized slices; the fast path test passes
// default Settings instead.
constexpr S2DEXBg::Settings kSliced{false, true};

Background copied320x240() {
    Background bg;
    // Image and frame sizes are in quarter units, so 320 << 2 is 320 texels. The frame position
    // (8, 4) is therefore pixel (2, 1).
    bg.imageW = 320 << 2, bg.imageH = 240 << 2, bg.imageSiz = 2;
    bg.frameX = 8, bg.frameY = 4, bg.frameW = 320 << 2, bg.frameH = 240 << 2;
    return bg;
}

TEST(S2DEXBackgrounds, CopiedImageLoadsSixLinesPerSliceInFortySlices) {
    Recorder r;
    S2DEXBg::bgCopy(r, copied320x240(), kImage, kSliced);
    // 240 lines at 6 lines a slice make 40 slices. The sizes are asserted first because the loop
    // below indexes both lists up to 39.
    ASSERT_EQ(r.loads.size(), 40u);
    ASSERT_EQ(r.rects.size(), 40u);
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        // 320 16-bit texels are 80 words a line; 512 / 80 = 6 lines per slice.
        EXPECT_EQ(r.loads[i], Load(kImage, 0, uint16_t(i * 24), 1276, uint16_t(i * 24 + 20)));
        EXPECT_EQ(r.rects[i], Rect(8, 4 + i * 24, 8 + 1280 - 4, 4 + i * 24 + 20, 0, 0, 0x1000, 0x400));
    }
    // The sliced path never opens a sprite command; that belongs to the replacement path.
    EXPECT_TRUE(r.sprites.empty());
}

TEST(S2DEXBackgrounds, CopiedImageEdgeCases) {
    struct Row {
        const char* name;
        uint8_t fmt;
        uint16_t imageH, tmemH;
        size_t slices;
    };
    // The frame stays 240 lines high in each row, so a smaller count comes from the image: 10
    // lines give one slice of 6 and one of 4, and imageH 3 is less than the 4 quarter units of one
    // line. In the first two rows 240 / 3 = 80 and 240 / 2 = 120.
    const Row rows[] = {
        {"colour index halves the slice: 256 / 80 = 3 lines", 2, 240 << 2, 0, 80},
        {"tmemH caps the lines per slice at tmemH / 4", 0, 240 << 2, 8, 120},
        {"a last slice shorter than the others", 0, 10 << 2, 0, 2},
        {"an image under one line draws nothing", 0, 3, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Background bg = copied320x240();
        bg.imageFmt = row.fmt, bg.imageH = row.imageH, bg.tmemH = row.tmemH;
        Recorder r;
        S2DEXBg::bgCopy(r, bg, kImage, kSliced);
        EXPECT_EQ(r.loads.size(), row.slices);
        EXPECT_EQ(r.rects.size(), row.slices);
    }
}

TEST(S2DEXBackgrounds, FastPathWithAReplacementDrawsOneRectangle) {
    Recorder r;
    r.replacement = 0x1234;
    S2DEXBg::bgCopy(r, copied320x240(), kImage, S2DEXBg::Settings{});
    EXPECT_EQ(r.loads, std::vector<Load>{Load(kImage, 0, 0, 1276, 956)});
    EXPECT_EQ(r.rects, std::vector<Rect>{Rect(8, 4, 8 + 1276, 4 + 956, 0, 0, 0x1000, 0x400)});
    EXPECT_EQ(r.sprites, std::vector<uint64_t>{0x1234});
    // The hash is set for the rectangle and cleared afterwards, so a later draw with the same tile
    // doesn't inherit it.
    EXPECT_EQ(r.hashes, (std::vector<uint64_t>{0x1234, 0}));
    EXPECT_EQ(r.ends, 1);
}

// 64 x 32 16-bit texels: 128 bytes a line.
Background scaled(uint16_t scale, int16_t frameX, uint16_t frameW, uint16_t frameH) {
    Background bg;
    bg.imageW = 64 << 2, bg.imageH = 32 << 2, bg.imageSiz = 2;
    bg.frameX = frameX, bg.frameW = frameW, bg.frameH = frameH;
    // Scales are 5.10 fixed point texel steps per pixel: 1024 draws 1:1 and 512 draws twice as
    // large.
    bg.scaleW = bg.scaleH = scale;
    return bg;
}

TEST(S2DEXBackgrounds, ScaledImagesAgainstHandComputedLists) {
    struct Row {
        const char* name;
        Background bg;
        S2DEXObj::Scissor scissor;
        std::vector<Load> loads;
        std::vector<Rect> rects;
    };
    // A 64 texel image at scale 512 spans 128 pixels, or 512 quarter pixels, so it doesn't fill
    // the 600 wide frame. Flipping moves that unused width to the left side.
    Background flipped = scaled(512, 40, 600, 256);
    flipped.imageFlip = 1;
    Background lower = scaled(1024, 0, 256, 128);
    lower.imageY = 20 << 5;
    const Row rows[] = {
        // tmemLine 17 words, 30 lines a slice; the frame shows 63 x 31 pixels of the image.
        {"1:1, two slices",
         scaled(1024, 0, 256, 128),
         kFullScreen,
         {Load(kImage, 0, 0, 256, 119), Load(kImage + 30 * 128, 0, 0, 256, 7)},
         {Rect(0, 0, 252, 120, 0, 0, 1024, 1024), Rect(0, 120, 252, 124, 0, 0, 1024, 1024)}},
        // Twice as large, shifted right by the excess 92 when flipped, clipped to x 132..200 and y 16..200:
        // S starts at 1760 (word 13, 96 in it), T at 64 (image line 2); one slice of 24 lines covers the rows.
        {"scaled, flipped and clipped",
         flipped,
         {0, 16, 200, 200},
         {Load(kImage + 104 + 2 * 128, 0, 0, 256, 95)},
         {Rect(132, 16, 200, 200, -368, 0, 512, 512)}},
        // Starting at line 20, the second slice reaches the bottom and continues from the top into TMEM line 2.
        {"wrapping at the bottom",
         lower,
         kFullScreen,
         {Load(kImage + 20 * 128, 0, 0, 256, 39), Load(kImage, 34, 0, 256, 79), Load(kImage + 30 * 128, 0, 0, 256, 7)},
         {Rect(0, 0, 252, 40, 0, 0, 1024, 1024), Rect(0, 40, 252, 124, 0, 0, 1024, 1024)}},
        {"outside the scissor", scaled(1024, 0, 256, 128), {400, 0, 800, 960}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder r;
        // Comparing whole lists also fixes the order of the loads and catches extra ones, and for
        // the last row it demands that nothing at all is emitted.
        S2DEXBg::bg1Cyc(r, row.bg, kImage, 0, 0, row.scissor, kSliced);
        EXPECT_EQ(r.loads, row.loads);
        EXPECT_EQ(r.rects, row.rects);
    }
}

TEST(S2DEXBackgrounds, SliceLines) {
    struct Row {
        int32_t words, line, bilerp, sH, lines, step;
    };
    // lines is words / line, less one when bilerp needs the neighbouring line, and at least 1. The
    // step is lines * 2^20 / sH: 29 lines at scale 512 give 29 << 11. A zero line or scale counts
    // as 1, hence 256 and 1 << 28; 512 lines at 65535 truncate to 8192.
    const Row rows[] = {
        {512, 17, 0, 1024, 30, 30 << 10}, {512, 17, 1, 512, 29, 29 << 11}, {256, 0, 0, 0, 256, 1 << 28},
        {16, 17, 1, 1024, 1, 1 << 10},    {512, 1, 0, 65535, 512, 8192},
    };
    for (const Row& row : rows) {
        int32_t lines = 0;
        EXPECT_EQ(S2DEXBg::bgSliceLines(row.words, row.line, row.bilerp, row.sH, lines), row.step);
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(S2DEXBackgrounds, DegenerateScaledBackgroundsEnd) {
    // Each scale and frame either draws a bounded number of slices or nothing; none loops.
    for (uint16_t scale : {uint16_t(1), uint16_t(7), uint16_t(1024), uint16_t(0xFFFF)})
        for (uint16_t frame : {uint16_t(0), uint16_t(4), uint16_t(0x7FFC)}) {
            Recorder r;
            S2DEXBg::bg1Cyc(r, scaled(scale, 0, frame, frame), kImage, S2DEXObj::G_OBJRM_BILERP, 0x2000, kFullScreen,
                            kSliced);
            // At most one rectangle per pixel line of the frame, plus one: a frame of 4 allows 2
            // and 0x7FFC allows 8192. A slice step that failed to advance would hang here rather
            // than fail.
            EXPECT_LE(r.rects.size(), size_t(frame / 4 + 1));
        }
}

void wordBE(Rdram& r, uint32_t address, uint32_t v) {
    // The most significant byte goes to the lowest address, the order in which the console stores
    // a word.
    for (uint32_t i = 0; i < 4; i++) r.byte(address + i, uint8_t(v >> (24 - 8 * i)));
}

// A complete S2DEX2 list at 0x1000 that draws one copied background from a record at 0x3000.
// Construction only writes memory, so a test can still change settings, record bytes or the cache
// before it calls run. The state keeps a pointer to the cache member, so an object must not be
// copied or moved.
struct BackgroundList {
    Harness h;
    FakeTextureCache cache;
    Encoder e{GBIFamily::S2DEX2, h.rdram, 0x1000};
    BackgroundList() {
        h.useFamily(GBIFamily::S2DEX2);
        h.state.textureCache = &cache;
        e.put(0xFF100000 | 319, 0x100000);
        e.put(0xED000000, 1280 << 12 | 960);
        // The copied background record: 320 x 240 16-bit texels at kImage drawn at (2, 1).
        wordBE(h.rdram, 0x3000, 320u << 2);
        wordBE(h.rdram, 0x3004, (8u << 16) | (320u << 2));
        wordBE(h.rdram, 0x3008, 240u << 2);
        wordBE(h.rdram, 0x300C, (4u << 16) | (240u << 2));
        wordBE(h.rdram, 0x3010, kImage);
        wordBE(h.rdram, 0x3014, 0x00000002);  // imageLoad 0, fmt 0, siz 2
        e.put(0x0A000000, 0x3000);
        e.put(0xDF000000, 0);
    }
};

TEST(S2DEXBackgrounds, CopiedBackgroundThroughTheHub) {
    BackgroundList list;
    // The fast path has to be switched off before the run, since the choice is made while the
    // background command executes.
    list.h.state.s2dex.framebufferFastPath = false;
    list.h.run(0x1000);
    EXPECT_EQ(list.h.seam.current->drawData.loadOperations.size(), 40u);
    EXPECT_TRUE(list.h.seam.current->spriteCommands.empty());
}

TEST(S2DEXBackgrounds, ReplacedBackgroundThroughTheHubIsOneRectangleAndOneSpriteCommand) {
    // The first run has no replacement and serves to learn the hash the cache is asked for. The
    // second list is byte for byte the same, so it asks for the same hash and now finds it.
    BackgroundList probe;
    probe.h.run(0x1000);
    ASSERT_EQ(probe.cache.replacementQueries.size(), 1u);
    const uint64_t hash = probe.cache.replacementQueries[0];

    BackgroundList list;
    list.cache.replacements.insert(hash);
    list.h.run(0x1000);
    // The list has no full sync, so the pending draw is flushed by hand before the workload is
    // read.
    list.h.state.flush();
    const Workload& w = *list.h.seam.current;
    EXPECT_EQ(w.drawData.loadOperations.size(), 1u);
    ASSERT_EQ(w.spriteCommands.size(), 1u);
    EXPECT_EQ(w.spriteCommands[0].replacementHash, hash);
    EXPECT_EQ(w.spriteCommands[0].callCount, 1u);
    EXPECT_EQ(list.h.state.rdp->tileReplacementHashes[0], 0u);
}

TEST(S2DEXBackgrounds, ReplacementHashNamesTheBytesAndTheRecordValues) {
    // Each list has its own RDRAM, so b and c each differ from a in a single byte: one inside the
    // image, one in the record's size field.
    BackgroundList a, b, c;
    a.h.run(0x1000);
    b.h.rdram.byte(kImage + 5, 0x77);  // another texel
    b.h.run(0x1000);
    c.h.rdram.byte(0x3017, 0x03);  // another pixel size in the record
    c.h.run(0x1000);
    ASSERT_EQ(a.cache.replacementQueries.size(), 1u);
    ASSERT_EQ(b.cache.replacementQueries.size(), 1u);
    ASSERT_EQ(c.cache.replacementQueries.size(), 1u);
    EXPECT_NE(a.cache.replacementQueries[0], b.cache.replacementQueries[0]);
    EXPECT_NE(a.cache.replacementQueries[0], c.cache.replacementQueries[0]);
}

TEST(S2DEXBackgrounds, SliceLoadsLeavingTheWindowAreDropped) {
    BackgroundList list;
    list.h.state.s2dex.framebufferFastPath = false;
    wordBE(list.h.rdram, 0x3010, kRdramSize - 320 * 2 * 10);  // ten lines fit, the rest leaves the window
    list.h.run(0x1000);
    EXPECT_EQ(list.h.seam.current->drawData.loadOperations.size(), 1u);
}

}  // namespace
}  // namespace PRISMO::test::s2dex_background
