/*
 * Holds the target managers, the multisampling pattern and a dummy depth target made on first use;
 * a pattern made by generatePattern reaches the renderer only through a later
 * updateRendererMultisampling.
 */
#include "renderer/frame_pipeline/frame_targets.h"

#include "renderer/raster/raster_shader.h"

namespace PRISMO {

FrameTargets::FrameTargets(RenderDevice* device, bool usesHDR,
                           std::function<void(const RenderMultisampling&)> rendererUpdate)
    : framebufferManager(device), rendererUpdate(std::move(rendererUpdate)) {
    targetManager.setUsesHDR(usesHDR);
}

void FrameTargets::generatePattern(uint32_t sampleCount, bool sampleLocationsSupported) {
    pattern = RasterShader::generateMultisamplingPattern(sampleCount, sampleLocationsSupported);
}

void FrameTargets::updateRendererMultisampling() {
    if (rendererUpdate) rendererUpdate(pattern);
}

RenderTarget* FrameTargets::useDummyDepthTarget(RenderWorker* worker, uint32_t width, uint32_t height, bool& resized) {
    resized = false;
    if (!dummyDepthTarget) {
        dummyDepthTarget = std::make_unique<RenderTarget>(0, FramebufferType::Depth, pattern, targetManager.usesHDR);
        dummyDepthTarget->setupDepth(worker, width, height);
        resized = true;
    }
    // The resize stands first in the condition so that it also runs right after creation; resized
    // ends up true if the target was created or resize reports a change.
    resized = dummyDepthTarget->resize(worker, width, height) || resized;
    return dummyDepthTarget.get();
}

}  // namespace PRISMO
