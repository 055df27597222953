// Tile copies at scale 2: the source target is made during setup, filled from the RDRAM stored for the pair, and
// the tile's region lands in the copy texture texel for texel; ids are reused across generations by size; a draw's
// tile finds the copy by id.
#include <gtest/gtest.h>

#include "cpu_reference.h"
#include "frame_gpu_fixture.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"

namespace prismo_test {
namespace {

TEST(TileCopyRect, ScalesAndClamps) {
    struct Case {
        FramebufferTile tile;
        TargetScale scale;
        TileCopyRect rect;
    };
    const Case cases[] = {
        {{0, 2, 0, 4, 2, 12, 6, 8, 0}, {2, 2}, {8, 4, 16, 8}},
        {{0, 2, 0, 3, 1, 4, 2, 1, 0}, {1.5f, 2.5f}, {5, 3, 2, 3}},
        {{0, 2, 0, 5, 5, 5, 5, 0, 0}, {4, 4}, {20, 20, 1, 1}},
        {{0, 2, 0, 0, 0, 10000, 1, 0, 0}, {4, 1}, {0, 0, 16384, 1}},
    };
    for (const Case& c : cases) {
        const TileCopyRect r = scaleTileRect(c.tile, c.scale);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.width, c.rect.width);
        EXPECT_EQ(r.height, c.rect.height);
    }
}

class TileCopyTest : public RenderTargetTest {};

TEST_F(TileCopyTest, CopiesTheTileRegionOfATargetFilledFromStorage) {
    constexpr uint32_t W = 16, H = 8, Address = 0x1000;
    std::vector<uint8_t> ram(0x4000, 0);
    auto value = [](uint32_t x, uint32_t y) { return uint16_t((x * 2) << 11 | (y * 4) << 6 | 1); };
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const uint32_t a = (Address + (y * W + x) * 2) ^ 2;
            ram[a] = uint8_t(value(x, y));
            ram[a + 1] = uint8_t(value(x, y) >> 8);
        }
    }
    const RdramView rdram(ram.data(), ram.size());
    FramebufferChangePool pool;
    FramebufferStorage storage;
    EmulatedFramebufferManager manager;
    manager.bindGPU({worker.get(), &pool, &storage, library.get()});
    manager.setResolutionScale({2, 2});
    Framebuffer& fb = manager.get(Address, 2, W, H);
    fb.sizeWritten = W * H * 2;
    fb.lastWriteType = Framebuffer::Type::Color;
    manager.storeRAM(rdram, 3);
    ram.assign(ram.size(), 0);  // only the stored copy holds the picture now

    const FramebufferTile tile{Address, 2, 0, 4, 2, 12, 6, 8, 0};
    const uint64_t id = manager.findTileCopyId(8, 4);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(manager.findTileCopyId(8, 4), 2u);
    const std::vector<FramebufferOperation> operations{manager.makeTileCopyTMEM(id, tile)};
    RenderTargetManager targets;
    std::vector<RenderTarget*> created;
    record([&](RenderWorker* w) {
        manager.performOperations(w, pool, {&pool, &storage, 3}, operations, {2, 2}, targets, created, library.get());
    });
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->width, 2 * W);
    const TileCopy* copy = manager.findTileCopy(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->textureWidth, 32u);
    const std::vector<uint8_t> texels = readTexture(copy->texture.get(), 32, 32, RGBA8);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const auto expected = reference::toUnorm8(reference::rgba16ToFloat4(value(4 + x / 2, 2 + y / 2)));
            const uint32_t packed = expected[0] | expected[1] << 8 | expected[2] << 16 | uint32_t(expected[3]) << 24;
            ASSERT_EQ(pixelAt(texels, 32, x, y), packed) << x << "," << y;
        }
    }
    manager.clearUsedTileCopies();
    EXPECT_EQ(manager.findTileCopyId(8, 4), 1u);

    // A draw's tile reading the copy: scaled by the copy's size over the tile's (16 / 4 and 8 / 2), its origin
    // unscaled along T, the copy texture in the next free slot; an unknown id leaves its record as it was.
    TileCopy* found = manager.findTileCopy(id);
    found->ulScaleT = false;
    DrawCallTile tiles[2];
    tiles[0].usesTileCopy = tiles[1].usesTileCopy = tiles[0].valid = tiles[1].valid = true;
    tiles[0].tmemHashOrID = id;
    tiles[0].tileCopyWidth = 4;
    tiles[0].tileCopyHeight = 2;
    tiles[1].tmemHashOrID = 99;
    interop::GPUTile gpu[2] = {};
    gpu[0].flags = gpu[1].flags = 0x40;
    FramebufferRenderer renderer(worker.get(), library.get());
    renderer.createGPUTiles(tiles, 2, gpu, &manager, nullptr, 1);
    EXPECT_EQ(gpu[0].tcScale.x, float(found->width) / 4.0f);
    EXPECT_EQ(gpu[0].tcScale.y, float(found->height) / 2.0f);
    EXPECT_EQ(gpu[0].ulScale.x, gpu[0].tcScale.x);
    EXPECT_EQ(gpu[0].ulScale.y, 1.0f);
    EXPECT_EQ(gpu[0].textureIndex, 0u);
    EXPECT_EQ(gpu[0].textureDimensions.x, 32.0f);
    EXPECT_EQ(gpu[0].flags, 0x47u);
    EXPECT_EQ(gpu[1].flags, 0x40u);
    EXPECT_EQ(gpu[1].tcScale.x, 0.0f);
    renderer.updateTextureSets(worker.get());
    EXPECT_EQ(renderer.boundTexture(0), found->texture.get());
    for (const std::string& m : validationMessages()) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace prismo_test
