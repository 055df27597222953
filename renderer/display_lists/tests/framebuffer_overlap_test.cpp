// Framebuffer pairs against emulated framebuffers: loads that read a drawn image, TMEM filled from a framebuffer,
// what submitting a pair marks, and the RDRAM check at the start of a list.
#include <gtest/gtest.h>

#include "encoder.h"
#include "fake_framebuffers.h"

namespace PRISMO::test::framebuffer_overlap {
namespace {

// Drives an RDP through small draw and load sequences and checks how the workload splits into
// framebuffer pairs, why each split happened and what submission leaves in a fake framebuffer
// manager. State flows one way: image, scissor and mode setters first, then a fill opens or
// extends a pair, and then an image change, a load that reads drawn memory or a full sync submits
// it. Before a full sync the tests read the live workload. After it they read the finished one
// from the harness's advanced list, because the sync hands the workload over.
constexpr uint32_t kColor = 0x100000, kDepth = 0x200000, kOther = 0x180000;
// One row of the 320-pixel, 16-bit images used here is 640 bytes, so adding n * kRowBytes to an
// image address moves a load down exactly n rows.
constexpr uint32_t kRowBytes = 320 * 2;
constexpr uint32_t kFill = 3u << 20;
constexpr uint32_t kDepthUpdate = 0x20, kDepthCompare = 0x10;

// Wires a harness to the fake manager with a colour image, a depth image, a 320 x 240 scissor and
// fill mode already set. The state keeps a raw pointer to fm, so a copied Fixture would still use
// the original's manager.
struct Fixture {
    Harness h;
    FakeFramebufferManager fm;
    // References into the harness, looked up anew on each call, so the tests see the current
    // workload even after the state has moved on to another.
    RDP& rdp() { return *h.state.rdp; }
    Workload& w() { return h.state.workload(); }
    Fixture() {
        h.useFamily(GBIFamily::F3DEX2);
        h.state.framebufferManager = &fm;
        // Turned off so that lists and draws in these tests start without the RDRAM comparison.
        // The last test turns it back on to show the difference.
        h.state.checkRDRAMPending = false;
        rdp().setColorImage(0, 2, 320, kColor);
        rdp().setDepthImage(kDepth);
        rdp().setScissor(0, 0, 0, 320 * 4, 240 * 4);
        rdp().setOtherMode(kFill, 0);
    }
    // Fills pixels [x0, x1] x [y0, y1].
    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { rdp().fillRect(x0 * 4, y0 * 4, x1 * 4, y1 * 4); }
    // A 32 x rows 16-bit tile load from an image at address (320 texels wide).
    void loadRows(uint32_t address, uint16_t rows, uint8_t tmem = 0) {
        // The image is 320 texels wide but only texels 0 to 31 are taken. Coordinates have two
        // fraction bits, hence 31 * 4, and the last row is inclusive, so 4 rows pass 12. A tile
        // line of 80 words is 640 bytes, which puts successive rows in TMEM 80 words apart.
        rdp().setTextureImage(0, 2, 320, address);
        rdp().setTile(7, 0, 2, 80, tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp().loadTile(7, 0, 0, 31 * 4, uint16_t((rows - 1) * 4));
    }
};

// Setting the image alone draws nothing. The second fill is what needs a pair for kOther, so by
// then the first pair must be submitted with its single call, and the new rectangle must not be
// counted in it.
TEST(FramebufferOverlap, NewColourImageSubmitsTheOldPairBeforeTheDraw) {
    Fixture f;
    f.fill(0, 0, 9, 9);
    f.rdp().setColorImage(0, 2, 320, kOther);
    f.fill(0, 0, 9, 9);
    ASSERT_EQ(f.w().fbPairCount, 2u);
    EXPECT_EQ(f.w().fbPairSubmitted, 1u);
    EXPECT_EQ(f.w().fbPairs[0].flushReason, FramebufferPair::FlushReason::ColorImageChanged);
    EXPECT_EQ(f.w().fbPairs[0].gameCallCount, 1u);
    EXPECT_EQ(f.w().fbPairs[1].colorImage.address, kOther);
    // A rectangle is drawn as two triangles, so 2 here means exactly one rectangle is in the open
    // call.
    EXPECT_EQ(f.h.state.drawCall.triangleCount, 2u);  // the rectangle is in the new pair's open call
}

// The fill covers rows 0 to 9. A 4-row load at row 20 reads rows 20 to 23 and misses it, while one
// at row 5 reads rows 5 to 8 and hits it. Depth counts as drawn only if the pair wrote depth,
// which the third and fourth rows separate at the same address.
TEST(FramebufferOverlap, LoadsReadingTheDrawnRowsEndThePair) {
    struct Row {
        const char* name;
        uint32_t address;
        bool writesDepth;
        uint32_t submitted;
        FramebufferPair::FlushReason reason;
    };
    const Row rows[] = {
        {"colour rows below the drawn area", kColor + 20 * kRowBytes, true, 0, {}},
        {"a drawn colour row", kColor + 5 * kRowBytes, true, 1, FramebufferPair::FlushReason::SamplingFromColorImage},
        {"depth of a pair that never wrote depth", kDepth + 5 * kRowBytes, false, 0, {}},
        {"a drawn depth row", kDepth + 5 * kRowBytes, true, 1, FramebufferPair::FlushReason::SamplingFromDepthImage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.rdp().setOtherMode(kFill, row.writesDepth ? kDepthUpdate | kDepthCompare : 0);
        f.fill(0, 0, 99, 9);
        // The pair learns that it writes depth when the call closes.
        f.h.state.flush();
        f.loadRows(row.address, 4);
        EXPECT_EQ(f.w().fbPairSubmitted, row.submitted);
        // The remaining checks concern a submitted pair, and the rows that expect no submission
        // have none.
        if (row.submitted == 0) continue;
        EXPECT_EQ(f.w().fbPairs[0].flushReason, row.reason);
        EXPECT_EQ(f.w().fbPairs[0].gameCallCount, 1u);
        // The next draw opens a pair on the same images; the repeated submission changes nothing.
        f.fill(0, 0, 9, 9);
        // The colour and depth addresses are unchanged, so this second pair exists purely because
        // the load ended the first one. Its address checks show that the image state survived the
        // split.
        ASSERT_EQ(f.w().fbPairCount, 2u);
        EXPECT_EQ(f.w().fbPairs[0].flushReason, row.reason);
        EXPECT_EQ(f.w().fbPairs[1].colorImage.address, kColor);
        EXPECT_EQ(f.w().fbPairs[1].depthImage.address, kDepth);
    }
}

TEST(FramebufferOverlap, WhenColourAndDepthBothOverlapOnlyTheColourCaseFires) {
    Fixture f;
    // Colour and depth now share one address, so the two-row load overlaps both. One submission
    // with the colour reason shows that the colour test takes precedence and that the depth test
    // does not submit again.
    f.rdp().setDepthImage(kColor);
    f.rdp().setOtherMode(kFill, kDepthUpdate);
    f.fill(0, 0, 99, 9);
    f.loadRows(kColor, 2);
    EXPECT_EQ(f.w().fbPairSubmitted, 1u);
    EXPECT_EQ(f.w().fbPairs[0].flushReason, FramebufferPair::FlushReason::SamplingFromColorImage);
    // The flag must be left set so that the next draw opens a new pair although the image address
    // did not change.
    EXPECT_TRUE(f.rdp().colorImageChanged);
}

// Draws into kColor, then into kOther, so kColor is an emulated framebuffer a load can read.
void drawTwoImages(Fixture& f) {
    // The full 320 x 240 fill ends at 0x100000 + 153600 = 0x125800, below kOther, so the two
    // images never overlap. The second fill submits the first pair, and that submission is what
    // registers kColor with the manager.
    f.fill(0, 0, 319, 239);
    f.rdp().setColorImage(0, 2, 320, kOther);
    f.fill(0, 0, 9, 9);
}

TEST(FramebufferOverlap, LoadsFromAFramebufferRecordTmemRegionsAndATileCopy) {
    Fixture f;
    drawTwoImages(f);
    ASSERT_EQ(f.fm.framebuffers.count(kColor), 1u);
    // 8 rows down and 16 texels of 2 bytes across, so the tile copy must come back with left 16
    // and top 8. Four rows give an exclusive bottom of 12. The last argument places the load at
    // TMEM word 16.
    f.loadRows(kColor + 8 * kRowBytes + 16 * 2, 4, 16);
    // 4 rows of 80 words pitch: 80 * 3 + 8 words from TMEM word 16.
    ASSERT_EQ(f.fm.regions.size(), 1u);
    EXPECT_EQ(f.fm.regions[0].address, kColor);
    EXPECT_EQ(f.fm.regions[0].start, 16u);
    // Three full strides of 80 words, then the last row, which adds only its own data: 32 texels *
    // 2 bytes = 64 bytes = 8 words. In total 248.
    EXPECT_EQ(f.fm.regions[0].words, 80u * 3 + 8);
    EXPECT_TRUE(f.fm.regions[0].overlaps);
    ASSERT_TRUE(f.fm.regions[0].hasTileCopy);
    const FramebufferTile& tile = f.fm.regions[0].tile;
    EXPECT_EQ(tile.left, 16u);
    EXPECT_EQ(tile.top, 8u);
    EXPECT_EQ(tile.bottom, 12u);
    ASSERT_EQ(f.h.state.framebufferOperations.size(), 1u);
    EXPECT_EQ(f.h.state.framebufferOperations[0].type, FramebufferOperation::Type::TileCopy);
    // The queued operation and the TMEM region must name the same copy, since the id is the link
    // between the two.
    EXPECT_EQ(f.h.state.framebufferOperations[0].id, f.fm.regions[0].tileCopyId);
    // The next submitted pair carries the copy.
    f.h.state.fullSync();
    // Index 1 is the kOther pair, which was still open when the load ran. The copy was queued on
    // the state and moved into that pair at submission.
    EXPECT_EQ(f.h.seam.advanced.at(0)->fbPairs[1].framebufferOperations.size(), 1u);
    EXPECT_TRUE(f.h.state.framebufferOperations.empty());
}

TEST(FramebufferOverlap, CopyWithGpuOffRecordsNoRegionButStillSplitsPairs) {
    Fixture f;
    f.h.state.copyWithGPU = false;
    drawTwoImages(f);
    // Returning to kColor makes a third pair, index 2, whose drawn rows 0 to 9 include rows 2 and
    // 3 read by the load. The split must therefore not depend on the GPU copy path.
    f.rdp().setColorImage(0, 2, 320, kColor);
    f.fill(0, 0, 9, 9);
    f.loadRows(kColor + 2 * kRowBytes, 2);
    EXPECT_TRUE(f.fm.regions.empty());
    EXPECT_TRUE(f.h.state.framebufferOperations.empty());
    EXPECT_EQ(f.w().fbPairs[2].flushReason, FramebufferPair::FlushReason::SamplingFromColorImage);
}

TEST(FramebufferOverlap, BlockLoadsPassTheirZeroSizesToTheTileMaker) {
    Fixture f;
    drawTwoImages(f);
    f.rdp().setTextureImage(0, 2, 320, kColor + 4 * kRowBytes);
    f.rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // A block load has a texel count and no rectangle, so width and height stay zero and only the
    // byte range describes it: texels 0 to 255 are 256 * 2 = 512 bytes.
    f.rdp().loadBlock(7, 0, 0, 255, 0);
    ASSERT_EQ(f.fm.tileRequests.size(), 1u);
    EXPECT_EQ(f.fm.tileRequests[0].width, 0u);
    EXPECT_EQ(f.fm.tileRequests[0].height, 0u);
    EXPECT_EQ(f.fm.tileRequests[0].end - f.fm.tileRequests[0].start, 512u);
}

TEST(FramebufferSubmit, AnEmptyDrawAreaKeepsChangeFlagsAndMarksNothing) {
    Fixture f;
    Framebuffer& fb = f.fm.get(kColor, 2, 320, 240);
    fb.changed[0] = true;
    // With a zero-sized scissor the fill still makes a pair but covers no pixels. Submission must
    // then leave the earlier change flag alone, since nothing was overwritten.
    f.rdp().setScissor(0, 0, 0, 0, 0);
    f.fill(0, 0, 9, 9);
    f.h.state.fullSync();
    EXPECT_TRUE(f.fm.framebuffers[kColor].changed[0]);
    EXPECT_EQ(f.fm.framebuffers[kColor].sizeWritten, 0u);
    EXPECT_FALSE(f.h.seam.advanced.at(0)->fbPairs[0].syncRequired);
}

TEST(FramebufferSubmit, OneRowMarksOnlyItsPixelsAndFlagsOverlappingFramebuffers) {
    Fixture f;
    // The fill writes 100 pixels, bytes 0 to 199 from kColor. The framebuffer at +100 starts
    // inside that range and the one at +300 starts after it. These references are used after later
    // get calls, so the manager must keep its framebuffers in place.
    Framebuffer& inside = f.fm.get(kColor + 100, 2, 8, 1);
    Framebuffer& beyond = f.fm.get(kColor + 300, 2, 8, 1);
    Framebuffer& color = f.fm.get(kColor, 2, 320, 1);
    color.changed[0] = true;
    f.fill(0, 0, 99, 0);
    f.h.state.fullSync();
    EXPECT_EQ(color.sizeWritten, 200u);
    EXPECT_EQ(color.lastWriteFmt, 0u);
    // The framebuffer that was drawn to has its own change flag cleared, while the one it overlaps
    // gains a flag.
    EXPECT_FALSE(color.anyChanged());
    EXPECT_TRUE(inside.changed[1]);
    EXPECT_FALSE(beyond.anyChanged());
    const FramebufferPair& pair = f.h.seam.advanced.at(0)->fbPairs[0];
    EXPECT_TRUE(pair.colorSyncNeeded);
    EXPECT_TRUE(pair.syncRequired);
}

TEST(FramebufferSubmit, DepthWritesAreMarkedAndAFillOnlyPairClearsTheNextDepth) {
    Fixture f;
    // A pair that only fills the image the next pair uses as depth.
    f.rdp().setColorImage(0, 2, 320, kDepth);
    f.fill(0, 0, 319, 239);
    f.rdp().setColorImage(0, 2, 320, kColor);
    // Only this pair sets the depth-update bit. The first pair wrote kDepth as a colour image, so
    // the depth format expected below must come from this one.
    f.rdp().setOtherMode(0, kDepthUpdate | kDepthCompare);
    f.fill(0, 0, 319, 1);
    f.h.state.fullSync();
    const Workload& w = *f.h.seam.advanced.at(0);
    EXPECT_EQ(w.fbPairs[0].nextDepthClear & 1, 1);
    const Framebuffer& depth = f.fm.framebuffers.at(kDepth);
    EXPECT_EQ(depth.lastWriteFmt, Framebuffer::kDepthFormat);
    // Colour and depth of one pair share a timestamp, so neither looks newer than the other.
    EXPECT_EQ(depth.lastWriteTimestamp, f.fm.framebuffers.at(kColor).lastWriteTimestamp);
}

TEST(FramebufferSubmit, PendingOperationsMoveInOrderAndLeaveTheListsEmpty) {
    Fixture f;
    FramebufferPair pair;
    // The pair already holds an operation, which shows that the pending ones are appended behind
    // it in queue order and do not replace it.
    pair.framebufferOperations.push_back({FramebufferOperation::Type::ApplyChange, 1, 0, {}});
    for (uint32_t a : {2u, 3u})
        f.h.state.framebufferOperations.push_back({FramebufferOperation::Type::TileCopy, a, a, {}});
    f.h.state.framebufferDiscards = {7, 8};
    f.h.state.flushFramebufferOperations(pair);
    ASSERT_EQ(pair.framebufferOperations.size(), 3u);
    EXPECT_EQ(pair.framebufferOperations[1].address, 2u);
    EXPECT_EQ(pair.framebufferOperations[2].address, 3u);
    EXPECT_EQ(pair.startFbDiscards, (std::vector<uint32_t>{7, 8}));
    EXPECT_FALSE(f.h.state.hasFramebufferOperationsPending());
}

TEST(FramebufferSubmit, TheRdramCheckRunsOnlyWhilePendingAndFeedsTheNextPair) {
    Fixture f;
    f.fm.get(kColor, 2, 320, 240);
    Encoder e{GBIFamily::F3DEX2, f.h.rdram, 0x1000};
    // A list holding just the end command, so whatever the manager counts comes from the check at
    // the start of the list.
    e.end();
    f.h.interpreter.processDisplayLists(0x1000);
    EXPECT_EQ(f.fm.hashes, 0);
    EXPECT_EQ(f.fm.stores, 0);

    f.h.state.checkRDRAMPending = true;
    // Changes a word inside the registered framebuffer, so the comparison has a difference to find
    // and queues one operation for the next pair.
    f.h.rdram.word(kColor + 64, 0x12345678);
    f.h.interpreter.processDisplayLists(0x1000);
    EXPECT_EQ(f.fm.stores, 1);
    EXPECT_EQ(f.fm.hashes, 1);
    EXPECT_FALSE(f.h.state.checkRDRAMPending);
    ASSERT_EQ(f.h.state.framebufferOperations.size(), 1u);
    f.fill(0, 0, 9, 9);
    f.h.state.fullSync();
    const FramebufferPair& pair = f.h.seam.advanced.at(0)->fbPairs[0];
    ASSERT_EQ(pair.framebufferOperations.size(), 1u);
    EXPECT_EQ(pair.framebufferOperations[0].type, FramebufferOperation::Type::ApplyChange);
    EXPECT_EQ(pair.framebufferOperations[0].address, kColor);
}

}  // namespace
}  // namespace PRISMO::test::framebuffer_overlap
