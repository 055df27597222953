#pragma once
// Recorder tests on lavapipe: the frame targets, the framebuffer manager and renderer over the shader library's
// fixture, and the services a recorder over them starts from (no raster shaders: fills, copies and depth clears).
#include <memory>

#include "frame_gpu_fixture.h"
#include "golden_image.h"
#include "renderer/frame_pipeline/frame_recorder.h"

namespace prismo_test {

class RecorderTest : public RenderTargetTest {
protected:
    void SetUp() override {
        RenderTargetTest::SetUp();
        targets = std::make_unique<PRISMO::FrameTargets>(device.get(), false, nullptr);
        renderer = std::make_unique<PRISMO::FramebufferRenderer>(worker.get(), library.get());
    }
    // Recorders made from `recorderServices` must be gone before this runs.
    void TearDown() override {
        renderer.reset();
        targets.reset();
        framebuffers.reset();
        RenderTargetTest::TearDown();
    }
    PRISMO::FrameRecorder::Services recorderServices() const {
        PRISMO::FrameRecorder::Services services;
        services.worker = worker.get();
        services.shaderLibrary = library.get();
        services.targets = targets.get();
        services.framebufferManager = framebuffers.get();
        services.renderer = renderer.get();
        return services;
    }
    RGBAImage readImage(PRISMO::RenderTarget* target) {
        return {target->width, target->height,
                readTexture(target->texture.get(), target->width, target->height, RGBA8)};
    }

    std::unique_ptr<PRISMO::FrameTargets> targets;
    // Its native pictures hold GPU buffers: released in TearDown, before the device.
    std::unique_ptr<PRISMO::EmulatedFramebufferManager> framebuffers =
        std::make_unique<PRISMO::EmulatedFramebufferManager>();
    std::unique_ptr<PRISMO::FramebufferRenderer> renderer;
    PRISMO::WorkloadConfiguration config;
};

// A recorder over those services, drawing at twice the console's resolution at 4:3.
class DrawingRecorderTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        recorder = std::make_unique<PRISMO::FrameRecorder>(recorderServices());
        config.resolutionScale = {2.0f, 2.0f};
        config.aspectRatioSource = config.aspectRatioTarget = 4.0f / 3.0f;
    }
    void TearDown() override {
        recorder.reset();
        RecorderTest::TearDown();
    }
    void draw(PRISMO::Workload& workload, int32_t viewFramebufferIndex = -1) {
        PRISMO::SubFrameRequest request;
        request.workloads = {&workload};
        request.configuration = &config;
        request.viewFramebufferIndex = viewFramebufferIndex;
        recorder->renderSubFrame(request);
    }

    std::unique_ptr<PRISMO::FrameRecorder> recorder;
};

}  // namespace prismo_test
