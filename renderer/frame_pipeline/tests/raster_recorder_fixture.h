#pragma once
// Recorder tests that draw through the raster shaders: the shader cache with its ubershader ready, the frame
// targets, the framebuffer manager and renderer, and the services a recorder over them starts from.
#include <memory>

#include "PRISMO/frame_pipeline/frame_recorder.h"
#include "PRISMO/raster/raster_shader_cache.h"
#include "frame_gpu_fixture.h"
#include "vulkan_backend.h"

namespace prismo_test {

class RasterRecorderTest : public RenderTargetTest {
protected:
    void SetUp() override {
        RenderTargetTest::SetUp();
        // lavapipe compiles the ubershader at its first draw, which can take longer than the default wait.
        static_cast<PRISMO::VulkanDevice*>(device.get())->fenceTimeoutNanoseconds = 120ull * 1000 * 1000 * 1000;
        cache = std::make_unique<PRISMO::RasterShaderCache>(1, 2);
        ASSERT_TRUE(cache->setup(device.get(), PRISMO::RenderShaderFormat::SPIRV, library.get(),
                                 PRISMO::RenderMultisampling()));
        ASSERT_TRUE(cache->getGPUShaderUber()->waitForPipelineCreation());
        targets = std::make_unique<PRISMO::FrameTargets>(device.get(), false, nullptr);
        renderer = std::make_unique<PRISMO::FramebufferRenderer>(worker.get(), library.get());
    }
    // Recorders made from `recorderServices` must be gone before this runs.
    void TearDown() override {
        renderer.reset();
        if (cache != nullptr) {
            cache->waitForAll();
            cache->destroyAll();
        }
        cache.reset();
        targets.reset();
        framebuffers.reset();
        RenderTargetTest::TearDown();
    }
    PRISMO::FrameRecorder::Services recorderServices(bool ubershadersOnly = true) const {
        PRISMO::FrameRecorder::Services services;
        services.worker = worker.get();
        services.shaderLibrary = library.get();
        services.targets = targets.get();
        services.framebufferManager = framebuffers.get();
        services.renderer = renderer.get();
        services.rasterShaderCache = cache.get();
        services.ubershadersOnly = ubershadersOnly;
        return services;
    }

    std::unique_ptr<PRISMO::RasterShaderCache> cache;
    std::unique_ptr<PRISMO::FrameTargets> targets;
    std::unique_ptr<PRISMO::EmulatedFramebufferManager> framebuffers =
        std::make_unique<PRISMO::EmulatedFramebufferManager>();
    std::unique_ptr<PRISMO::FramebufferRenderer> renderer;
    PRISMO::WorkloadConfiguration config;
};

}  // namespace prismo_test
