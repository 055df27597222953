#pragma once
// What a change of the sample count asks of the frame pipeline: a new sample pattern, the render targets and GPU
// framebuffers rebuilt with it, and the framebuffer renderer told. Tests record the calls.
#include <cstdint>

namespace PRISMO {

class MultisamplingSeam {
public:
    virtual ~MultisamplingSeam() = default;
    // Builds the pattern for the sample count and device capability; later calls use it.
    virtual void generatePattern(uint32_t sampleCount, bool sampleLocationsSupported) = 0;
    virtual void destroyAllFramebuffers() = 0;
    virtual void destroyAllTargets() = 0;
    virtual void setTargetMultisampling() = 0;
    // The dummy depth target is created again with the new sample count on its next use.
    virtual void releaseDummyDepthTarget() = 0;
    virtual void updateRendererMultisampling() = 0;
};

}  // namespace PRISMO
