// The frame's texture arrays on lavapipe: sized half again as the slots outgrow them up to the array limit, only
// slots whose version moved rewritten, stand-ins where no texture is, replacements following the switch, and
// borrowed slots given back at the next map change. The validation layer checks every descriptor write.
#include "renderer/frame_pipeline/framebuffer_renderer.h"

#include <gtest/gtest.h>

#include "frame_gpu_fixture.h"
#include "renderer/texture_cache/texture_map.h"

namespace prismo_test {
namespace {

using namespace PRISMO;

class TextureArrays : public RenderTargetTest {
protected:
    void SetUp() override {
        RenderTargetTest::SetUp();
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), library.get());
    }
    void TearDown() override {
        renderer.reset();
        map.reset();
        RenderTargetTest::TearDown();
    }
    std::unique_ptr<RenderTexture> texture2D() {
        return device->createTexture(RenderTextureDesc::Texture2D(1, 1, 1, RenderFormat::R8G8B8A8_UNORM));
    }
    // A cache texture with a sampled image, or only raw texture memory.
    Texture* add(bool tmemOnly = false) {
        auto* t = new Texture;
        if (tmemOnly) {
            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_1D;
            desc.width = 4096;
            desc.height = desc.depth = desc.mipLevels = 1;
            desc.format = RenderFormat::R8_UINT;
            t->tmem = device->createTexture(desc);
        } else {
            t->texture = texture2D();
        }
        map->textures.push_back(t);
        map->replacementTextures.push_back(nullptr);
        map->indexVersions.push_back(1);
        map->mapVersion++;
        return t;
    }
    void frame() {
        renderer->updateTextureMap(*map);
        renderer->updateTextureSets(worker.get());
        record([&](RenderWorker* w) { renderer->recordSetup(w); });
    }

    std::unique_ptr<TextureMap> map = std::make_unique<TextureMap>();
    std::unique_ptr<FramebufferRenderer> renderer;
};

TEST_F(TextureArrays, GrowRebindAndFallBackToStandIns) {
    for (int i = 0; i < 10; i++) add(i == 4);
    frame();
    ASSERT_EQ(renderer->textureSetCapacity(), 16u);
    const RenderTexture* standIn = renderer->boundTexture(15);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(renderer->boundTexture(0), map->textures[0]->texture.get());
    EXPECT_EQ(renderer->boundTexture(4), standIn) << "raw memory only: the sampled array gets the stand-in";
    EXPECT_EQ(renderer->boundTMEM(4), map->textures[4]->tmem.get());
    EXPECT_NE(renderer->boundTMEM(0), nullptr);

    add();
    frame();
    EXPECT_EQ(renderer->textureSetCapacity(), 16u) << "an 11th texture fits";
    EXPECT_EQ(renderer->boundTexture(10), map->textures[10]->texture.get());
    for (int i = 0; i < 5; i++) add();
    frame();
    ASSERT_EQ(renderer->textureSetCapacity(), 25u) << "the 16th needs a larger array";
    for (uint32_t i = 0; i < 16; i++) {
        if (i != 4) EXPECT_EQ(renderer->boundTexture(i), map->textures[i]->texture.get()) << i;
    }

    // Evicted: the slot gets the stand-in, not the released texture.
    map->evictedTextures.push_back(map->textures[3]);
    map->textures[3] = nullptr;
    map->indexVersions[3]++;
    map->freeIndices.push_back(3);
    map->mapVersion++;
    frame();
    EXPECT_NE(renderer->boundTexture(3), map->evictedTextures[0]->texture.get());
    EXPECT_NE(renderer->boundTexture(3), nullptr);
}

TEST_F(TextureArrays, ReplacementsAndBorrowedSlots) {
    for (int i = 0; i < 4; i++) add();
    auto* replacement = new Texture;
    replacement->texture = texture2D();
    map->evictedTextures.push_back(replacement);
    map->replacementTextures[2] = replacement;
    map->replacementsEnabled = true;
    frame();
    EXPECT_EQ(renderer->boundTexture(2), replacement->texture.get());
    map->replacementsEnabled = false;
    frame();
    EXPECT_EQ(renderer->boundTexture(2), map->textures[2]->texture.get()) << "the switch rebinds without a new map";

    // A tile copy borrows the next slot for one frame; the cache's texture returns at the next map change.
    map->freeIndices.push_back(1);
    renderer->updateTextureMap(*map);
    auto copy = texture2D();
    EXPECT_EQ(renderer->bindExtraTexture(copy.get(), nullptr), 1u);
    renderer->updateTextureSets(worker.get());
    EXPECT_EQ(renderer->boundTexture(1), copy.get());
    map->freeIndices.clear();
    map->mapVersion++;
    frame();
    EXPECT_EQ(renderer->boundTexture(1), map->textures[1]->texture.get());
}

TEST_F(TextureArrays, NeverMoreSlotsThanTheArrayHolds) {
    add();
    map->textures.resize(9000, nullptr);
    map->replacementTextures.resize(9000, nullptr);
    map->indexVersions.resize(9000, 0);
    frame();
    EXPECT_EQ(renderer->textureSetCapacity(), TextureSlotLimit);
    EXPECT_EQ(renderer->boundTexture(0), map->textures[0]->texture.get());
    renderer->updateTextureMap(*map);
    EXPECT_EQ(renderer->bindExtraTexture(map->textures[0]->texture.get(), nullptr), 0u)
        << "past the limit a borrowed slot falls back to slot 0";
}

}  // namespace
}  // namespace prismo_test
