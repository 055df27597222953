// Texture preparation at the full sync against a recording texture cache, and render to RAM against a recording
// frame pipeline: which uploads are queued and which hashes are equal, and the order of the pipeline's calls.
#include <gtest/gtest.h>

#include <string>

#include "fake_framebuffers.h"
#include "fake_texture_cache.h"
#include "renderer/display_lists/tile_sampling.h"
#include "test_support.h"

namespace PRISMO::test {
namespace {

// Runs small frames through the RDP state and checks what the full sync made of them. A frame sets
// state, loads a tile into TMEM and draws a rectangle; the sync then picks a hash or a copy for
// each call's tile, queues missing textures in the fake cache and hands the finished workload to
// the seam, where the tests read it back. The render-to-RAM and multisampling tests put recorders
// behind the state's seam pointers and compare the logged calls as text, so both the order and the
// arguments count.
constexpr uint32_t kTexelsA = 0x200000, kTexelsB = 0x201000;

// The cache must be attached before the first sync, since that is when uploads are queued. The
// state holds only a pointer to it, so the two live together here.
struct Frame {
    Harness h;
    FakeTextureCache cache;
    Frame() {
        h.state.textureCache = &cache;
        RDP& rdp = *h.state.rdp;
        rdp.setColorImage(0, 2, 320, 0x100000);
        rdp.setOtherMode(0x00200000, 0);  // copy mode samples texel 0
        // A 16 x 16 tile of 2-byte texels is 512 bytes, so each loop fills exactly one tile. The
        // two patterns differ, which is what lets the tests expect different hashes after loading
        // one or the other.
        for (uint32_t i = 0; i < 512; i++) h.rdram.byte(kTexelsA + i, uint8_t(i * 7)), h.rdram.byte(kTexelsB + i, 0x5A);
    }
    // A 16 x 16 16-bit tile loaded at TMEM word 0 from an address and drawn by one rectangle.
    void loadAndDraw(uint32_t address, uint16_t at = 0) {
        RDP& rdp = *h.state.rdp;
        rdp.setTextureImage(0, 2, 16, address);
        rdp.setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        // Tile coordinates are in quarter texels and inclusive: 0 to 60 is texels 0 to 15. The
        // line of 4 TMEM words is 32 bytes, one row of 16 texels.
        rdp.loadTile(7, 0, 0, 60, 60);
        // Tile 7 only performs the load; the rectangle samples tile 0, which must describe the
        // same TMEM word, format and line to see those texels.
        rdp.setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 60, 60);
        // The steps have 10 fraction bits: 4096 is 4 texels, because copy mode writes four pixels
        // per step, and 1024 is 1 texel per row.
        rdp.drawTexRect(at, 0, at + 60, 60, 0, 0, 0, 4096, 1024, false);
    }
    void sync() { h.state.fullSync(); }
};

TEST(TexturePreparation, UploadsFollowWhatTMEMHeldForEachCall) {
    struct Row {
        const char* name;
        std::vector<uint32_t> sources;
        size_t uploads;
        bool firstTwoEqual;
    };
    // In the last row the third call finds the hash of the first one already known, so three loads
    // still give two uploads. Only the first two tiles are compared directly.
    const Row rows[] = {
        {"one TMEM address after different loads", {kTexelsA, kTexelsB}, 2, false},
        {"one tile twice queues once", {kTexelsA, kTexelsA}, 1, true},
        {"back to the first contents", {kTexelsA, kTexelsB, kTexelsA}, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Frame f;
        uint16_t x = 0;
        // The first rectangle starts at 100 and the next at 200, in quarter pixels; each is 60
        // wide, so they never overlap.
        for (uint32_t source : row.sources) f.loadAndDraw(source, x += 100);
        f.sync();
        ASSERT_EQ(f.cache.uploads.size(), row.uploads);
        const auto& tiles = f.h.seam.advanced.back()->drawData.callTiles;
        ASSERT_EQ(tiles.size(), row.sources.size());
        EXPECT_EQ(tiles[0].tmemHashOrID == tiles[1].tmemHashOrID, row.firstTwoEqual);
        EXPECT_EQ(tiles[0].tmemHashOrID, f.cache.uploads[0].hash);
        for (const auto& u : f.cache.uploads) {
            // An upload carries the whole 4096-byte TMEM, not just the 512 bytes the tile loaded,
            // and is decoded from there.
            EXPECT_EQ(u.byteCount, 4096);
            EXPECT_TRUE(u.decodeTMEM);
            EXPECT_EQ(u.width, 16);
        }
    }
}

TEST(TexturePreparation, ReplacementHashUploadsAnEmptyEntryOnly) {
    Frame f;
    // Set before loadAndDraw, which describes tile 0 again, so the test also relies on the
    // replacement hash surviving setTile and setTileSize.
    f.h.state.rdp->setTileReplacementHash(0, 0xFEEDull);
    f.loadAndDraw(kTexelsA);
    f.sync();
    ASSERT_EQ(f.cache.uploads.size(), 1u);
    EXPECT_EQ(f.cache.uploads[0].hash, 0xFEEDull);
    EXPECT_EQ(f.cache.uploads[0].byteCount, 0);
    EXPECT_FALSE(f.cache.uploads[0].decodeTMEM);
}

// Texels really sampled on one axis from the draws' bounds (integer texels before the shift scale).
TEST(TexturePreparation, SampledTileSizeFollowsTheDrawnBounds) {
    struct Row {
        const char* name;
        // INT32_MAX as minimum with INT32_MIN as maximum is the empty range: no draw has widened
        // the bounds yet.
        int32_t minimum, maximum;
        uint8_t shift, mask, cm;
        uint16_t ul, lr;
        int64_t expected;
    };
    // Bounds are shifted first, then taken relative to the tile's origin. With uls 8, which is 2
    // texels, bounds 3 to 10 become 1 to 8 and give 8, while 3 to 20 become 1 to 18 and stop at
    // the mask's 16. Shift 1 turns 5 to 21 into 2.5 to 10.5, widened to 2 to 11. Shift 11
    // multiplies by 2^(16-11), so 2 becomes 64. With clamping, lrs 40 ends the tile at 10, below
    // the mask's 16.
    const Row rows[] = {
        {"no bounds, no mask: the clamp extent", INT32_MAX, INT32_MIN, 0, 0, 0, 0, 60, 15},
        {"no bounds, wrapping mask: the mask", INT32_MAX, INT32_MIN, 0, 5, 0, 0, 60, 32},
        {"bounds past the mask from uls 2", 3, 20, 0, 4, 0, 8, 200, 16},
        {"bounds inside the mask", 3, 10, 0, 4, 0, 8, 200, 8},
        {"shift 1 halves, rounded outwards", 5, 21, 1, 0, 0, 0, 160, 11},
        {"shift 11 scales by 32", 1, 2, 11, 0, 0, 0, 400, 64},
        {"clamped mask stops at the tile's edge", -5, 30, 0, 4, 2, 0, 40, 10},
        {"wrapping from below zero covers the mask", -5, 30, 0, 4, 0, 0, 40, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DrawCallTile tile;
        tile.minTexcoord[0] = row.minimum;
        tile.maxTexcoord[0] = row.maximum;
        tile.loadTile.shifts = row.shift;
        tile.loadTile.masks = row.mask;
        tile.loadTile.cms = row.cm;
        tile.loadTile.uls = row.ul;
        tile.loadTile.lrs = row.lr;
        EXPECT_EQ(sampledTileSize(tile).width, row.expected);
    }
    // A raw tile of a 2^15 mask that drew 20 x 8 texels samples that much, which fits in TMEM.
    DrawCallTile raw;
    raw.loadTile = {0, 2, 4, 0, 0, 0, 0, 15, 3, 0, 0, 0, 0, 0, 0};
    // At 32768 x 8 the tile could not fit in TMEM even at half a byte per texel. Settled to 20 x 8
    // it is 160 texels, at most 640 bytes at 4 bytes each, so the raw path is no longer needed.
    raw.sampleWidth = 32768;
    raw.sampleHeight = 8;
    raw.rawTMEM = true;
    raw.minTexcoord[0] = raw.minTexcoord[1] = 0;
    raw.maxTexcoord[0] = 20;
    raw.maxTexcoord[1] = 8;
    settleSampledTile(raw);
    EXPECT_EQ(raw.sampleWidth, 20);
    EXPECT_EQ(raw.sampleHeight, 8);
    EXPECT_FALSE(raw.rawTMEM);
}

// The rectangle samples 15 x 15 texels of a tile whose TMEM a framebuffer drawn this frame filled: a copy at least
// that big is used; a smaller one is dropped, the tile is hashed from TMEM and the pair must sync RDRAM first, as
// when copies are off. Each full sync restarts the framebuffers' tracking.
TEST(TexturePreparation, TileCopiesSmallerThanWhatWasSampledAreDropped) {
    struct Row {
        const char* name;
        uint32_t width, height;
        bool copyWithGPU, kept;
    };
    const Row rows[] = {
        {"larger copy", 16, 16, true, true},       {"exactly the sampled size", 15, 15, true, true},
        {"one column short", 14, 15, true, false}, {"one row short", 15, 14, true, false},
        {"copies off", 16, 16, false, false},
    };
    constexpr uint64_t kCopyId = 7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Frame f;
        FakeFramebufferManager fm;
        f.h.state.framebufferManager = &fm;
        f.h.state.copyWithGPU = row.copyWithGPU;
        // The fake manager offers this copy for the tile; only its width and height vary, one
        // texel either side of the 15 x 15 limit.
        fm.match = {kCopyId, row.width, row.height, 16, 2, 0, false, true};
        f.loadAndDraw(kTexelsA);
        f.sync();
        const Workload& w = *f.h.seam.advanced.back();
        ASSERT_EQ(w.drawData.callTiles.size(), 1u);
        const DrawCallTile& tile = w.drawData.callTiles[0];
        // This stays 1 even when the copy is dropped: it tells that a copy was found, while
        // usesTileCopy tells whether it survived the size check.
        EXPECT_EQ(tile.tileCopyUsed, 1);
        EXPECT_EQ(tile.usesTileCopy, row.kept);
        EXPECT_EQ(w.fbPairs[0].syncRequired, !row.kept);
        if (row.kept) {
            // One field serves both cases: the copy's id while a copy is used, otherwise the TMEM
            // hash that also names the queued upload.
            EXPECT_EQ(tile.tmemHashOrID, kCopyId);
            EXPECT_TRUE(f.cache.uploads.empty());
        } else {
            ASSERT_EQ(f.cache.uploads.size(), 1u);
            EXPECT_EQ(tile.tmemHashOrID, f.cache.uploads[0].hash);
            EXPECT_NE(tile.tmemHashOrID, kCopyId);
        }
        EXPECT_EQ(fm.trackingResets, 1);
    }
}

TEST(TexturePreparation, EvictedHashesAreQueuedAgain) {
    Frame f;
    f.loadAndDraw(kTexelsA);
    f.sync();
    f.loadAndDraw(kTexelsA);
    f.sync();
    // The second frame loaded the same bytes, so its hash was already known and nothing new was
    // queued.
    ASSERT_EQ(f.cache.uploads.size(), 1u);
    // Eviction takes effect at the end of the third sync, so the upload count after the four
    // frames runs 1, 1, 1, 2.
    f.cache.toEvict = {f.cache.uploads[0].hash};
    f.loadAndDraw(kTexelsA);
    f.sync();  // evicts after preparing: the next frame queues again
    f.loadAndDraw(kTexelsA);
    f.sync();
    ASSERT_EQ(f.cache.uploads.size(), 2u);
    EXPECT_EQ(f.cache.uploads[1].hash, f.cache.uploads[0].hash);
}

// Records the frame pipeline's render-to-RAM calls as text.
class RecordingRenderToRAM : public RenderToRAMSeam {
public:
    explicit RecordingRenderToRAM(const FakeTextureCache& c) : cache(c) {}
    void processVertices(Workload&) override { log("vertices"); }
    void prepareTargets(Workload&, uint32_t p) override { log("targets " + std::to_string(p)); }
    void dropResizedFramebuffers() override { log("drop"); }
    void beginCommands() override { log("begin"); }
    void setupPairs(Workload&, uint32_t first, uint32_t end) override {
        log("setup " + std::to_string(first) + ".." + std::to_string(end));
    }
    void recordPair(Workload&, uint32_t p) override { log("record " + std::to_string(p)); }
    // The last argument numbers the native copies over the whole frame, colour and depth alike,
    // and does not restart with each pair.
    void copyTargetToNative(Workload&, uint32_t p, bool depth, uint64_t n) override {
        log("native " + std::to_string(p) + (depth ? " depth #" : " colour #") + std::to_string(n));
    }
    void executeAndWait() override { log("execute"); }
    void copyNativeToRAM(Workload&, uint32_t p, bool depth) override {
        log("ram " + std::to_string(p) + (depth ? " depth" : " colour"));
    }
    void endFrame() override { log("end"); }
    // The lock count is read at the moment of each call, so the expected text also pins down which
    // calls run while the texture cache is locked.
    void log(const std::string& line) { calls.push_back(line + (cache.lockCount != 0 ? " (locked)" : "")); }

    const FakeTextureCache& cache;
    std::vector<std::string> calls;
};

struct RamFrame : Frame {
    // The Frame base is built first, so the cache already exists when the recorder takes its
    // reference.
    RecordingRenderToRAM pipeline{cache};
    RamFrame() {
        h.state.renderToRAM = true;
        h.state.renderToRAMSeam = &pipeline;
    }
    // Three pairs on three colour images, the middle one with depth.
    void threePairs() {
        for (uint32_t i = 0; i < 3; i++) {
            // A new colour image address starts a new framebuffer pair, so three addresses give
            // three pairs.
            h.state.rdp->setColorImage(0, 2, 320, 0x100000 + i * 0x40000);
            // Depth is switched on for the middle pair only and reset after its draw; otherwise
            // the third pair would copy depth as well.
            if (i == 1) h.state.rdp->setOtherMode(0x00200000, 0x30);
            loadAndDraw(i == 1 ? kTexelsB : kTexelsA);
            h.state.rdp->setOtherMode(0x00200000, 0);
        }
    }
};

TEST(RenderToRAM, WithoutGPUCopiesEveryPairRendersInItsOwnStep) {
    RamFrame f;
    f.h.state.copyWithGPU = false;
    f.threePairs();
    f.sync();
    // Preparation runs for all pairs before the lock is taken. Each pair then goes through begin,
    // setup, record, native copies, execute and RAM copies before the next begins, so a later pair
    // can read what an earlier one wrote to RAM. Setup ranges exclude their end: 1..2 is pair 1
    // alone.
    const std::vector<std::string> expected = {
        "vertices",
        "targets 0",
        "targets 1",
        "targets 2",
        "drop",
        "begin (locked)",
        "setup 0..1 (locked)",
        "record 0 (locked)",
        "native 0 colour #0 (locked)",
        "execute (locked)",
        "ram 0 colour (locked)",
        "begin (locked)",
        "setup 1..2 (locked)",
        "record 1 (locked)",
        "native 1 colour #1 (locked)",
        "native 1 depth #2 (locked)",
        "execute (locked)",
        "ram 1 colour (locked)",
        "ram 1 depth (locked)",
        "begin (locked)",
        "setup 2..3 (locked)",
        "record 2 (locked)",
        "native 2 colour #3 (locked)",
        "execute (locked)",
        "ram 2 colour (locked)",
        "end",
    };
    EXPECT_EQ(f.pipeline.calls, expected);
    // Each lock must be matched by an unlock, or the count would stay above zero after the frame.
    EXPECT_EQ(f.cache.lockCount, 0);
    EXPECT_TRUE(f.h.state.checkRDRAMPending);
}

TEST(RenderToRAM, APairThatNeedsSyncRendersTheEarlierPairsFirst) {
    RamFrame f;
    f.threePairs();
    // Flushing and submitting by hand closes the third pair before the sync, so its flag can be
    // set on the current workload.
    f.h.state.flush();
    f.h.state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    f.h.seam.current->fbPairs[2].syncRequired = true;
    f.sync();
    std::vector<std::string> steps;
    for (const std::string& c : f.pipeline.calls)
        if (c.rfind("setup", 0) == 0 || c.rfind("execute", 0) == 0) steps.push_back(c);
    // Pairs 0 and 1 share one submission, which must finish before pair 2 is set up, as pair 2
    // depends on RAM they write.
    EXPECT_EQ(steps, (std::vector<std::string>{"setup 0..2 (locked)", "execute (locked)", "setup 2..3 (locked)",
                                               "execute (locked)"}));
    EXPECT_EQ(f.cache.lockCount, 0);
    // Textures were still prepared for every pair.
    EXPECT_EQ(f.cache.uploads.size(), 2u);
}

TEST(RenderToRAM, TheExtendedOverrideTurnsItOffForOneFrame) {
    RamFrame f;
    // The override lasts until the next full sync; the setting made in the constructor then
    // applies again, so the second frame reaches the pipeline.
    f.h.state.setRenderToRAM(0);
    f.loadAndDraw(kTexelsA);
    f.sync();
    EXPECT_TRUE(f.pipeline.calls.empty());
    f.loadAndDraw(kTexelsA);
    f.sync();
    EXPECT_FALSE(f.pipeline.calls.empty());
}

// Each call becomes one line in a shared list, so a single comparison covers the complete rebuild
// order.
class RecordingMultisampling : public MultisamplingSeam {
public:
    void generatePattern(uint32_t count, bool locations) override {
        calls.push_back("pattern " + std::to_string(count) + (locations ? " located" : ""));
    }
    void destroyAllFramebuffers() override { calls.push_back("framebuffers"); }
    void destroyAllTargets() override { calls.push_back("targets"); }
    void setTargetMultisampling() override { calls.push_back("set"); }
    void releaseDummyDepthTarget() override { calls.push_back("dummy depth"); }
    void updateRendererMultisampling() override { calls.push_back("renderer"); }
    std::vector<std::string> calls;
};

TEST(Multisampling, RebuildsInOrderAndKeepsTheFlagForOddCounts) {
    struct Row {
        uint32_t count, flag;
    };
    // Counts 1, 2, 4 and 8 give their base-two logarithm, 0 to 3. Counts 3 and 16 have no flag and
    // leave the starting value 2, yet the rebuild still runs with the count as given.
    for (const Row& row : {Row{1, 0}, Row{2, 1}, Row{4, 2}, Row{8, 3}, Row{3, 2}, Row{16, 2}}) {
        SCOPED_TRACE(row.count);
        Harness h;
        RecordingMultisampling ms;
        h.state.multisampling = &ms;
        h.state.renderFlagSampleCount = 2;
        h.state.updateMultisampling(row.count, true);
        EXPECT_EQ(h.state.renderFlagSampleCount, row.flag);
        EXPECT_EQ(ms.calls, (std::vector<std::string>{"pattern " + std::to_string(row.count) + " located",
                                                      "framebuffers", "targets", "set", "dummy depth", "renderer"}));
    }
}

TEST(FullSync, RunsTheGameEditorOnlyInDeveloperMode) {
    for (bool developer : {false, true}) {
        Harness h;
        int runs = 0;
        h.state.developerMode = developer;
        // The callback is installed in both passes, so only developerMode decides whether it runs;
        // the workload may be empty.
        h.state.gameEditor = [&runs](State&) { runs++; };
        h.state.fullSync();
        EXPECT_EQ(runs, developer ? 1 : 0);
    }
}

}  // namespace
}  // namespace PRISMO::test
