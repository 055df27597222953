#pragma once
// The renderer's twenty samplers: a linear and a nearest set, each every combination of wrap, mirror and clamp on
// the two axes plus a border sampler.
#include <memory>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

struct SamplerSet {
    std::unique_ptr<RenderSampler> wrapWrap;
    std::unique_ptr<RenderSampler> wrapMirror;
    std::unique_ptr<RenderSampler> wrapClamp;
    std::unique_ptr<RenderSampler> mirrorWrap;
    std::unique_ptr<RenderSampler> mirrorMirror;
    std::unique_ptr<RenderSampler> mirrorClamp;
    std::unique_ptr<RenderSampler> clampWrap;
    std::unique_ptr<RenderSampler> clampMirror;
    std::unique_ptr<RenderSampler> clampClamp;
    std::unique_ptr<RenderSampler> borderBorder;

    // Releases the samplers last member first.
    ~SamplerSet();
    // Members in order; the first nine are the raster pipelines' immutable samplers.
    const RenderSampler* at(uint32_t index) const;
    void swap(SamplerSet& other);
};

struct SamplerLibrary {
    SamplerSet linear;
    SamplerSet nearest;
};

// The description every sampler of a set is made from, for one pair of address modes.
RenderSamplerDesc samplerSetDesc(RenderFilter filter, bool anisotropy, RenderTextureAddressMode u,
                                 RenderTextureAddressMode v);
// Creates the ten samplers; false (naming the sampler on standard error) when one could not be made, leaving the
// set as it was.
bool fillSamplerSet(RenderDevice* device, SamplerSet& set, RenderFilter filter, bool anisotropy);

}  // namespace PRISMO
