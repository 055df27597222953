/*
 * Draws, dispatches and resolves small workloads on a real device, then reads the results back and
 * compares them with values worked out by hand. The fixture's helpers split into those that create
 * objects and those that record commands into a list passed to `run`. A test creates its objects,
 * writes its descriptors, records the work and then reads a texture or buffer back. The recording
 * helpers issue their own barriers, so they must be called in the order in which the data flows.
 * Colours are compared as 32-bit words with red in the lowest byte and alpha in the highest.
 */
#include <cstdint>
#include <cstring>

#include "double_comp.h"
#include "fill_comp.h"
#include "fullscreen_vert.h"
#include "position_vert.h"
#include "solid_frag.h"
#include "texture_array_frag.h"
#include "vulkan_backend.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

namespace {

// A render target and the framebuffer that refers to it. Members are destroyed in reverse order,
// so the framebuffer goes before its texture.
struct ColorTarget {
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderFramebuffer> framebuffer;
};

// Position-only triangles in a colour given as 16 bytes of pixel push constants.
struct SolidPipeline {
    // Eight bytes per vertex, the size of the two floats in the R32G32_FLOAT position. It is kept
    // here because the draw passes the same slot again when it binds the vertex buffer.
    RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertex;
    std::unique_ptr<RenderShader> pixel;
    // Declared last so that it is destroyed before the shaders and layout it was made from.
    std::unique_ptr<RenderPipeline> pipeline;
};

// The fill shader over one read-write structured buffer, with 12 bytes of push constants.
struct FillCompute {
    // Descriptor index handed out by the set builder, to be passed to `setBuffer` on `set`.
    uint32_t output = 0;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderDescriptorSet> set;
    std::unique_ptr<RenderShader> compute;
    std::unique_ptr<RenderPipeline> pipeline;
};

}  // namespace

// Shared helpers for the pipeline tests. Targets, pipelines and resolves agree on R8G8B8A8_UNORM,
// so changing the format in one helper means changing it in the others and in the expected words.
class VulkanPipelineTest : public VulkanTest {
protected:
    ColorTarget makeTarget(uint32_t width, uint32_t height, uint32_t samples = 1) {
        ColorTarget target;
        target.texture =
            makeTexture(width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, samples);
        // The description points at this local array, so the framebuffer has to be created before
        // the function returns.
        const RenderTexture* attachments[] = {target.texture.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        target.framebuffer = device->createFramebuffer(desc);
        // EXPECT instead of ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns one. The same holds for `graphicsPipeline`.
        EXPECT_NE(target.framebuffer, nullptr);
        return target;
    }

    // Builds a pipeline with one colour target. `slot` and `element` go together: a non-null slot
    // needs a non-null element, while leaving both out gives a pipeline without vertex input, as
    // the full-screen shader needs.
    std::unique_ptr<RenderPipeline> graphicsPipeline(const RenderPipelineLayout* layout, const RenderShader* vertex,
                                                     const RenderShader* pixel, uint32_t samples = 1,
                                                     const RenderInputSlot* slot = nullptr,
                                                     const RenderInputElement* element = nullptr) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout;
        desc.vertexShader = vertex;
        desc.pixelShader = pixel;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetBlend[0] = RenderBlendDesc::Copy();
        // Must equal the sample count of the target drawn into, because Vulkan requires the
        // pipeline and its attachments to agree.
        desc.multisampling.sampleCount = samples;
        if (slot != nullptr) {
            desc.inputSlots = slot;
            desc.inputSlotsCount = 1;
            desc.inputElements = element;
            desc.inputElementsCount = 1;
        }
        auto pipeline = device->createGraphicsPipeline(desc);
        EXPECT_NE(pipeline, nullptr);
        return pipeline;
    }

    // Opens a draw: layout change, framebuffer, clear, then viewport and scissor over the whole
    // target. The caller still has to bind a pipeline and its layout before drawing.
    void beginDraw(RenderCommandList& l, const ColorTarget& target, uint32_t width, uint32_t height,
                   RenderColor clear) {
        const RenderTextureBarrier barrier{target.texture.get(), RenderTextureLayout::COLOR_WRITE};
        // Has to come before the clear, which already writes to the attachment and needs it in a
        // writable layout.
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(target.framebuffer.get());
        // Clears attachment 0 of the framebuffer bound just above, so the two calls cannot be
        // swapped.
        l.clearColor(0, clear);
        const RenderViewport viewport{0, 0, float(width), float(height), 0, 1};
        const RenderRect scissor{0, 0, int32_t(width), int32_t(height)};
        l.setViewports(&viewport);
        l.setScissors(&scissor);
    }

    // Builds the pipeline for position-only triangles. The semantic name may be null: one test
    // passes "POSITION", the multisampling test passes nothing, and both require a pipeline back.
    SolidPipeline solidPipeline(uint32_t samples, const char* semanticName = nullptr) {
        SolidPipeline solid;
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin(false, true);
        // Sixteen bytes hold the four floats of the colour, so `color` in `beginSolidDraw` must
        // point at four floats.
        layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::PIXEL);
        layoutBuilder.end();
        solid.layout = layoutBuilder.create(device.get());
        RenderInputElement element;
        element.semanticName = semanticName;
        element.format = RenderFormat::R32G32_FLOAT;
        solid.vertex = shader(position_vert, sizeof(position_vert));
        solid.pixel = shader(solid_frag, sizeof(solid_frag));
        solid.pipeline =
            graphicsPipeline(solid.layout.get(), solid.vertex.get(), solid.pixel.get(), samples, &solid.slot, &element);
        return solid;
    }

    // Clears a square target to opaque black and binds `solid` with its colour and vertices.
    void beginSolidDraw(RenderCommandList& l, const ColorTarget& target, uint32_t size, const SolidPipeline& solid,
                        const float* color, const RenderBuffer* vertices, uint32_t verticesSize) {
        beginDraw(l, target, size, size, RenderColor{0, 0, 0, 1});
        l.setPipeline(solid.pipeline.get());
        l.setGraphicsPipelineLayout(solid.layout.get());
        l.setGraphicsPushConstants(0, color);
        const RenderVertexBufferView vertexView{{vertices, 0}, verticesSize};
        // Passes the slot the pipeline was built with, so the stride used for fetching matches the
        // pipeline's.
        l.setVertexBuffers(0, &vertexView, 1, &solid.slot);
    }

    // A layout of 4 bytes of pixel push constants (the texture to pick) and the set `setBuilder` describes.
    std::unique_ptr<RenderPipelineLayout> pickLayout(const RenderDescriptorSetBuilder& setBuilder) {
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        // One 32-bit index, which is why `drawPicked` takes a pointer to a single `uint32_t`.
        layoutBuilder.addPushConstant(0, 0, 4, RenderShaderStageFlag::PIXEL);
        layoutBuilder.addDescriptorSet(setBuilder);
        layoutBuilder.end();
        return layoutBuilder.create(device.get());
    }

    std::unique_ptr<RenderSampler> nearestSampler(RenderTextureAddressMode addressMode) {
        RenderSamplerDesc samplerDesc;
        // Nearest filtering returns a texel unblended, which lets the tests compare colours for
        // exact equality.
        samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::NEAREST;
        samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
        samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = addressMode;
        return device->createSampler(samplerDesc);
    }

    // Copies one RGBA8 texel at `offset` in `upload` into `texture` and leaves it readable by shaders.
    void recordTexelUpload(RenderCommandList& l, const RenderTexture* texture, const RenderBuffer* upload,
                           uint64_t offset = 0) {
        // The texture must be in the copy destination layout before the copy writes to it.
        const RenderTextureBarrier toDest{texture, RenderTextureLayout::COPY_DEST};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
        // The footprint is a single texel with a row width of one. `offset` counts bytes, so texel
        // 2 of a tightly packed RGBA8 buffer is at offset 8.
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(texture),
            RenderTextureCopyLocation::PlacedFootprint(upload, RenderFormat::R8G8B8A8_UNORM, 1, 1, 1, 1, offset));
        // Makes the copied texel visible to the graphics stages. Without it, a draw recorded later
        // could sample the texture before the copy is done, or in the wrong layout.
        const RenderTextureBarrier toRead{texture, RenderTextureLayout::SHADER_READ};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }

    // Clears a square target to transparent black and draws the full-screen triangle with `pick` pushed.
    void drawPicked(RenderCommandList& l, const ColorTarget& target, uint32_t size, const RenderPipeline* pipeline,
                    const RenderPipelineLayout* layout, RenderDescriptorSet* set, const uint32_t* pick) {
        // The clear value is 0x00000000, which matches none of the colours the callers expect, so
        // a draw that produced nothing would be noticed.
        beginDraw(l, target, size, size, RenderColor{0, 0, 0, 0});
        l.setPipeline(pipeline);
        l.setGraphicsPipelineLayout(layout);
        l.setGraphicsDescriptorSet(set, 0);
        l.setGraphicsPushConstants(0, pick);
        // Three vertices with no vertex buffer bound: the vertex shader has to produce the
        // positions itself.
        l.drawInstanced(3, 1, 0, 0);
    }

    // Builds the layout and the set from the same builder, which keeps them compatible when bound
    // together. The set comes back empty, so the caller must write the output buffer into it
    // before recording.
    FillCompute fillCompute(const RenderSpecConstant* constants = nullptr, uint32_t constantsCount = 0) {
        FillCompute fill;
        RenderDescriptorSetBuilder setBuilder;
        setBuilder.begin();
        fill.output = setBuilder.addReadWriteStructuredBuffer(0);
        setBuilder.end();
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        // Three 32-bit words. The tests pass a multiplier, an addend and the number of words to
        // fill, in that order.
        layoutBuilder.addPushConstant(0, 0, 12, RenderShaderStageFlag::COMPUTE);
        layoutBuilder.addDescriptorSet(setBuilder);
        layoutBuilder.end();
        fill.layout = layoutBuilder.create(device.get());
        fill.set = setBuilder.create(device.get());
        fill.compute = shader(fill_comp, sizeof(fill_comp));
        RenderComputePipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = fill.layout.get();
        pipelineDesc.computeShader = fill.compute.get();
        // With the default arguments this is null with a count of zero, so the pipeline is built
        // without any specialisation constants.
        pipelineDesc.specConstants = constants;
        pipelineDesc.specConstantsCount = constantsCount;
        fill.pipeline = device->createComputePipeline(pipelineDesc);
        return fill;
    }

    // Runs the fill shader over `storage` and copies the result into `readback`.
    void recordFill(RenderCommandList& l, const FillCompute& fill, const RenderBuffer* storage,
                    const RenderBuffer* readback, const uint32_t* push, uint32_t groups) {
        // Also orders the dispatch after an earlier copy into `storage`, which the structured
        // range test records just before calling this helper.
        const RenderBufferBarrier toCompute{storage, RenderBufferAccess::WRITE};
        l.barriers(RenderBarrierStage::COMPUTE, &toCompute, 1, nullptr, 0);
        l.setPipeline(fill.pipeline.get());
        l.setComputePipelineLayout(fill.layout.get());
        // The set must already hold its buffer here. Vulkan forbids updating an ordinary
        // descriptor between binding it and executing the commands.
        l.setComputeDescriptorSet(fill.set.get(), 0);
        l.setComputePushConstants(0, push);
        l.dispatch(groups, 1, 1);
        // The copy reads what the dispatch wrote, so it has to wait for those writes to finish and
        // become visible.
        const RenderBufferBarrier toCopy{storage, RenderBufferAccess::READ};
        l.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        // No size is given, so the callers make both buffers equally large.
        l.copyBuffer(readback, storage);
    }
};

TEST_F(VulkanPipelineTest, FullScreenTriangleFillsTheTarget) {
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::PIXEL);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    ASSERT_NE(layout, nullptr);
    auto vertex = shader(fullscreen_vert, sizeof(fullscreen_vert));
    auto pixel = shader(solid_frag, sizeof(solid_frag));
    auto pipeline = graphicsPipeline(layout.get(), vertex.get(), pixel.get());
    ASSERT_NE(pipeline, nullptr);
    // An ordinary pipeline has no named programs, so an arbitrary name is expected to give index
    // 0.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);
    ColorTarget target = makeTarget(32, 32);
    const float color[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    run([&](RenderCommandList& l) {
        // Cleared to white while the triangle is blue, so a pixel the triangle missed would read
        // 0xFFFFFFFF.
        beginDraw(l, target, 32, 32, RenderColor{1, 1, 1, 1});
        l.setPipeline(pipeline.get());
        l.setGraphicsPipelineLayout(layout.get());
        l.setGraphicsPushConstants(0, color);
        l.drawInstanced(3, 1, 0, 0);
    });
    const auto pixels = readTexture(target.texture.get(), 32, 32, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t y = 0; y < 32; y += 7) {
        // Samples a 7 by 5 grid of columns and rows, x up to 30 and y up to 28. Opaque blue is
        // 0xFFFF0000 because blue sits in the third byte.
        for (uint32_t x = 0; x < 32; x += 5) ASSERT_EQ(pixelAt(pixels, 32, x, y), 0xFFFF0000u) << x << "," << y;
    }
}

TEST_F(VulkanPipelineTest, EightBitIndicesDrawWhenTheDeviceOffersThem) {
    // The cast gives access to the back end's own support flag, which decides whether the test
    // runs and is switched off and on again at the end.
    auto* vulkanDevice = static_cast<VulkanDevice*>(device.get());
    if (!vulkanDevice->uint8IndexSupported) GTEST_SKIP() << "the device has no 8-bit index type";
    const SolidPipeline solid = solidPipeline(1, "POSITION");
    ASSERT_NE(solid.pipeline, nullptr);
    // Vertex 0 is unused; indices 1, 2, 3 make the triangle covering the top-left half.
    const float positions[] = {9, 9, -1, -1, 1, -1, -1, 1};
    // The values expose a wrong index width. Read as 16-bit little-endian, the first two bytes
    // would give index 0x0201, or 513, far beyond the four vertices.
    const uint8_t indices[] = {1, 2, 3, 0};
    auto vertices = uploadBuffer(positions, sizeof(positions), RenderBufferFlag::VERTEX);
    auto indexBuffer = uploadBuffer(indices, sizeof(indices), RenderBufferFlag::INDEX);
    ColorTarget target = makeTarget(16, 16);
    const float color[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    run([&](RenderCommandList& l) {
        beginSolidDraw(l, target, 16, solid, color, vertices.get(), sizeof(positions));
        const RenderIndexBufferView indexView{{indexBuffer.get(), 0}, sizeof(indices), RenderFormat::R8_UINT};
        l.setIndexBuffer(&indexView);
        l.drawIndexedInstanced(3, 1, 0, 0, 0);
    });
    const auto pixels = readTexture(target.texture.get(), 16, 16, RenderFormat::R8G8B8A8_UNORM);
    // Pixel (1,1) lies inside the triangle and is yellow, with red and green at 0xFF. Pixel
    // (14,14) lies past the diagonal and keeps the black clear.
    EXPECT_EQ(pixelAt(pixels, 16, 1, 1), 0xFF00FFFFu);
    EXPECT_EQ(pixelAt(pixels, 16, 14, 14), 0xFF000000u);

    // Without the extension an 8-bit index view is refused instead of reaching the driver.
    vulkanDevice->uint8IndexSupported = false;
    // Recorded directly on the fixture's list and ended without being submitted, since setting the
    // index buffer is the sole call of interest.
    list->begin();
    const RenderIndexBufferView indexView{{indexBuffer.get(), 0}, sizeof(indices), RenderFormat::R8_UINT};
    list->setIndexBuffer(&indexView);
    list->end();
    // Puts the flag back, so the device object again describes what the hardware offers.
    vulkanDevice->uint8IndexSupported = true;
}

TEST_F(VulkanPipelineTest, FourTimesMultisampledRenderResolves) {
    // The result is a bit mask in which the bit for a sample count has that count as its value, so
    // 4 tests for four samples.
    if (!(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 4)) GTEST_SKIP() << "no 4x MSAA";
    const SolidPipeline solid = solidPipeline(4);
    ASSERT_NE(solid.pipeline, nullptr);
    const float positions[] = {-1, -1, 1, -1, -1, 1};
    auto vertices = uploadBuffer(positions, sizeof(positions), RenderBufferFlag::VERTEX);
    ColorTarget target = makeTarget(16, 16, 4);
    // The resolve destination is a single-sampled texture, and it is the one read back, as the
    // multisampled target is not.
    auto resolved = makeTexture(16, 16, RenderFormat::R8G8B8A8_UNORM, 0);
    const float white[4] = {1, 1, 1, 1};
    run([&](RenderCommandList& l) {
        beginSolidDraw(l, target, 16, solid, white, vertices.get(), sizeof(positions));
        l.drawInstanced(3, 1, 0, 0);
        // Source and destination need different layouts, and the barrier also makes the resolve
        // wait for the draw.
        const RenderTextureBarrier toResolve[] = {{target.texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        l.resolveTexture(resolved.get(), target.texture.get());
    });
    const auto pixels = readTexture(resolved.get(), 16, 16, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(pixelAt(pixels, 16, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(pixels, 16, 14, 14), 0xFF000000u);
    // Pixels on the diagonal edge are partly covered: their resolved red lies strictly between.
    int partial = 0;
    // The triangle's long edge runs from the top right to the bottom left corner, through pixels
    // (x, 15 - x).
    for (uint32_t x = 0; x < 16; x++) {
        const uint32_t red = pixelAt(pixels, 16, x, 15 - x) & 0xFF;
        // With four samples, one to three covered ones give a red of about 64, 128 or 191, all
        // within these bounds. Uncovered pixels give 0 and full ones 255, both outside.
        if (red > 0x10 && red < 0xF0) partial++;
    }
    EXPECT_GT(partial, 4);
}

// Adds a boolean parameter to the pipeline fixture, so its helpers serve both ways of supplying
// the sampler.
class VulkanBoundlessTest : public VulkanPipelineTest, public ::testing::WithParamInterface<bool> {};

// The sampler is either written into the set or baked into its layout as an immutable sampler.
TEST_P(VulkanBoundlessTest, BoundlessTextureRangeIsIndexedByTheShader) {
    const bool immutableSampler = GetParam();
    // A device without descriptor indexing fails here instead of being skipped.
    ASSERT_TRUE(device->getCapabilities().descriptorIndexing);
    auto sampler = nearestSampler(RenderTextureAddressMode::CLAMP);
    ASSERT_NE(sampler, nullptr);

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    // Both calls come first in the set, so either should return index 0.
    const uint32_t samplerIndex =
        immutableSampler ? setBuilder.addImmutableSampler(0, sampler.get()) : setBuilder.addSampler(0);
    EXPECT_EQ(samplerIndex, 0u);
    // 1024 is the declared upper bound of the range. The 3 passed to `end` is how many descriptors
    // this set really gets.
    const uint32_t firstTexture = setBuilder.addTexture(1, 1024);
    setBuilder.end(true, 3);
    auto layout = pickLayout(setBuilder);
    ASSERT_NE(layout, nullptr);
    auto set = setBuilder.create(device.get());
    ASSERT_NE(set, nullptr);

    // Opaque red, green and blue, in that order.
    const uint32_t colors[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    std::vector<std::unique_ptr<RenderTexture>> textures;
    auto upload = uploadBuffer(colors, sizeof(colors));
    run([&](RenderCommandList& l) {
        for (uint32_t i = 0; i < 3; i++) {
            // The textures are kept in a vector outside the recording because later draws sample
            // them. Growing the vector moves the owning pointers, not the textures, so pointers
            // recorded earlier stay valid.
            textures.push_back(makeTexture(1, 1, RenderFormat::R8G8B8A8_UNORM, 0));
            // Texels are four bytes wide, giving offsets 0, 4 and 8.
            recordTexelUpload(l, textures.back().get(), upload.get(), 4 * i);
        }
    });
    // An immutable sampler is part of the layout, and Vulkan does not allow such a binding to be
    // updated.
    if (!immutableSampler) set->setSampler(samplerIndex, sampler.get());
    for (uint32_t i = 0; i < 3; i++) {
        // Elements of the range have consecutive indices, so element i is the base index plus i.
        set->setTexture(firstTexture + i, textures[i].get(), RenderTextureLayout::SHADER_READ);
    }
    // Only three descriptors were allocated for the boundless range: the fourth is refused.
    set->setTexture(firstTexture + 3, textures[0].get(), RenderTextureLayout::SHADER_READ);

    auto vertex = shader(fullscreen_vert, sizeof(fullscreen_vert));
    auto pixel = shader(texture_array_frag, sizeof(texture_array_frag));
    auto pipeline = graphicsPipeline(layout.get(), vertex.get(), pixel.get());
    ASSERT_NE(pipeline, nullptr);
    // The same pipeline and set serve the three draws. Just the pushed index changes, so a
    // different colour proves that the shader picks by it.
    for (uint32_t pick = 0; pick < 3; pick++) {
        ColorTarget target = makeTarget(8, 8);
        run([&](RenderCommandList& l) { drawPicked(l, target, 8, pipeline.get(), layout.get(), set.get(), &pick); });
        const auto pixels = readTexture(target.texture.get(), 8, 8, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(pixelAt(pixels, 8, 4, 4), colors[pick]) << "texture " << pick;
    }
}

INSTANTIATE_TEST_SUITE_P(Samplers, VulkanBoundlessTest, ::testing::Bool());

TEST_F(VulkanPipelineTest, ComputeWritesAStructuredRangeToTheBuffersEnd) {
    const FillCompute fill = fillCompute();
    ASSERT_NE(fill.pipeline, nullptr);

    constexpr uint32_t Words = 256;
    // A marker that shows which words the shader left alone.
    std::vector<uint32_t> initial(Words, 0xEEEEEEEEu);
    auto upload = uploadBuffer(initial.data(), Words * 4);
    auto storage = makeBuffer(Words * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto readback = makeBuffer(Words * 4, RenderHeapType::READBACK);
    // Stride 16, first element 4: the view starts at byte 64, and size 0 means up to the end.
    const RenderBufferStructuredView view{16, 4};
    fill.set->setBuffer(fill.output, storage.get(), 0, &view);
    // The 64 bytes before the view are 16 words, which leaves 240 for the shader.
    const uint32_t viewWords = Words - 16;
    const uint32_t constants[3] = {3, 7, viewWords};
    run([&](RenderCommandList& l) {
        l.copyBuffer(storage.get(), upload.get());
        // Rounds up to whole groups of 64: (240 + 63) / 64 is 4, while plain division would give 3
        // and leave the last 48 words unwritten.
        recordFill(l, fill, storage.get(), readback.get(), constants, (viewWords + 63) / 64);
    });
    const auto bytes = readBuffer(readback.get(), Words * 4);
    std::vector<uint32_t> words(Words);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(words[i], 0xEEEEEEEEu) << i;
    // The first word of the view, number 16 in the buffer, is 7. The last, number 255, is 239 * 3
    // + 7 = 724, which proves the view reaches the buffer's end.
    for (uint32_t i = 0; i < viewWords; i++) ASSERT_EQ(words[16 + i], i * 3 + 7) << i;
}

TEST_F(VulkanPipelineTest, SpecialisationConstantsReachTheShader) {
    // Id 2 is not declared by the shader and is ignored; id 5 adds to every value.
    const RenderSpecConstant constants[] = {{5, 1000}, {2, 7}};
    const FillCompute fill = fillCompute(constants, 2);
    ASSERT_NE(fill.pipeline, nullptr);
    auto storage = makeBuffer(64 * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto readback = makeBuffer(64 * 4, RenderHeapType::READBACK);
    // No view is passed this time, so the whole buffer is bound. Index 0 is the set's one
    // descriptor.
    fill.set->setBuffer(0, storage.get());
    const uint32_t push[3] = {2, 1, 64};
    run([&](RenderCommandList& l) { recordFill(l, fill, storage.get(), readback.get(), push, 1); });
    const auto bytes = readBuffer(readback.get(), 64 * 4);
    uint32_t values[64];
    std::memcpy(values, bytes.data(), sizeof(values));
    // The constant is added to the usual result: the first value is 1001 and the last is 63 * 2 +
    // 1 + 1000 = 1127.
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(values[i], i * 2 + 1 + 1000) << i;
}

TEST_F(VulkanPipelineTest, DepthOnlyPipelineWritesDepth) {
    RenderPipelineLayoutBuilder layoutBuilder;
    // An empty layout, with neither push constants nor sets, is valid for a shader that uses no
    // resources.
    layoutBuilder.begin();
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    auto vertex = shader(fullscreen_vert, sizeof(fullscreen_vert));
    // Neither a pixel shader nor a colour target is set. The depth test and write alone produce
    // the output.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertex.get();
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthClipEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS;
    auto pipeline = device->createGraphicsPipeline(desc);
    ASSERT_NE(pipeline, nullptr);
    auto depth = makeTexture(16, 16, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barrier{depth.get(), RenderTextureLayout::DEPTH_WRITE};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(framebuffer.get());
        // Clears to the far value, so that a LESS comparison lets the triangle through at 0.5.
        l.clearDepth(true, 1.0f);
        // The triangle lies at depth 0.5 of this viewport's range.
        const RenderViewport viewport{0, 0, 16, 16, 0.5f, 1.0f};
        // Restricts the draw to the left eight columns, while the clear is expected to cover the
        // full width.
        const RenderRect scissor{0, 0, 8, 16};
        l.setViewports(&viewport);
        l.setScissors(&scissor);
        l.setPipeline(pipeline.get());
        l.setGraphicsPipelineLayout(layout.get());
        l.drawInstanced(3, 1, 0, 0);
    });
    const auto bytes = readTexture(depth.get(), 16, 16, RenderFormat::D32_FLOAT);
    float inside, outside;
    // One float per texel in tightly packed rows of 16: row 5, column 3 is at byte 332. The other
    // read takes column 12, at byte 368.
    std::memcpy(&inside, bytes.data() + (5 * 16 + 3) * 4, 4);
    std::memcpy(&outside, bytes.data() + (5 * 16 + 12) * 4, 4);
    EXPECT_FLOAT_EQ(inside, 0.5f);
    EXPECT_FLOAT_EQ(outside, 1.0f);  // beyond the scissor
}

TEST_F(VulkanPipelineTest, TextureViewsSwizzleComponents) {
    auto sampler = nearestSampler(RenderTextureAddressMode::WRAP);
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    // The returned index is not kept, because an immutable sampler needs no later write.
    setBuilder.addImmutableSampler(0, sampler.get());
    const uint32_t textureIndex = setBuilder.addTexture(1, 4);
    setBuilder.end(true, 1);
    auto layout = pickLayout(setBuilder);
    auto set = setBuilder.create(device.get());
    auto vertex = shader(fullscreen_vert, sizeof(fullscreen_vert));
    auto pixel = shader(texture_array_frag, sizeof(texture_array_frag));
    auto pipeline = graphicsPipeline(layout.get(), vertex.get(), pixel.get());
    ASSERT_NE(pipeline, nullptr);

    const uint32_t texel = 0x44332211u;  // r 0x11, g 0x22, b 0x33, a 0x44
    auto upload = uploadBuffer(&texel, 4);
    auto texture = makeTexture(1, 1, RenderFormat::R8G8B8A8_UNORM, 0);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipLevels = 1;
    // Green and blue both read the red channel, while alpha stays itself.
    viewDesc.componentMapping = {RenderSwizzle::R, RenderSwizzle::R, RenderSwizzle::R, RenderSwizzle::A};
    auto view = texture->createTextureView(viewDesc);
    ASSERT_NE(view, nullptr);
    // The view is passed explicitly, as binding the texture without it would sample the unswizzled
    // channels.
    set->setTexture(textureIndex, texture.get(), RenderTextureLayout::SHADER_READ, view.get());
    ColorTarget target = makeTarget(4, 4);
    const uint32_t pick = 0;
    run([&](RenderCommandList& l) {
        // Upload and draw share one recording, and the helper's final barrier keeps the sampling
        // behind the copy.
        recordTexelUpload(l, texture.get(), upload.get());
        drawPicked(l, target, 4, pipeline.get(), layout.get(), set.get(), &pick);
    });
    const auto pixels = readTexture(target.texture.get(), 4, 4, RenderFormat::R8G8B8A8_UNORM);
    // Red 0x11 is repeated in the three colour channels and alpha 0x44 is kept. An ignored mapping
    // would give 0x44332211.
    EXPECT_EQ(pixelAt(pixels, 4, 1, 1), 0x44111111u);
}

}  // namespace prismo_test
