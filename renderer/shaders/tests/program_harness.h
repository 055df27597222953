/*
 * Lets a test put data on the device, run one program of the library over it and fetch the result.
 * The path is upload through the buffer and texture helpers, a compute dispatch with its
 * descriptor sets and push constants, then a copy into host-readable memory. Commands go through
 * the fixture's run, and the helpers count on that work being finished when it returns, because
 * several drop their staging memory straight afterwards. The shared state is the library, built
 * with four samples before a test and released before the fixture it depends on.
 */
#pragma once
// Runs the library's programs on lavapipe: inputs uploaded, outputs read back, one dispatch or draw per call.
#include <cstring>
#include <random>
#include <vector>

#include "library_fixture.h"
#include "renderer/shaders/descriptor_sets.h"

namespace prismo_test {

class ProgramTest : public ShaderLibraryTest {
protected:
    void SetUp() override {
        ShaderLibraryTest::SetUp();
        // A fatal assertion in the base set-up merely returns from that function, so it has to be
        // checked here before a library is built on a device that may not exist.
        if (HasFatalFailure()) return;
        library = makeLibrary(false, 4);
    }
    void TearDown() override {
        // The pipelines were made from the fixture's device, so they are released before the base
        // class tears it down.
        library.reset();
        ShaderLibraryTest::TearDown();
    }

    // A buffer the programs read (host-visible upload heap).
    std::unique_ptr<RenderBuffer> input(const void* data, uint64_t size, RenderBufferFlags flags) {
        return uploadBuffer(data, size, flags);
    }
    template <typename T>
    std::unique_ptr<RenderBuffer> input(const std::vector<T>& values, RenderBufferFlags flags) {
        return uploadBuffer(values.data(), values.size() * sizeof(T), flags);
    }

    // A device buffer the programs write, filled with `initial` first.
    std::unique_ptr<RenderBuffer> output(const void* initial, uint64_t size, RenderBufferFlags flags) {
        // The staging buffer dies when this function returns, so the copy has to be complete by
        // the time run comes back.
        auto staging = uploadBuffer(initial, size);
        auto buffer = makeBuffer(size, RenderHeapType::DEFAULT, flags);
        run([&](RenderCommandList& l) {
            const RenderBufferBarrier toCopy{buffer.get(), RenderBufferAccess::WRITE};
            l.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            l.copyBuffer(buffer.get(), staging.get());
        });
        return buffer;
    }

    std::vector<uint8_t> readBack(RenderBuffer* buffer, uint64_t size) {
        auto readback = makeBuffer(size, RenderHeapType::READBACK);
        run([&](RenderCommandList& l) {
            const RenderBufferBarrier toCopy{buffer, RenderBufferAccess::READ};
            l.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            l.copyBuffer(readback.get(), buffer);
        });
        return readBuffer(readback.get(), size);
    }
    template <typename T>
    std::vector<T> readBackAs(RenderBuffer* buffer, size_t count) {
        // The count is in elements and the read is in bytes: 16 values of a four-byte type read 64
        // bytes. T has to be trivially copyable, because its bytes are filled by memcpy.
        const std::vector<uint8_t> bytes = readBack(buffer, count * sizeof(T));
        std::vector<T> values(count);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }

    // A texture with its texels uploaded (rows tightly packed), left in `layout`.
    std::unique_ptr<RenderTexture> texture(RenderTextureDimension dimension, uint32_t width, uint32_t height,
                                           RenderFormat format, const void* texels, RenderTextureLayout layout,
                                           RenderTextureFlags flags = RenderTextureFlag::STORAGE,
                                           uint32_t samples = 1) {
        RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.multisampling.sampleCount = samples;
        desc.format = format;
        desc.flags = flags;
        auto created = device->createTexture(desc);
        EXPECT_NE(created, nullptr);
        std::unique_ptr<RenderBuffer> staging;
        // Null texels skip the upload and leave the contents undefined until something writes
        // them. Otherwise the source must hold width times height texels without row padding: 4 by
        // 2 texels of a four-byte format are 32 bytes.
        if (texels != nullptr) {
            staging = uploadBuffer(texels, uint64_t(width) * height * RenderFormatSize(format));
        }
        run([&](RenderCommandList& l) {
            if (staging != nullptr) {
                const RenderTextureBarrier toDest{created.get(), RenderTextureLayout::COPY_DEST};
                l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
                l.copyTextureRegion(
                    RenderTextureCopyLocation::Subresource(created.get()),
                    RenderTextureCopyLocation::PlacedFootprint(staging.get(), format, width, height, 1, width));
            }
            // This transition also runs without an upload, since a new texture must be moved to a
            // usable layout before a program touches it.
            const RenderTextureBarrier toLayout{created.get(), layout};
            l.barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, &toLayout, 1);
        });
        return created;
    }

    // A single-channel float texture holding `value` everywhere, ready to read: uploaded with one sample, cleared
    // as a render target with more (the framebuffer is kept alongside the texture it draws to).
    struct FilledTexture {
        std::unique_ptr<RenderTexture> texture;
        std::unique_ptr<RenderFramebuffer> framebuffer;
    };
    FilledTexture filledFloatTexture(uint32_t width, uint32_t height, float value, uint32_t samples) {
        FilledTexture filled;
        if (samples == 1) {
            std::vector<float> texels(size_t(width) * height, value);
            filled.texture = texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R32_FLOAT,
                                     texels.data(), RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
            return filled;
        }
        // A buffer cannot be copied into a multisampled image, so the value gets there through a
        // render-target clear instead.
        filled.texture = texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R32_FLOAT, nullptr,
                                 RenderTextureLayout::COLOR_WRITE, RenderTextureFlag::RENDER_TARGET, samples);
        const RenderTexture* attachments[] = {filled.texture.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        filled.framebuffer = device->createFramebuffer(desc);
        run([&](RenderCommandList& l) {
            l.setFramebuffer(filled.framebuffer.get());
            l.clearColor(0, RenderColor{value, 0, 0, 0});
            // The barrier names the compute stage alone, so the filled multisampled texture is
            // meant for dispatches.
            const RenderTextureBarrier toRead{filled.texture.get(), RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        });
        return filled;
    }

    // The position of a set in the list is its set number, so the order must match the program. x,
    // y and z count thread groups, not threads. A null push skips the constants, but a bare
    // nullptr cannot deduce Push, so such a caller names the type itself.
    template <typename Push>
    void dispatch(const ShaderRecord& record, std::initializer_list<RenderDescriptorSet*> sets, const Push* push,
                  uint32_t x, uint32_t y = 1, uint32_t z = 1) {
        run([&](RenderCommandList& l) {
            l.setPipeline(record.pipeline.get());
            l.setComputePipelineLayout(record.pipelineLayout.get());
            uint32_t index = 0;
            for (RenderDescriptorSet* set : sets) l.setComputeDescriptorSet(set, index++);
            if (push != nullptr) l.setComputePushConstants(0, push);
            l.dispatch(x, y, z);
        });
    }

    std::unique_ptr<ShaderLibrary> library;
};

// Rounds up so that a partial group still gets dispatched: size 64 with group 8 gives 71 / 8 = 8,
// and 65 gives 72 / 8 = 9. Size 0 gives 0. The group must not be zero.
inline uint32_t groups(uint32_t size, uint32_t group) { return (size + group - 1) / group; }

}  // namespace prismo_test
