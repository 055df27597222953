/*
 * Creates and manages a set of ten samplers that share one filter and differ in their address
 * modes. A single table ties each member to its name and its two modes, and creation, lookup,
 * swapping and release all walk that table. A set is filled completely or left unchanged.
 */
#include "renderer/shaders/sampler_library.h"

#include <cfloat>
#include <cstdio>

#include "base/platform/log.h"

namespace PRISMO {

namespace {

using Mode = RenderTextureAddressMode;
struct SamplerSlot {
    std::unique_ptr<RenderSampler> SamplerSet::*member;
    const char* name;
    Mode u;
    Mode v;
};
// The row number is the index that SamplerSet::at takes, and the descriptor sets bind samplers by
// it, so reordering rows changes what shaders sample with. A new row also needs the literal 9 and
// 10 in the functions below changed.
constexpr SamplerSlot Slots[] = {
    {&SamplerSet::wrapWrap, "wrapWrap", Mode::WRAP, Mode::WRAP},
    {&SamplerSet::wrapMirror, "wrapMirror", Mode::WRAP, Mode::MIRROR},
    {&SamplerSet::wrapClamp, "wrapClamp", Mode::WRAP, Mode::CLAMP},
    {&SamplerSet::mirrorWrap, "mirrorWrap", Mode::MIRROR, Mode::WRAP},
    {&SamplerSet::mirrorMirror, "mirrorMirror", Mode::MIRROR, Mode::MIRROR},
    {&SamplerSet::mirrorClamp, "mirrorClamp", Mode::MIRROR, Mode::CLAMP},
    {&SamplerSet::clampWrap, "clampWrap", Mode::CLAMP, Mode::WRAP},
    {&SamplerSet::clampMirror, "clampMirror", Mode::CLAMP, Mode::MIRROR},
    {&SamplerSet::clampClamp, "clampClamp", Mode::CLAMP, Mode::CLAMP},
    {&SamplerSet::borderBorder, "borderBorder", Mode::BORDER, Mode::BORDER},
};

}  // namespace

SamplerSet::~SamplerSet() {
    for (int i = 9; i >= 0; i--) (this->*Slots[i].member).reset();
}

// Returns a borrowed pointer. It is null for an index of 10 or more and for a set that has not
// been filled.
const RenderSampler* SamplerSet::at(uint32_t index) const {
    return index < 10 ? (this->*Slots[index].member).get() : nullptr;
}

// Only ownership changes hands. The sampler objects stay where they are, so raw pointers taken
// earlier still point to the same samplers.
void SamplerSet::swap(SamplerSet& other) {
    for (const SamplerSlot& slot : Slots) std::swap(this->*slot.member, other.*slot.member);
}

RenderSamplerDesc samplerSetDesc(RenderFilter filter, bool anisotropy, RenderTextureAddressMode u,
                                 RenderTextureAddressMode v) {
    RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.addressU = u;
    desc.addressV = v;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    // Shifts the choice towards the more detailed mip level: a computed level of 2.0 is sampled at
    // 1.75.
    desc.mipLODBias = -0.25f;
    // Takes effect only when anisotropyEnabled is true.
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropy;
    desc.comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    desc.comparisonEnabled = false;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    desc.maxLOD = FLT_MAX;
    desc.shaderVisibility = RenderShaderVisibility::ALL;
    return desc;
}

bool fillSamplerSet(RenderDevice* device, SamplerSet& set, RenderFilter filter, bool anisotropy) {
    // The samplers are held here until all ten exist. If the fourth fails, the first three are
    // released on return and the caller's set keeps its previous samplers.
    std::unique_ptr<RenderSampler> made[10];
    for (int i = 0; i < 10; i++) {
        made[i] = device->createSampler(samplerSetDesc(filter, anisotropy, Slots[i].u, Slots[i].v));
        if (made[i] == nullptr) {
            platform::log::print(platform::log::Area::Untagged,
                                 "Shader library: the %s sampler %s could not be created.",
                                 filter == RenderFilter::LINEAR ? "linear" : "nearest", Slots[i].name);
            return false;
        }
    }
    for (int i = 0; i < 10; i++) set.*Slots[i].member = std::move(made[i]);
    return true;
}

}  // namespace PRISMO
