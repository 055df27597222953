// Texture preparation copying loads into TMEM only when bytes are needed, against copying every load at once:
// seeded random frames of loads and sampled tiles give the same hashes, the same uploads carrying the same bytes
// and the same TMEM afterwards; a frame seen before from the same TMEM copies nothing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fake_texture_cache.h"
#include "test_support.h"

namespace PRISMO::test {
namespace {

// Compares two ways of bringing loads into TMEM by running the same random steps on two separate
// harnesses. The lazy side brackets a frame with begin and finish, so loads are copied only when a
// sampled tile needs their bytes; the other side copies at once. Both start with identical RDRAM,
// and TMEM and known hashes carry over from run to run, so the order of the runs matters. After
// each run the hashes, uploads and TMEM of both sides must agree.
constexpr uint32_t kImages = 0x200000, kImageBytes = 0x4000, kImageCount = 4;

// A load step uses only op; a sampling step uses the remaining fields, and ignores tlut when raw
// is set.
struct Step {
    bool load = false;
    LoadOperation op;
    LoadTile tile;
    uint16_t width = 0, height = 0;
    uint32_t tlut = 0;
    bool raw = false;
};

// Gives 0 to below - 1; below must not be zero.
uint32_t pick(std::mt19937& rng, uint32_t below) { return uint32_t(rng() % below); }

LoadOperation randomLoad(std::mt19937& rng) {
    LoadOperation op;
    op.type = LoadOperation::Type(pick(rng, 3));
    LoadTile& t = op.tile;
    static constexpr uint8_t kFormats[] = {0, 2, 3, 4};
    t.fmt = kFormats[pick(rng, 4)];
    t.siz = uint8_t(pick(rng, 4));
    t.line = uint16_t(1 + pick(rng, 8));
    t.tmem = uint16_t(pick(rng, 512));
    switch (op.type) {
        case LoadOperation::Type::Tile:
            t.uls = uint16_t(pick(rng, 9) * 4), t.ult = uint16_t(pick(rng, 9) * 4);
            // The tile spans 1 to 16 texels per axis and starts at texel 8 at most, so its last
            // row is 23 at most.
            t.lrs = uint16_t(t.uls + pick(rng, 16) * 4), t.lrt = uint16_t(t.ult + pick(rng, 16) * 4);
            break;
        case LoadOperation::Type::Block:
            t.lrs = uint16_t(pick(rng, 256)), t.lrt = uint16_t(pick(rng, 2048));
            break;
        case LoadOperation::Type::TLUT:
            // Palettes go to the upper half of TMEM, words 256 to 511.
            t.fmt = 0, t.siz = 2, t.tmem = uint16_t(256 + pick(rng, 256));
            t.lrs = uint16_t(pick(rng, 256) * 4);
            break;
    }
    // Start offsets are multiples of 8 up to 504. The furthest texel, row 23 and column 23 of a
    // 64-wide 4-byte image, lies about 6 KB in, so loads stay inside the 16 KB image.
    op.texture = LoadTexture{kImages + pick(rng, kImageCount) * kImageBytes + pick(rng, 64) * 8, t.fmt, t.siz, 64};
    op.uls = t.uls, op.ult = t.ult, op.lrs = t.lrs, op.lrt = t.lrt;
    return op;
}

std::vector<Step> randomFrame(std::mt19937& rng) {
    std::vector<Step> steps(48);
    for (Step& s : steps) {
        s.load = pick(rng, 2) == 0;
        if (s.load) {
            s.op = randomLoad(rng);
            continue;
        }
        static constexpr uint8_t kFormats[] = {0, 2, 3, 4};
        s.tile.fmt = kFormats[pick(rng, 4)];
        s.tile.siz = uint8_t(pick(rng, 4));
        s.tile.line = uint16_t(1 + pick(rng, 8));
        // The start may be any TMEM word, so tiles often overlap several earlier loads or mix
        // their bytes with older contents.
        s.tile.tmem = uint16_t(pick(rng, 512));
        s.tile.palette = uint8_t(pick(rng, 16));
        s.width = uint16_t(1 + pick(rng, 32)), s.height = uint16_t(1 + pick(rng, 32));
        s.tlut = pick(rng, 2);
        s.raw = pick(rng, 8) == 0;
    }
    return steps;
}

// One side of the comparison: `lazy` prepares the frame in one pass, the other copies each load at once.
struct Side {
    Harness h;
    FakeTextureCache cache;
    bool lazy;
    explicit Side(bool lazy) : lazy(lazy) { h.state.textureCache = &cache; }

    std::vector<uint64_t> run(const std::vector<Step>& steps) {
        State& st = h.state;
        std::vector<uint64_t> hashes;
        // Both sides call the same load(); only this bracket makes it defer the copy.
        if (lazy) st.tmemReplay.begin(*st.rdp);
        for (const Step& s : steps) {
            if (s.load)
                st.tmemReplay.load(*st.rdp, s.op);
            else if (s.raw)
                hashes.push_back(
                    st.textureManager.uploadTMEM(&st, s.tile, &cache, 1, 0, kTmemBytes, s.width, s.height, 0));
            else
                hashes.push_back(st.textureManager.uploadTexture(&st, s.tile, &cache, 1, s.width, s.height, s.tlut));
        }
        // Loads that no tile needed are still outstanding here; finish must bring TMEM to the
        // state the eager side reached, as the next run starts from it.
        if (lazy) st.tmemReplay.finish(*st.rdp);
        return hashes;
    }
};

TEST(TMEMReplay, LazyCopiesMatchEagerOnesAndKnownFramesCopyNothing) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        Side lazy(true), eager(false);
        auto fill = [&](uint32_t image, uint32_t bytes) {
            for (uint32_t i = 0; i < bytes; i++) {
                // One random value goes to both sides; drawing one for each would make their RDRAM
                // differ.
                const uint8_t v = uint8_t(rng());
                lazy.h.rdram.byte(kImages + image * kImageBytes + i, v);
                eager.h.rdram.byte(kImages + image * kImageBytes + i, v);
            }
        };
        for (uint32_t image = 0; image < kImageCount; image++) fill(image, kImageBytes);
        const std::vector<Step> a = randomFrame(rng), b = randomFrame(rng);
        struct Run {
            const char* name;
            const std::vector<Step>& steps;
            bool evictFirst, changeImages, known;
        };
        // A frame is known from its third run: its second starts from the TMEM its first left.
        const Run runs[] = {
            {"first", a, false, false, false},         {"again", a, false, false, false},
            {"known", a, false, false, true},          {"evicted", a, true, false, true},
            {"changed images", a, false, true, false}, {"changed again", a, false, false, false},
            {"changed known", a, false, false, true},  {"other frame", b, false, false, false},
            {"back", a, false, false, false},
        };
        std::vector<uint64_t> lastHashes;
        for (const Run& run : runs) {
            SCOPED_TRACE(run.name);
            // Only the first 64 bytes of each image change, so loads that start further in still
            // see their old bytes.
            if (run.changeImages)
                for (uint32_t image = 0; image < kImageCount; image++) fill(image, 64);
            if (run.evictFirst) {
                ASSERT_FALSE(lastHashes.empty());
                // The hash is removed on both sides, so both must queue that texture again and the
                // upload lists stay comparable.
                lazy.h.state.textureManager.removeHashes({lastHashes[0]});
                eager.h.state.textureManager.removeHashes({lastHashes[0]});
            }
            // The counter runs over the object's whole life, so only its change during this run is
            // meaningful.
            const uint64_t copiedBefore = lazy.h.state.tmemReplay.copiedLoads;
            const size_t uploadsBefore = lazy.cache.uploads.size();
            lastHashes = lazy.run(run.steps);
            EXPECT_EQ(lastHashes, eager.run(run.steps));
            ASSERT_EQ(lazy.cache.uploads.size(), eager.cache.uploads.size());
            // The caches keep the uploads of all runs, so this compares the full history, bytes
            // included.
            for (size_t i = 0; i < lazy.cache.uploads.size(); i++) {
                EXPECT_EQ(lazy.cache.uploads[i].hash, eager.cache.uploads[i].hash);
                EXPECT_EQ(lazy.cache.uploads[i].bytesHash, eager.cache.uploads[i].bytesHash);
            }
            EXPECT_EQ(lazy.h.state.rdp->tmem, eager.h.state.rdp->tmem);
            const bool uploaded = lazy.cache.uploads.size() > uploadsBefore;
            // An upload needs real bytes and so may force copies even in a known frame, as in the
            // evicted run; without one the counter must not move.
            if (run.known && !uploaded) EXPECT_EQ(lazy.h.state.tmemReplay.copiedLoads, copiedBefore);
            if (run.evictFirst) EXPECT_TRUE(uploaded);
        }
    }
}

}  // namespace
}  // namespace PRISMO::test
