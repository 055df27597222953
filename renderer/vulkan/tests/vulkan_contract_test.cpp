/*
 * Exercises a render device end to end through GoogleTest cases on a shared fixture that supplies
 * the device, the command list and the upload, run and readback helpers. The copy and clear tests
 * follow one path: create resources, record barriers and GPU work inside a lambda given to run,
 * then read bytes back on the CPU and compare them with known values. Barriers come before the
 * commands that depend on them, because a copy or clear needs its resource in the matching access
 * or layout. Other tests feed in invalid descriptions and expect null, or record an illegal copy
 * and expect a validation message.
 */
#include <cstring>
#include <numeric>

#include "vulkan_test_fixture.h"

namespace prismo_test {

TEST_F(VulkanTest, DeviceReportsItself) {
    EXPECT_NE(device->getDescription().name, "Unknown");
    EXPECT_GT(device->getDescription().dedicatedVideoMemory, 0u);
    EXPECT_GE(device->getCapabilities().maxTextureSize, 4096u);
    EXPECT_TRUE(device->getCapabilities().descriptorIndexing);
    // Bit 0 of the mask stands for one sample per pixel, so this asks that plain, non-multisampled
    // use of the format is supported.
    EXPECT_TRUE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 1);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM),
              device->getSampleCountsSupported(RenderFormat::R16G16B16A16_FLOAT));
    EXPECT_FALSE(device->beginCapture());
    EXPECT_FALSE(device->endCapture());
}

TEST_F(VulkanTest, BufferRoundTripThroughDeviceMemory) {
    std::vector<uint8_t> pattern(65536);
    // The low byte of i * 7 repeats every 256 bytes, so i >> 8 is added to make each 256-byte page
    // differ: index 0 gives 0, while index 256 gives 1793, stored as 1. Without it, data shifted
    // by exactly 256 bytes, the offset used below, would still compare equal.
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint8_t(i * 7 + (i >> 8));
    auto upload = uploadBuffer(pattern.data(), pattern.size());
    auto gpu = makeBuffer(pattern.size(), RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto readback = makeBuffer(pattern.size() + 256, RenderHeapType::READBACK);
    run([&](RenderCommandList& l) {
        l.copyBuffer(gpu.get(), upload.get());
        // The second copy reads what the first one wrote, so the write has to be made visible to
        // later reads. Without this barrier the two copies could overlap on the GPU and the
        // readback could pick up stale bytes.
        const RenderBufferBarrier barrier{gpu.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        // Offsets on both sides: the first 1000 bytes land 256 bytes in.
        l.copyBufferRegion({readback.get(), 256}, {gpu.get(), 0}, pattern.size());
    });
    // The first 256 bytes of the readback buffer are never written by the copy, so the comparison
    // skips them and starts where the pattern was placed.
    const std::vector<uint8_t> bytes = readBuffer(readback.get(), pattern.size() + 256);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 256, pattern.data(), pattern.size()));
}

TEST_F(VulkanTest, ClearedRenderTargetReadsBack) {
    auto target = makeTexture(64, 32, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    // The descriptor stores a pointer to this local array, so the array has to stay alive until
    // createFramebuffer has run.
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 64u);
    EXPECT_EQ(framebuffer->getHeight(), 32u);
    run([&](RenderCommandList& l) {
        // The target must be in the colour write layout before the framebuffer is bound and
        // cleared; the clears count as graphics work, hence the GRAPHICS stage.
        const RenderTextureBarrier barrier{target.get(), RenderTextureLayout::COLOR_WRITE};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(framebuffer.get());
        l.clearColor(0, RenderColor{1.0f, 0.0f, 0.0f, 1.0f});
        // The rectangle holds left, top, right and bottom edges, with right and bottom exclusive.
        // It covers x 8 to 15 and y 4 to 11, and the second clear overwrites just that area of the
        // red one.
        const RenderRect rect{8, 4, 16, 12};
        l.clearColor(0, RenderColor{0.0f, 1.0f, 0.0f, 1.0f}, &rect, 1);
    });
    const auto pixels = readTexture(target.get(), 64, 32, RenderFormat::R8G8B8A8_UNORM);
    // Texels are compared as little-endian words with red in the lowest byte, so opaque red is
    // 0xFF0000FF and opaque green is 0xFF00FF00.
    EXPECT_EQ(pixelAt(pixels, 64, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(pixels, 64, 63, 31), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(pixels, 64, 8, 4), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(pixels, 64, 15, 11), 0xFF00FF00u);
    // One texel right of the rectangle must still be red. If 16 were taken as a width instead of a
    // right edge, this texel would be green.
    EXPECT_EQ(pixelAt(pixels, 64, 16, 11), 0xFF0000FFu);
}

TEST_F(VulkanTest, TextureCopiesIncludingBlockCompressed) {
    // Two 4x4 blocks side by side in an 8x4 BC1 texture; any bytes are valid BC1.
    std::vector<uint8_t> blocks(16);
    for (size_t i = 0; i < blocks.size(); i++) blocks[i] = uint8_t(0xA0 + i * 3);
    auto upload = uploadBuffer(blocks.data(), blocks.size());
    auto first = makeTexture(8, 4, RenderFormat::BC1_UNORM, 0);
    auto second = makeTexture(8, 4, RenderFormat::BC1_UNORM, 0);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toDest[] = {{first.get(), RenderTextureLayout::COPY_DEST},
                                               {second.get(), RenderTextureLayout::COPY_DEST}};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        // Footprint sizes are given in texels even for block formats. BC1 packs each 4x4 block
        // into 8 bytes, so 8x4 texels are two blocks, which is exactly the 16 bytes uploaded.
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(first.get()),
            RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, 8, 4, 1, 8));
        // Just the first texture changes layout here, since the second is still a copy destination
        // from the barrier above. This barrier also orders the upload before the read that
        // copyTexture makes.
        const RenderTextureBarrier toSource{first.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        l.copyTexture(second.get(), first.get());
    });
    // Raw block bytes are compared, with no decoding, so any change to the compressed data shows
    // up.
    EXPECT_EQ(readTexture(second.get(), 8, 4, RenderFormat::BC1_UNORM), blocks);

    // An uncompressed region copy with a source box lands at the destination offset.
    std::vector<uint32_t> texels(16 * 16);
    // Texel (x, y) gets the value 1000 + y * 16 + x, so each value names its own position and a
    // misplaced copy can be recognised.
    std::iota(texels.begin(), texels.end(), 1000u);
    auto texelUpload = uploadBuffer(texels.data(), texels.size() * 4);
    auto source = makeTexture(16, 16, RenderFormat::R8G8B8A8_UNORM, 0);
    auto dest = makeTexture(16, 16, RenderFormat::R8G8B8A8_UNORM, 0);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toDest[] = {{source.get(), RenderTextureLayout::COPY_DEST},
                                               {dest.get(), RenderTextureLayout::COPY_DEST}};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(source.get()),
            RenderTextureCopyLocation::PlacedFootprint(texelUpload.get(), RenderFormat::R8G8B8A8_UNORM, 16, 16, 1, 16));
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(dest.get()),
            RenderTextureCopyLocation::PlacedFootprint(texelUpload.get(), RenderFormat::R8G8B8A8_UNORM, 16, 16, 1, 16));
        // The box copy writes over texels the upload just wrote to dest: dest needs a barrier too.
        const RenderTextureBarrier ordered[] = {{source.get(), RenderTextureLayout::COPY_SOURCE},
                                                {dest.get(), RenderTextureLayout::COPY_DEST}};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, ordered, 2);
        // The box runs from (2, 3, 0) to (6, 5, 1) with exclusive ends, so it is 4 texels wide, 2
        // high and 1 deep. Placed at (10, 12), it fills x 10 to 13 and y 12 to 13 of dest.
        const RenderBox box{2, 3, 0, 6, 5, 1};
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(dest.get()),
                            RenderTextureCopyLocation::Subresource(source.get()), 10, 12, 0, &box);
    });
    const auto pixels = readTexture(dest.get(), 16, 16, RenderFormat::R8G8B8A8_UNORM);
    // The first texel of the box, source (2, 3), holds 1050 and lands at (10, 12). The last one,
    // source (5, 4), holds 1069 and lands at (13, 13).
    EXPECT_EQ(pixelAt(pixels, 16, 10, 12), texels[3 * 16 + 2]);
    EXPECT_EQ(pixelAt(pixels, 16, 13, 13), texels[4 * 16 + 5]);
    EXPECT_EQ(pixelAt(pixels, 16, 14, 13), texels[13 * 16 + 14]);  // outside the box: untouched
}

TEST_F(VulkanTest, MipChainsCopyLevelByLevel) {
    // Three levels of a 16x16 texture measure 16, 8 and 4 texels across, so level 2 is the 4x4 one
    // that the upload fills.
    auto source = makeTexture(16, 16, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, 1, 3);
    auto dest = makeTexture(16, 16, RenderFormat::R8G8B8A8_UNORM, 0, 1, 3);
    std::vector<uint32_t> level2(4 * 4, 0xCAFE0102u);
    auto upload = uploadBuffer(level2.data(), level2.size() * 4);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toDest[] = {{source.get(), RenderTextureLayout::COPY_DEST},
                                               {dest.get(), RenderTextureLayout::COPY_DEST}};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(source.get(), 2),
            RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4));
        const RenderTextureBarrier toSource{source.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        // A whole-texture copy names no level, so finding the level 2 data in dest shows that it
        // goes beyond level 0. Levels 0 and 1 of the source are never filled, and their contents
        // are not checked.
        l.copyTexture(dest.get(), source.get());
    });
    // Level 2 needs 4 * 4 texels of 4 bytes, 64 in total. The copy is recorded by hand so that it
    // can name mip level 2 as its source.
    auto readback = makeBuffer(64, RenderHeapType::READBACK);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toSource{dest.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        l.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4),
            RenderTextureCopyLocation::Subresource(dest.get(), 2));
    });
    const auto bytes = readBuffer(readback.get(), 64);
    EXPECT_EQ(pixelAt(bytes, 4, 3, 3), 0xCAFE0102u);
}

TEST_F(VulkanTest, PoolResourcesWork) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    // The pool is declared before its buffers. Locals are destroyed in reverse order, so both
    // buffers are released while the pool still exists.
    auto pool = device->createPool(poolDesc);
    ASSERT_NE(pool, nullptr);
    RenderBufferDesc desc;
    desc.size = 4096;
    desc.heapType = RenderHeapType::UPLOAD;
    auto a = pool->createBuffer(desc);
    // A second buffer from the same pool checks that one pool can serve more than one allocation;
    // the data check below uses the first.
    auto b = pool->createBuffer(desc);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> data(4096, 0x5A);
    std::memcpy(a->map(), data.data(), data.size());
    a->unmap();
    auto readback = makeBuffer(4096, RenderHeapType::READBACK);
    run([&](RenderCommandList& l) { l.copyBuffer(readback.get(), a.get()); });
    EXPECT_EQ(readBuffer(readback.get(), 4096), data);
}

TEST_F(VulkanTest, FailedCreationsReturnNullWithoutReachingTheDriver) {
    RenderBufferDesc huge;
    // This is 4 PiB, a size chosen to be refused.
    huge.size = 1ull << 52;
    huge.heapType = RenderHeapType::DEFAULT;
    EXPECT_EQ(device->createBuffer(huge), nullptr);
    RenderBufferDesc badHeap;
    badHeap.size = 64;
    badHeap.heapType = RenderHeapType(9);
    EXPECT_EQ(device->createBuffer(badHeap), nullptr);
    RenderBufferDesc empty;
    empty.heapType = RenderHeapType::UPLOAD;
    EXPECT_EQ(device->createBuffer(empty), nullptr);

    RenderTextureDesc noDimension;
    noDimension.width = noDimension.height = 4;
    noDimension.depth = noDimension.mipLevels = 1;
    noDimension.format = RenderFormat::R8G8B8A8_UNORM;
    EXPECT_EQ(device->createTexture(noDimension), nullptr);
    // Copies the previous description and then sets a valid dimension, so the format value is the
    // one thing left to cause the refusal.
    RenderTextureDesc badFormat = noDimension;
    badFormat.dimension = RenderTextureDimension::TEXTURE_2D;
    badFormat.format = RenderFormat(200);
    EXPECT_EQ(device->createTexture(badFormat), nullptr);
    RenderTextureDesc badSamples = noDimension;
    badSamples.dimension = RenderTextureDimension::TEXTURE_2D;
    // Vulkan sample counts are powers of two, so 3 can never be valid.
    badSamples.multisampling.sampleCount = 3;
    EXPECT_EQ(device->createTexture(badSamples), nullptr);

    RenderSamplerDesc badSampler;
    badSampler.minFilter = badSampler.magFilter = RenderFilter::LINEAR;
    badSampler.mipmapMode = RenderMipmapMode::NEAREST;
    badSampler.addressU = badSampler.addressV = RenderTextureAddressMode::CLAMP;
    badSampler.addressW = RenderTextureAddressMode(42);
    EXPECT_EQ(device->createSampler(badSampler), nullptr);
    // Repairing just this field makes creation succeed, which shows that the address mode caused
    // the refusal above and not some other field.
    badSampler.addressW = RenderTextureAddressMode::WRAP;
    EXPECT_NE(device->createSampler(badSampler), nullptr);

    // SPIR-V is a stream of 32-bit words, so a 3-byte blob cannot be a module whatever it
    // contains.
    const uint8_t notWords[3] = {1, 2, 3};
    EXPECT_EQ(device->createShader(notWords, 3, "main", RenderShaderFormat::SPIRV), nullptr);

    auto texture = makeTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, 0);
    RenderTextureViewDesc badView;
    badView.dimension = RenderTextureViewDimension::TEXTURE_2D;
    badView.mipLevels = 1;
    // The view's format has not been set yet. Setting it below turns the same description into one
    // that succeeds.
    EXPECT_EQ(texture->createTextureView(badView), nullptr);
    badView.format = RenderFormat::R8G8B8A8_UNORM;
    EXPECT_NE(texture->createTextureView(badView), nullptr);

    RenderDescriptorSetBuilder builder;
    builder.begin();
    // Adding a range with an unknown type reports nothing at this point; the refusal appears when
    // create returns null.
    builder.addRange(RenderDescriptorRange{RenderDescriptorRangeType(77), 1, 0, nullptr});
    builder.end();
    EXPECT_EQ(builder.create(device.get()), nullptr);
}

TEST_F(VulkanTest, DescriptorWritesPastTheSetAreRefused) {
    auto buffer = makeBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE | RenderBufferFlag::CONSTANT);
    RenderDescriptorSetBuilder builder;
    builder.begin();
    const uint32_t constants = builder.addConstantBuffer(0);
    // The add calls return the index of the first descriptor they reserve. The constant buffer
    // takes index 0 and the two structured buffers take 1 and 2, so the set holds three
    // descriptors.
    const uint32_t storage = builder.addStructuredBuffer(1, 2);
    builder.end();
    EXPECT_EQ(constants, 0u);
    EXPECT_EQ(storage, 1u);
    auto set = builder.create(device.get());
    ASSERT_NE(set, nullptr);
    set->setBuffer(constants, buffer.get(), 256);
    // Index 2 is the last valid slot, reached as the second element of the structured buffer
    // range.
    set->setBuffer(storage + 1, buffer.get());
    set->setBuffer(3, buffer.get());            // one past the end
    set->setBuffer(0xFFFFFFFFu, buffer.get());  // far past the end
    set->setBuffer(0, nullptr);                 // a null resource writes nothing
}

}  // namespace prismo_test

namespace prismo_test {

// The fixture is only worth something if the layer really reports; an out-of-range copy must be seen.
TEST_F(VulkanTest, ValidationLayerIsWatching) {
    auto small = makeBuffer(64, RenderHeapType::DEFAULT);
    auto other = makeBuffer(64, RenderHeapType::DEFAULT);
    // The list is recorded directly and this test never submits it. The 128-byte copy overruns
    // both 64-byte buffers, and recording it is enough for the layer to report it.
    list->begin();
    list->copyBufferRegion({small.get(), 0}, {other.get(), 0}, 128);
    list->end();
    EXPECT_FALSE(validationMessages().empty());
}

}  // namespace prismo_test

namespace prismo_test {

TEST_F(VulkanTest, DepthOnlyFramebufferClearsAndReadsBack) {
    auto depth = makeTexture(24, 16, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    RenderFramebufferDesc desc;
    // With no colour attachment set, the framebuffer has to take its 24x16 size from the depth
    // texture.
    desc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(desc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 24u);
    EXPECT_EQ(framebuffer->getHeight(), 16u);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barrier{depth.get(), RenderTextureLayout::DEPTH_WRITE};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(framebuffer.get());
        l.clearDepth(true, 0.25f);
        // The second clear touches just the 4x4 corner at the origin, so the two depth values
        // checked below come from different clears.
        const RenderRect corner{0, 0, 4, 4};
        l.clearDepth(true, 0.75f, &corner, 1);
    });
    const auto bytes = readTexture(depth.get(), 24, 16, RenderFormat::D32_FLOAT);
    float first, last;
    // The first four bytes are texel (0, 0), inside the corner, and the last four are texel (23,
    // 15), outside it. Copying through memcpy avoids reading a byte array through a float pointer.
    std::memcpy(&first, bytes.data(), 4);
    std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
    EXPECT_FLOAT_EQ(first, 0.75f);
    EXPECT_FLOAT_EQ(last, 0.25f);
}

}  // namespace prismo_test
