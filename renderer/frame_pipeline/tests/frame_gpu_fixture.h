/*
 * Gives GPU tests a worker, a shader library and helpers that make targets, fill textures and read
 * depth back. Drawing goes through record(), which returns once the work is done, so a read that
 * follows sees the result. Uploads go through the inherited run() instead of the worker.
 */
#pragma once
// The shader library's fixture with a render worker whose list the frame pipeline records into.
#include <cstring>
#include <memory>
#include <vector>

#include "library_fixture.h"
#include "renderer/frame_pipeline/render_target.h"
#include "renderer/render_workers/render_worker.h"

namespace prismo_test {

constexpr RenderFormat RGBA8 = RenderFormat::R8G8B8A8_UNORM;

class RenderTargetTest : public ShaderLibraryTest {
protected:
    void SetUp() override {
        // Has to come first, because the worker is built from the device the base fixture
        // provides.
        ShaderLibraryTest::SetUp();
        worker = std::make_unique<RenderWorker>(device.get(), "Test", RenderCommandListType::DIRECT);
        library = makeLibrary();
    }
    void TearDown() override {
        // Released in reverse order, and both before the base fixture is torn down.
        library.reset();
        worker.reset();
        ShaderLibraryTest::TearDown();
    }
    // Records into the worker's list, then executes and waits for it.
    template <typename Record>
    void record(Record&& body) {
        RenderWorkerExecution execution(worker.get());
        body(worker.get());
    }
    std::unique_ptr<RenderTarget> makeTarget(FramebufferType type, uint32_t w, uint32_t h, uint32_t samples = 1) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        // Every target gets the same address, so tests cannot tell two of them apart by it.
        auto target = std::make_unique<RenderTarget>(0x1000, type, multisampling, false);
        target->resize(worker.get(), w, h);
        return target;
    }
    std::vector<float> readDepth(RenderTexture* texture, uint32_t w, uint32_t h) {
        const std::vector<uint8_t> bytes = readTexture(texture, w, h, RenderFormat::D32_FLOAT);
        std::vector<float> depths(w * h);
        // Copies as many bytes as were read, so they must be exactly w * h * 4: a 4 x 2 texture
        // fills 8 floats with 32 bytes.
        std::memcpy(depths.data(), bytes.data(), bytes.size());
        return depths;
    }
    void upload(RenderTexture* texture, uint32_t w, uint32_t h, RenderFormat format, const void* data,
                uint32_t texelBytes) {
        // Rows must be tightly packed and texelBytes must fit the format; widening w first keeps
        // the product from overflowing 32 bits.
        auto staging = uploadBuffer(data, uint64_t(w) * h * texelBytes);
        run([&](RenderCommandList& l) {
            // The texture is left in the copy layout, so whoever samples or draws to it next needs
            // a barrier of their own.
            const RenderTextureBarrier barrier{texture, RenderTextureLayout::COPY_DEST};
            l.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
            l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture, 0),
                                RenderTextureCopyLocation::PlacedFootprint(staging.get(), format, w, h, 1, w));
        });
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
};

}  // namespace prismo_test
