#pragma once
// Recorder tests that draw through the raster shaders: the recorder fixture with the shader cache, its ubershader
// ready, among the services.
#include <memory>

#include "recorder_fixture.h"
#include "renderer/raster/raster_shader_cache.h"
#include "vulkan_backend.h"

namespace prismo_test {

class RasterRecorderTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        // lavapipe compiles the ubershader at its first draw, which can take longer than the default wait.
        static_cast<PRISMO::VulkanDevice*>(device.get())->fenceTimeoutNanoseconds = 120ull * 1000 * 1000 * 1000;
        cache = std::make_unique<PRISMO::RasterShaderCache>(1, 2);
        ASSERT_TRUE(cache->setup(device.get(), PRISMO::RenderShaderFormat::SPIRV, library.get(),
                                 PRISMO::RenderMultisampling()));
        ASSERT_TRUE(cache->getGPUShaderUber()->waitForPipelineCreation());
    }
    // Recorders made from `recorderServices` must be gone before this runs.
    void TearDown() override {
        renderer.reset();
        if (cache != nullptr) {
            cache->waitForAll();
            cache->destroyAll();
        }
        cache.reset();
        RecorderTest::TearDown();
    }
    PRISMO::FrameRecorder::Services recorderServices(bool ubershadersOnly = true) const {
        PRISMO::FrameRecorder::Services services = RecorderTest::recorderServices();
        services.rasterShaderCache = cache.get();
        services.ubershadersOnly = ubershadersOnly;
        return services;
    }

    std::unique_ptr<PRISMO::RasterShaderCache> cache;
};

}  // namespace prismo_test
