#pragma once
// The render targets and GPU framebuffers of one recording side (the interpreter's full sync or the workload
// thread), with the depth target pairs without a depth image draw against, rebuilt when the sample count changes.
#include <functional>
#include <memory>

#include "renderer/display_lists/multisampling_seam.h"
#include "renderer/frame_pipeline/render_target_manager.h"

namespace PRISMO {

class FrameTargets : public MultisamplingSeam {
public:
    // `rendererUpdate` tells the framebuffer renderer of a new pattern; it may be empty.
    FrameTargets(RenderDevice* device, bool usesHDR, std::function<void(const RenderMultisampling&)> rendererUpdate);

    void generatePattern(uint32_t sampleCount, bool sampleLocationsSupported) override;
    void destroyAllFramebuffers() override { framebufferManager.destroyAll(); }
    void destroyAllTargets() override { targetManager.destroyAll(); }
    void setTargetMultisampling() override { targetManager.setMultisampling(pattern); }
    void releaseDummyDepthTarget() override { dummyDepthTarget.reset(); }
    void updateRendererMultisampling() override;

    // The depth target of pairs without one, made on first use with the current pattern and grown to the size.
    RenderTarget* useDummyDepthTarget(RenderWorker* worker, uint32_t width, uint32_t height, bool& resized);

    const RenderMultisampling& multisampling() const { return pattern; }
    RenderTargetManager targetManager;
    RenderFramebufferManager framebufferManager;

private:
    RenderMultisampling pattern;
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    std::function<void(const RenderMultisampling&)> rendererUpdate;
};

}  // namespace PRISMO
