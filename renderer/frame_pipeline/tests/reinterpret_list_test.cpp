// A hand-made display list that draws a 16-bit framebuffer, loads it into TMEM and draws a texture rectangle from
// it read as other texels: the interpreter over the emulated framebuffer manager names the rectangle's tile by a
// second tile copy and gives its pair the operation that fills that copy from the framebuffer's own.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <vector>

#include "encoder.h"
#include "fake_texture_cache.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"

namespace PRISMO::test {
namespace {

constexpr uint32_t kDrawn = 0x100000, kTarget = 0x110000, kList = 0x1000;
constexpr uint32_t kWidth = 32, kRows = 16;
constexpr uint32_t kRgba = 0, kCI = 2, kIA = 3;
constexpr uint32_t kTlutRGBA16 = 0x8000;

struct Case {
    const char* name;
    uint32_t fmt, siz;  // how the rectangle's tile reads the loaded words
    uint32_t tlut;
    uint32_t uls;   // quarter texels
    uint32_t dsdx;  // s5.10 texels per pixel
    bool copyWithGPU;
    // Expected: a reinterpretation and its fields.
    bool reinterpret;
    bool ulScaleS;
    uint32_t texelShift, texelMask;
};

// The rectangle's tile line is 8 TMEM words: 32 texels of 16 bits or 64 of 8 bits, the framebuffer's 32 pixels.
uint32_t lineTexels(uint32_t siz) { return 8u << (4 - siz); }

void writeList(Rdram& ram, const Case& c) {
    Encoder e{GBIFamily::F3DEX2, ram, kList};
    auto otherModeH = [&](uint32_t shift, uint32_t length, uint32_t bits) {
        e.put(0xE3000000 | (32 - shift - length) << 8 | (length - 1), bits);
    };
    e.colorImage(kDrawn, kWidth);
    e.scissor(0, 0, kWidth * 4, kRows * 4);
    otherModeH(20, 2, 3u << 20);
    e.fillColor(0x42014201);
    e.put(0xF6000000 | (kWidth - 1) << 14 | (kRows - 1) << 2, 0);
    e.put(0xE7000000, 0);
    e.colorImage(kTarget, 64);
    // Eight rows of the drawn image as 16-bit texels into TMEM word 0.
    e.image(0xFD, kRgba, 2, kWidth, kDrawn);
    e.put(0xF5000000 | kRgba << 21 | 2u << 19 | 8u << 9, 7u << 24);
    e.put(0xF4000000, 7u << 24 | ((kWidth - 1) * 4) << 12 | 7 * 4);
    e.put(0xF5000000 | c.fmt << 21 | c.siz << 19 | 8u << 9, 0);
    e.put(0xF2000000 | c.uls << 12, ((lineTexels(c.siz) - 1) * 4) << 12 | 7 * 4);
    // One cycle, point sampled, the case's palette mode; the combiner shows texel 0.
    otherModeH(0, 24, c.tlut);
    e.combine(0x00121824, 0xFF33FFFF);
    e.put(0xE4000000 | (lineTexels(c.siz) * 4) << 12 | 8 * 4, 0);
    e.put(0xE1000000, 0);
    e.put(0xF1000000, c.dsdx << 16 | 1024);
    e.fullSync();
    e.end();
}

const DrawCallTile* sampledTile(const Workload& w) {
    for (const DrawCallTile& t : w.drawData.callTiles)
        if (t.valid) return &t;
    return nullptr;
}

TEST(ReinterpretList, TilesReadingACopyAsOtherTexelsGetASecondCopyFilledFromTheFirst) {
    const Case cases[] = {
        {"16-bit RGBA read as 8-bit CI through an RGBA16 palette", kCI, 1, kTlutRGBA16, 0, 1024, true, true, false, 0,
         ~0u},
        {"16-bit RGBA read as 16-bit IA", kIA, 2, 0, 0, 1024, true, true, false, 0, ~0u},
        {"a rectangle stepping 4 texels from texel 3", kCI, 1, kTlutRGBA16, 12, 4096, true, true, true, 3, ~3u},
        {"read as it was drawn", kRgba, 2, 0, 0, 1024, true, false, false, 0, ~0u},
        {"copies with the GPU off", kCI, 1, kTlutRGBA16, 0, 1024, false, false, false, 0, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        EmulatedFramebufferManager framebuffers;
        FakeTextureCache cache;
        h.useFamily(GBIFamily::F3DEX2);
        h.state.framebufferManager = &framebuffers;
        h.state.textureCache = &cache;
        h.state.copyWithGPU = c.copyWithGPU;
        writeList(h.rdram, c);
        h.run(kList);
        ASSERT_EQ(h.seam.advanced.size(), 1u);
        const Workload& w = *h.seam.advanced[0];
        ASSERT_EQ(w.fbPairCount, 2u);
        const std::vector<FramebufferOperation>& operations = w.fbPairs[1].framebufferOperations;
        const DrawCallTile* tile = sampledTile(w);
        ASSERT_NE(tile, nullptr);
        if (!c.copyWithGPU) {
            EXPECT_TRUE(operations.empty());
            EXPECT_FALSE(tile->usesTileCopy);
            continue;
        }
        // The load made the framebuffer's copy: 32 x 8 pixels from its top left.
        ASSERT_GE(operations.size(), 1u);
        const FramebufferOperation& copy = operations[0];
        ASSERT_EQ(copy.type, FramebufferOperation::Type::TileCopy);
        EXPECT_EQ(copy.tile.address, kDrawn);
        EXPECT_EQ(copy.tile.right - copy.tile.left, kWidth);
        EXPECT_EQ(copy.tile.bottom - copy.tile.top, 8u);
        ASSERT_TRUE(tile->usesTileCopy);
        // The tile sees the copy in its own texels: twice as many of 8 bits.
        EXPECT_EQ(tile->tileCopyWidth, lineTexels(c.siz));
        EXPECT_EQ(tile->tileCopyHeight, 8u);
        EXPECT_EQ(tile->reinterpret, c.reinterpret);
        if (!c.reinterpret) {
            EXPECT_EQ(operations.size(), 1u);
            EXPECT_EQ(tile->tmemHashOrID, copy.id);
            continue;
        }
        ASSERT_EQ(operations.size(), 2u);
        const FramebufferOperation& op = operations[1];
        ASSERT_EQ(op.type, FramebufferOperation::Type::Reinterpret);
        const TileReinterpretation& r = op.reinterpret;
        EXPECT_EQ(r.srcId, copy.id);
        EXPECT_NE(r.dstId, copy.id);
        EXPECT_EQ(op.id, r.dstId);
        EXPECT_EQ(tile->tmemHashOrID, r.dstId);
        EXPECT_EQ(r.srcSiz, 2u);
        EXPECT_EQ(r.srcFmt, kRgba);
        EXPECT_EQ(r.dstSiz, c.siz);
        EXPECT_EQ(r.dstFmt, c.fmt);
        EXPECT_EQ(r.ulScaleS, c.ulScaleS);
        EXPECT_TRUE(r.ulScaleT);
        EXPECT_EQ(r.texelShift[0], c.texelShift);
        EXPECT_EQ(r.texelMask[0], c.texelMask);
        EXPECT_EQ(r.tlutFormat, c.tlut);
        if (c.tlut != 0) {
            // The palette half of TMEM (never loaded: zeros) hashed with its start and size, as raw TMEM is.
            std::vector<uint8_t> bytes(2048, 0);
            bytes.insert(bytes.end(), {0x00, 0x08, 0x00, 0x08});
            EXPECT_EQ(r.tlutHash, XXH3_64bits(bytes.data(), bytes.size()));
        } else {
            EXPECT_EQ(r.tlutHash, 0u);
        }
    }
}

}  // namespace
}  // namespace PRISMO::test
