// Render targets on lavapipe with the validation layer: growth, clears, the colour/depth copies through the depth
// word (checked against the shader library's CPU reference), resolves at four samples, downsampling and drawing a
// change image; plus the target and framebuffer caches.
#include "renderer/frame_pipeline/render_target.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cpu_reference.h"
#include "frame_gpu_fixture.h"
#include "renderer/frame_pipeline/frame_targets.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/render_target_manager.h"

namespace prismo_test {
namespace {

// Packs the bytes with red lowest, so opaque black {0, 0, 0, 255} becomes 0xFF000000. The alpha
// byte is cast before its shift because 255 << 24 does not fit a signed int.
uint32_t rgba(const std::array<uint8_t, 4>& c) { return c[0] | c[1] << 8 | c[2] << 16 | uint32_t(c[3]) << 24; }

// resize() returns true only when it had to make a new texture, and each new texture raises
// textureRevision by one. The two dimensions grow separately: asking a 640 x 480 target for 800 x
// 240 gives 800 x 480, not the size asked for.
TEST_F(RenderTargetTest, GrowsButNeverShrinks) {
    auto target = makeTarget(FramebufferType::Color, 640, 480);
    EXPECT_EQ(target->textureRevision, 1u);
    EXPECT_EQ(target->format, RGBA8);
    EXPECT_FALSE(target->resize(worker.get(), 320, 240));
    EXPECT_EQ(target->width, 640u);
    EXPECT_EQ(target->height, 480u);
    // The clear leaves textureFramebuffer set, so finding it null after the growth proves that
    // resize() dropped it. A framebuffer kept past that point would still refer to the replaced
    // texture.
    record([&](RenderWorker* w) { target->clearColorTarget(w); });
    ASSERT_NE(target->textureFramebuffer, nullptr);
    EXPECT_TRUE(target->resize(worker.get(), 800, 240));
    EXPECT_EQ(target->width, 800u);
    EXPECT_EQ(target->height, 480u);
    EXPECT_EQ(target->textureRevision, 2u);
    // Every pass and set of the older texture is gone; an emptied target sets up again at its old size.
    EXPECT_EQ(target->textureFramebuffer, nullptr);
    target->releaseTextures();
    EXPECT_TRUE(target->isEmpty());
    EXPECT_TRUE(target->resize(worker.get(), 800, 480));
    EXPECT_FALSE(target->isEmpty());
    auto depth = makeTarget(FramebufferType::Depth, 4, 4);
    EXPECT_EQ(depth->format, RenderFormat::D32_FLOAT);
    EXPECT_FALSE(depth->usesResolve());
}

// The clears, then depth -> colour and colour -> depth over a sub-rectangle, compared with the CPU reference of
// the depth word; pixels outside the rectangle keep the clear values.
TEST_F(RenderTargetTest, CopiesGoThroughTheDepthWordInsideTheRegion) {
    // The copied region starts at (2, 1) and is 4 x 3, so an 8 x 6 target leaves untouched pixels
    // on all four sides of it.
    constexpr uint32_t W = 8, H = 6;
    auto color = makeTarget(FramebufferType::Color, W, H);
    auto depth = makeTarget(FramebufferType::Depth, W, H);
    auto otherColor = makeTarget(FramebufferType::Color, W, H);
    record([&](RenderWorker* w) {
        color->clearColorTarget(w);
        depth->clearDepthTarget(w);
        // A colour target refuses another colour target as its source and returns false. The depth
        // source that follows is accepted.
        EXPECT_FALSE(color->copyFromTarget(w, otherColor.get(), 0, 0, W, H, library.get()));
        EXPECT_TRUE(color->copyFromTarget(w, depth.get(), 2, 1, 4, 3, library.get()));
    });
    const uint32_t cleared = rgba(reference::toUnorm8({0, 0, 0, 1}));
    // The depth target was cleared to 1.0. The expected colour takes that value down to the 16-bit
    // depth word, reads the word as an RGBA16 pixel and widens the result to 8 bits a channel.
    const uint32_t fromDepth = rgba(reference::toUnorm8(reference::rgba16ToFloat4(reference::floatToDepth16(1.0f))));
    const std::vector<uint8_t> pixels = readTexture(color->texture.get(), W, H, RGBA8);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // Columns 2 to 5 and rows 1 to 3 hold the copy: 12 of the 48 pixels. The upper bounds
            // are start plus size (2 + 4 and 1 + 3) and are exclusive.
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            ASSERT_EQ(pixelAt(pixels, W, x, y), inside ? fromDepth : cleared) << x << "," << y;
        }
    }
    // The reverse copy covers one pixel. (0, 0) lies outside the earlier region, so the colour it
    // reads is the clear's opaque black.
    record([&](RenderWorker* w) { EXPECT_TRUE(depth->copyFromTarget(w, color.get(), 0, 0, 1, 1, library.get())); });
    const std::vector<float> depths = readDepth(depth->texture.get(), W, H);
    // Opaque black is written here with alpha in the low byte, the opposite order from rgba(). It
    // goes through the 16-bit pixel and back to a float, as the copy does.
    const float expected =
        reference::depth16ToFloat(reference::float4ToRGBA16(reference::rgba32ToFloat4(0x000000FF), 0, false));
    EXPECT_NEAR(depths[0], expected, 1e-7f);
    // The neighbour of the copied pixel still has the cleared depth, so the 1 x 1 region was
    // respected in this direction too.
    EXPECT_EQ(depths[1], 1.0f);
    EXPECT_TRUE(validationMessages().empty());
}

// Four samples: a multisampled depth source takes the four-sample copy (a wrong pipeline is a validation error),
// and resolving through the shader or the device gives the same single-sample picture.
TEST_F(RenderTargetTest, FourSampleTargetsResolveAndCopy) {
    constexpr uint32_t W = 4, H = 4;
    // Pipelines are built for a fixed sample count, so the fixture's library is replaced by a
    // four-sample one before anything is recorded with it.
    library = makeLibrary(false, 4);
    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware);
        library->hardwareResolve = hardware;
        auto color = makeTarget(FramebufferType::Color, W, H, 4);
        auto depth = makeTarget(FramebufferType::Depth, W, H, 4);
        ASSERT_TRUE(color->usesResolve());
        // The order inside the list matters. Depth is cleared before it is read, colour is cleared
        // before the copy so that the clear cannot wipe it, and the resolve comes last to pick up
        // both. The copy covers columns 0 and 1 only, which leaves (3, 3) with the clear colour.
        record([&](RenderWorker* w) {
            depth->clearDepthTarget(w);
            color->clearColorTarget(w);
            EXPECT_TRUE(color->copyFromTarget(w, depth.get(), 0, 0, 2, H, library.get()));
            color->resolveTarget(w, library.get());
        });
        // The resolve marks the single-sample picture as current. The check after it reads
        // resolvedTexture, because the target's own texture has four samples a pixel.
        EXPECT_FALSE(color->resolvedTextureDirty);
        const uint32_t fromDepth =
            rgba(reference::toUnorm8(reference::rgba16ToFloat4(reference::floatToDepth16(1.0f))));
        const std::vector<uint8_t> pixels = readTexture(color->resolvedTexture.get(), W, H, RGBA8);
        EXPECT_EQ(pixelAt(pixels, W, 0, 0), fromDepth);
        EXPECT_EQ(pixelAt(pixels, W, 3, 3), rgba(reference::toUnorm8({0, 0, 0, 1})));

        // The second way to resolve writes straight into the texture of another, single-sampled
        // target. That target is 2 x 2, so its pixel (1, 1) falls in the columns the depth copy
        // filled.
        RenderMultisampling single;
        RenderTarget plain(0x2000, FramebufferType::Color, single, false);
        plain.resize(worker.get(), 2, 2);
        // The scale and misalignment are set on the source just before the resolve, so that
        // finding them on the destination shows they travel with the picture.
        color->resolutionScale = {3.0f, 2.0f};
        color->misalignX = 1;
        record([&](RenderWorker* w) { plain.resolveFromTarget(w, color.get(), library.get()); });
        EXPECT_EQ(plain.resolutionScale.x, 3.0f);
        EXPECT_EQ(plain.misalignX, 1u);
        EXPECT_EQ(pixelAt(readTexture(plain.texture.get(), 2, 2, RGBA8), 2, 1, 1), fromDepth);
    }
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(RenderTargetTest, DownsampleFollowsTheMultiplier) {
    struct Case {
        uint32_t w, h, m, outW, outH, groupsX, groupsY;
    };
    // Sizes divide rounding down but stay at least 1: 2 / 3 gives 1, and 20 x 9 by 3 gives 6 x 3.
    // A multiplier of 0 acts as 1. Groups cover 8 x 8 pixels and round up, so 320 x 240 needs 40 x
    // 30 groups and 6 x 3 needs one.
    const Case cases[] = {
        {2, 2, 3, 1, 1, 1, 1}, {640, 480, 2, 320, 240, 40, 30}, {20, 9, 3, 6, 3, 1, 1}, {7, 7, 0, 7, 7, 1, 1}};
    for (const Case& c : cases) {
        const DownsampleSize size = computeDownsampleSize(c.w, c.h, c.m);
        EXPECT_EQ(size.width, c.outW);
        EXPECT_EQ(size.height, c.outH);
        EXPECT_EQ(size.groupsX, c.groupsX);
        EXPECT_EQ(size.groupsY, c.groupsY);
    }
    auto target = makeTarget(FramebufferType::Color, 6, 4);
    target->downsampleMultiplier = 2;
    record([&](RenderWorker* w) {
        target->clearColorTarget(w);
        target->downsampleTarget(w, library.get());
    });
    EXPECT_EQ(target->downsampledMultiplier, 2u);
    // 6 x 4 halves to 3 x 2, and (2, 1) is its last pixel. Averaging equal pixels changes nothing,
    // so the clear colour is expected exactly.
    EXPECT_EQ(pixelAt(readTexture(target->downsampledTexture.get(), 3, 2, RGBA8), 3, 2, 1), 0xFF000000u);
    // A changed multiplier has to give a downsampled texture of another size: 6 / 3 by 4 / 3 is 2
    // x 1, or 8 bytes of RGBA8. The target itself is not drawn again.
    target->downsampleMultiplier = 3;
    record([&](RenderWorker* w) { target->downsampleTarget(w, library.get()); });
    EXPECT_EQ(target->downsampledMultiplier, 3u);
    EXPECT_EQ(readTexture(target->downsampledTexture.get(), 2, 1, RGBA8).size(), 8u);
    EXPECT_TRUE(validationMessages().empty());
}

TEST(ChangePlacement, KeepsTheSmallerScaleAndCentres) {
    struct Case {
        uint32_t w, h, row;
        TargetScale scale;
        RenderViewport viewport;
        RenderRect scissor;
    };
    // The image is scaled by the smaller factor and centred in the area the full scale would
    // cover. With {3, 2}, 320 pixels cover 640 of 960, so x is (960 - 640) / 2 = 160. With {2, 3}
    // and row 5, y is 5 * 3 + (30 - 20) / 2 = 20. In the last case y is 2.5 + (7.5 - 4.5) / 2 = 4,
    // and the scissor rounds its far edges up: 4.5 to 5 and 8.5 to 9.
    const Case cases[] = {
        {320, 10, 0, {2, 2}, {0, 0, 640, 20, 0, 1}, {0, 0, 640, 20}},
        {320, 10, 5, {3, 2}, {160, 10, 640, 20, 0, 1}, {160, 10, 800, 30}},
        {320, 10, 5, {2, 3}, {0, 20, 640, 20, 0, 1}, {0, 20, 640, 40}},
        {3, 3, 1, {1.5f, 2.5f}, {0, 4, 4.5f, 4.5f, 0, 1}, {0, 4, 5, 9}},
    };
    for (const Case& c : cases) {
        const ChangePlacement p = placeChange(c.w, c.h, c.row, c.scale);
        EXPECT_FLOAT_EQ(p.viewport.x, c.viewport.x);
        EXPECT_FLOAT_EQ(p.viewport.y, c.viewport.y);
        EXPECT_FLOAT_EQ(p.viewport.width, c.viewport.width);
        EXPECT_FLOAT_EQ(p.viewport.height, c.viewport.height);
        EXPECT_EQ(p.scissor.left, c.scissor.left);
        EXPECT_EQ(p.scissor.top, c.scissor.top);
        EXPECT_EQ(p.scissor.right, c.scissor.right);
        EXPECT_EQ(p.scissor.bottom, c.scissor.bottom);
    }
}

// A change image drawn at scale 2: masked pixels take the written colour, the rest keep the target's.
TEST_F(RenderTargetTest, ChangeImageReplacesOnlyMaskedPixels) {
    FramebufferChangePool pool;
    // The 4 x 2 request gets a 32 x 32 texture. The arrays below are therefore laid out with a row
    // length of 32, not 4.
    FramebufferChange* change = pool.use(worker.get(), FramebufferChange::Type::Color, 4, 2, false);
    ASSERT_EQ(change->width, 32u);
    std::vector<uint32_t> colors(32 * 32, 0xFF0000FFu);
    std::vector<uint8_t> mask(32 * 32, 0);
    // The two masked pixels are (1, 0) and, one row of 32 further on, (2, 1). Every pixel has the
    // written colour, so the mask alone decides what shows.
    mask[1] = 1;
    mask[32 + 2] = 1;
    upload(change->pixelTexture.get(), 32, 32, RGBA8, colors.data(), 4);
    upload(change->booleanTexture.get(), 32, 32, RenderFormat::R8_UINT, mask.data(), 1);
    auto target = makeTarget(FramebufferType::Color, 8, 8);
    target->resolutionScale = {2.0f, 2.0f};
    record([&](RenderWorker* w) {
        target->clearColorTarget(w);
        EXPECT_TRUE(target->copyFromChanges(w, *change, 4, 2, 1, library.get()));
    });
    const std::vector<uint8_t> pixels = readTexture(target->texture.get(), 8, 8, RGBA8);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // The image is placed at row 1, and scale 2 makes each of its pixels a 2 x 2 block.
            // Image pixel (1, 0) lands on x 2 to 3, y 2 to 3, and (2, 1) lands on x 4 to 5, y 4 to
            // 5.
            const bool written = (y / 2 == 1 && x / 2 == 1) || (y / 2 == 2 && x / 2 == 2);
            ASSERT_EQ(pixelAt(pixels, 8, x, y), written ? 0xFF0000FFu : 0xFF000000u) << x << "," << y;
        }
    }
    EXPECT_TRUE(validationMessages().empty());
}

// Sizes round up to steps of 32, so 300 x 237 and 310 x 240 both become 320 x 256. An entry in use
// is not handed out twice, which is why b differs from a although a would fit.
TEST_F(RenderTargetTest, ChangePoolReusesRoundedSizesAfterReset) {
    FramebufferChangePool pool;
    using T = FramebufferChange::Type;
    FramebufferChange* a = pool.use(worker.get(), T::Color, 300, 237, false);
    FramebufferChange* b = pool.use(worker.get(), T::Color, 310, 240, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->width, 320u);
    EXPECT_EQ(b->height, 256u);
    // The type is part of the match, so the depth request adds the third entry counted at the end.
    EXPECT_NE(pool.use(worker.get(), T::Depth, 310, 240, false), a);
    pool.reset();
    // After the reset the entries are free but still in the pool, and the first one that fits is
    // returned. The later release of an unknown id, 99, changes nothing.
    EXPECT_EQ(pool.use(worker.get(), T::Color, 310, 240, false), a);
    pool.release(99);
    pool.release(b->id);
    EXPECT_EQ(pool.use(worker.get(), T::Color, 320, 256, false), b);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool.get(99), nullptr);
}

// A lookup takes the newest copy at that address whose id is not above the one asked for: 4 finds
// the copy stored at 3, and 6 finds the one stored at 5. Id 2 comes before both, and address 0x200
// has none.
TEST(FramebufferStorage, ReturnsTheLastCopyAtOrBeforeAnId) {
    FramebufferStorage storage;
    const uint8_t three[4] = {3, 3, 3, 3}, five[4] = {5, 5, 5, 5};
    storage.store(3, 0x100, three, 4);
    storage.store(5, 0x100, five, 4);
    EXPECT_EQ(*storage.getRDRAM(*storage.get(4, 0x100)), 3);
    EXPECT_EQ(*storage.getRDRAM(*storage.get(6, 0x100)), 5);
    EXPECT_FALSE(storage.get(2, 0x100).has_value());
    EXPECT_FALSE(storage.get(6, 0x200).has_value());
    // The reset forgets the copies but keeps the memory, so storing the same four bytes again does
    // not raise the capacity.
    const size_t capacity = storage.capacity();
    storage.reset();
    EXPECT_FALSE(storage.get(6, 0x100).has_value());
    storage.store(1, 0x100, five, 4);
    EXPECT_EQ(storage.capacity(), capacity);
}

// Targets are made on first request, without a texture, and found again by the whole key: changing
// the third number or the type gives another target.
TEST(RenderTargetManager, OverridesAndOwnedTargets) {
    RenderTargetManager manager;
    const RenderTargetKey key{0x100, 320, 2, FramebufferType::Color};
    RenderTarget* owned = manager.get(key);
    EXPECT_EQ(manager.get(key), owned);
    EXPECT_TRUE(owned->isEmpty());
    EXPECT_NE(manager.get({0x100, 320, 3, FramebufferType::Color}), owned);
    EXPECT_NE(manager.get({0x100, 320, 2, FramebufferType::Depth}), owned);
    EXPECT_EQ(manager.get({0x100, 320, 2, FramebufferType::Depth})->type, FramebufferType::Depth);
    RenderTarget substitute(0, FramebufferType::Color, RenderMultisampling(), false);
    manager.setOverride(key, &substitute);
    // The second argument chooses whether an override is skipped: false returns the substitute and
    // true the manager's own target. The override hides the owned target without replacing it.
    EXPECT_EQ(manager.get(key, false), &substitute);
    EXPECT_EQ(manager.get(key, true), owned);
    // This ends the life of the owned targets, so the pointer in owned must not be followed
    // afterwards. The override is not owned and survives until removeOverride().
    manager.destroyAll();
    EXPECT_EQ(manager.targetCount(), 0u);
    EXPECT_EQ(manager.get(key, false), &substitute);
    manager.removeOverride(key);
    RenderMultisampling four;
    four.sampleCount = 4;
    // The sample count and the HDR setting are given to targets as they are made, so both are set
    // before the next get().
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    RenderTarget* fresh = manager.get(key, false);
    EXPECT_NE(fresh, &substitute);
    EXPECT_EQ(fresh->multisampling.sampleCount, 4u);
    EXPECT_TRUE(fresh->usesHDR);
}

TEST_F(RenderTargetTest, FramebufferCacheKeepsStoragesUntilATargetChanges) {
    RenderFramebufferManager manager(device.get());
    auto color = makeTarget(FramebufferType::Color, 8, 8);
    auto depth = makeTarget(FramebufferType::Depth, 8, 8);
    const RenderFramebufferKey both{{1, 8, 2, FramebufferType::Color}, {2, 8, 2, FramebufferType::Depth}, 0};
    const RenderFramebufferKey colorOnly{{1, 8, 2, FramebufferType::Color}, {}, 0};
    RenderFramebufferStorage* storage = manager.get(both, color.get(), depth.get());
    ASSERT_NE(storage->framebuffer, nullptr);
    EXPECT_NE(storage->depthReadOnlyFramebuffer, nullptr);
    EXPECT_EQ(storage->depthTargetRevision, 1u);
    // A known key returns its stored framebuffers without needing the targets, which is why null
    // pointers are enough here.
    EXPECT_EQ(manager.get(both, nullptr, nullptr), storage);
    RenderFramebufferStorage* plain = manager.get(colorOnly, color.get(), nullptr);
    EXPECT_EQ(plain->depthReadOnlyFramebuffer, nullptr);
    // Only the entry built with the depth target goes, leaving the colour-only one. The pointer in
    // storage is dead from here on.
    manager.destroyAllWithRenderTarget(depth.get());
    EXPECT_EQ(manager.storageCount(), 1u);
    manager.destroyAllWithRenderTarget(color.get());
    EXPECT_EQ(manager.storageCount(), 0u);
    EXPECT_TRUE(validationMessages().empty());
}

// The order the interpreter drives on a sample-count change: targets, framebuffers and the dummy depth target
// come back with the new pattern, and the renderer hears of it. (Without programmable sample locations the raster
// library's pattern falls back to one sample, so the pattern is asked for with them.)
TEST_F(RenderTargetTest, SampleCountChangeRebuildsTargetsWithTheNewPattern) {
    uint32_t rendererSamples = 0;
    FrameTargets targets(device.get(), false, [&](const RenderMultisampling& m) { rendererSamples = m.sampleCount; });
    const RenderTargetKey key{0x100, 8, 2, FramebufferType::Color};
    RenderTarget* before = targets.targetManager.get(key);
    before->resize(worker.get(), 8, 8);
    bool resized = false;
    // The dummy depth target is shared and grows on demand. The 8 x 4 request fits in the 8 x 8
    // one, so the same target comes back and resized is set back to false.
    RenderTarget* dummy = targets.useDummyDepthTarget(worker.get(), 8, 8, resized);
    EXPECT_TRUE(resized);
    EXPECT_EQ(targets.useDummyDepthTarget(worker.get(), 8, 4, resized), dummy);
    EXPECT_FALSE(resized);
    // Stores a framebuffer so that the later count of zero proves it was removed.
    targets.framebufferManager.get({key, {}, 0}, before, dummy);

    MultisamplingSeam& seam = targets;
    // The new pattern must exist before setTargetMultisampling() and updateRendererMultisampling()
    // pass it on. Framebuffers go before the targets whose textures they use. After these calls
    // before and dummy point to destroyed targets.
    seam.generatePattern(4, true);
    seam.destroyAllFramebuffers();
    seam.destroyAllTargets();
    seam.setTargetMultisampling();
    seam.releaseDummyDepthTarget();
    seam.updateRendererMultisampling();
    EXPECT_EQ(targets.framebufferManager.storageCount(), 0u);
    EXPECT_EQ(targets.targetManager.targetCount(), 0u);
    EXPECT_EQ(targets.targetManager.get(key)->multisampling.sampleCount, 4u);
    EXPECT_EQ(targets.useDummyDepthTarget(worker.get(), 8, 8, resized)->multisampling.sampleCount, 4u);
    EXPECT_EQ(rendererSamples, 4u);
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
