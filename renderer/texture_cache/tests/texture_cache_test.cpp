// The texture cache on lavapipe with the validation layer: uploads are decoded by the upload thread and equal the
// CPU reference of the decode program byte for byte; placeholders, eviction under the lock and index checks.
#include "PRISMO/texture_cache/texture_cache.h"

#include <gtest/gtest.h>

#include <random>

#include "PRISMO/texture_cache/tmem_hasher.h"
#include "cpu_reference.h"
#include "library_fixture.h"

namespace prismo_test {
namespace {

class TextureCacheTest : public ShaderLibraryTest {
protected:
    void SetUp() override {
        ShaderLibraryTest::SetUp();
        if (HasFatalFailure()) return;
        library = makeLibrary();
        directWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
    }
    void TearDown() override {
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        library.reset();
        ShaderLibraryTest::TearDown();
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;
};

struct Upload {
    uint64_t hash;
    TextureTile tile;
    uint32_t width, height, tlut;
    std::vector<uint8_t> tmem;
};

TEST_F(TextureCacheTest, RandomUploadsAreDecodedLikeTheReference) {
    std::mt19937 random(1901);
    std::vector<Upload> uploads;
    for (int n = 0; n < 48; n++) {
        Upload u;
        u.tmem.resize(4096);
        for (uint8_t& b : u.tmem) b = static_cast<uint8_t>(random());
        u.tile.fmt = static_cast<uint8_t>(random() % 5);
        u.tile.siz = static_cast<uint8_t>(random() % 4);
        u.tile.tmem = static_cast<uint16_t>(random() % 512);
        u.tile.line = static_cast<uint16_t>(1 + random() % 9);
        u.tile.palette = static_cast<uint8_t>(random() % 16);
        u.width = 1 + random() % 17;
        u.height = 1 + random() % 17;
        static constexpr uint32_t kTluts[] = {0, 0x8000, 0xC000};
        u.tlut = kTluts[random() % 3];
        u.hash = TMEMHasher::hash(u.tmem.data(), u.tile, static_cast<uint16_t>(u.width),
                                  static_cast<uint16_t>(u.height), u.tlut, 5) ^
                 static_cast<uint64_t>(n);
        uploads.push_back(std::move(u));
    }
    // Queued from two bursts, so that several batches are taken.
    for (size_t i = 0; i < uploads.size(); i++) {
        const Upload& u = uploads[i];
        cache->queueGPUUploadTMEM(u.hash, 1, u.tmem.data(), 4096, static_cast<int32_t>(u.width),
                                  static_cast<int32_t>(u.height), u.tlut, u.tile, true);
        if (i == uploads.size() / 2) cache->waitForGPUUploads();
    }
    cache->waitForGPUUploads();

    for (const Upload& u : uploads) {
        SCOPED_TRACE(testing::Message() << "fmt " << int(u.tile.fmt) << " siz " << int(u.tile.siz) << " tmem "
                                        << u.tile.tmem << " line " << u.tile.line << " " << u.width << "x" << u.height
                                        << " tlut " << u.tlut << " (seed 1901)");
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(u.hash, 2, index));
        Texture* texture = cache->getTexture(index);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->format, static_cast<uint32_t>(RenderFormat::R8G8B8A8_UNORM));
        EXPECT_EQ(texture->bytesTMEM, u.tmem);
        const std::vector<uint8_t> texels =
            readTexture(texture->texture.get(), u.width, u.height, RenderFormat::R8G8B8A8_UNORM);
        interop::TextureDecodeCB cb{};
        cb.Resolution[0] = u.width;
        cb.Resolution[1] = u.height;
        cb.fmt = u.tile.fmt;
        cb.siz = u.tile.siz;
        cb.address = u.tile.tmem * 8u;
        cb.stride = u.tile.line * 8u;
        cb.tlut = u.tlut;
        cb.palette = u.tile.palette;
        for (uint32_t y = 0; y < u.height; y++) {
            for (uint32_t x = 0; x < u.width; x++) {
                const auto expected = reference::toUnorm8(reference::textureDecode(u.tmem.data(), cb, x, y));
                for (int c = 0; c < 4; c++) {
                    ASSERT_EQ(texels[(size_t(y) * u.width + x) * 4 + c], expected[c]) << x << "," << y << " c" << c;
                }
            }
        }
    }
}

TEST_F(TextureCacheTest, PlaceholdersAndRawUploadsArePublishedWithoutDecoding) {
    const uint64_t tmemBefore = TextureCache::tmemTexturesCreated();
    const uint64_t decodedBefore = TextureCache::decodedTexturesCreated();
    std::vector<uint8_t> tmem(4096, 7);
    cache->queueGPUUploadTMEM(10, 5, nullptr, 0, 8, 8, 0, TextureTile{}, false);
    cache->queueGPUUploadTMEM(11, 5, tmem.data(), 4096, 8, 8, 0, TextureTile{}, false);
    // Asking for a decode without bytes, or with a size the GPU cannot make, publishes an undecoded texture.
    cache->queueGPUUploadTMEM(12, 5, nullptr, 0, 8, 8, 0, TextureTile{}, true);
    cache->queueGPUUploadTMEM(13, 5, tmem.data(), 4096, 0, 8, 0, TextureTile{}, true);
    cache->waitForGPUUploads();
    for (uint64_t hash : {10, 11, 12, 13}) {
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(hash, 6, index)) << hash;
        Texture* texture = cache->getTexture(index);
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->tmem, nullptr);
        EXPECT_EQ(texture->texture, nullptr);
        EXPECT_EQ(texture->format, static_cast<uint32_t>(RenderFormat::R8_UINT));
    }
    EXPECT_EQ(TextureCache::tmemTexturesCreated(), tmemBefore + 4);
    EXPECT_EQ(TextureCache::decodedTexturesCreated(), decodedBefore);
    // Beyond the map's index count: null, not a read past the table.
    EXPECT_EQ(cache->getTexture(1000), nullptr);
}

TEST_F(TextureCacheTest, EvictedTexturesLiveUntilTheLastLockHolderLetsGo) {
    std::vector<uint8_t> tmem(4096, 0x55);
    TextureTile tile;
    tile.siz = 2;
    tile.line = 1;
    cache->queueGPUUploadTMEM(1, 0, tmem.data(), 4096, 4, 4, 0, tile, true);
    cache->waitForGPUUploads();
    cache->incrementLock();
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(cache->evict(100, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{1}));
    uint32_t index = 0;
    EXPECT_FALSE(cache->useTexture(1, 100, index));
    cache->decrementLock();  // 2 -> 1: nothing freed yet (ASan would see a use after free below otherwise)
    cache->decrementLock();  // 1 -> 0: freed
    // A new upload takes the freed index.
    cache->queueGPUUploadTMEM(2, 101, tmem.data(), 4096, 4, 4, 0, tile, true);
    cache->waitForGPUUploads();
    uint32_t again = 99;
    EXPECT_TRUE(cache->useTexture(2, 101, again));
    EXPECT_EQ(again, index);
}

}  // namespace
}  // namespace prismo_test
