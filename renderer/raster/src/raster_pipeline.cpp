/*
 * Turns a shader key into fixed-function pipeline state. creationForKey decodes the key's bits
 * into a PipelineCreation, describePipeline expands that into a full graphics description, and
 * createPipeline hands the description to the device. The ubershader fills its PipelineCreation by
 * hand and joins at createPipeline, so both kinds of pipeline get the same vertex layout, formats
 * and blend rules. The input tables and the colour format are used by the dither-noise pipelines
 * too.
 */
#include "renderer/raster/raster_shader.h"

namespace PRISMO {

using namespace RasterKey;

// Each slot is a separate buffer holding one tightly packed element, so the stride is the
// element's size: 16 bytes for four floats, 8 for two. A format change below needs the matching
// stride here.
const RenderInputSlot RasterInputSlots[3] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

const RenderInputElement RasterInputElements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// The one place that picks the colour format, so specialised, ubershader and dither-noise
// pipelines stay usable with the same render target.
RenderFormat rasterColorFormat(bool usesHDR) {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

namespace {

struct BlenderCycle {
    uint32_t p, a, m, b;

    // The cycle takes the framebuffer colour with a weight that is not the constant zero.
    bool readsMemory() const { return (p == 1 && a != 3) || (m == 1 && b != 3); }
};

// Each selector is two bits wide. Cycle 0 has them at bits 30, 26, 22 and 18, cycle 1 two bits
// lower at 28, 24, 20 and 16. With omL = 0x00400000, cycle 0 gets m = 1 and p = a = b = 0, so
// readsMemory is true because b is not 3.
BlenderCycle blenderCycle(uint32_t omL, uint32_t cycle) {
    const uint32_t shift = cycle == 0 ? 0 : 2;
    return {(omL >> (30 - shift)) & 3u, (omL >> (26 - shift)) & 3u, (omL >> (22 - shift)) & 3u,
            (omL >> (18 - shift)) & 3u};
}

}  // namespace

// Says whether the key's blender needs the framebuffer colour, and so hardware blending. The last
// cycle is judged by readsMemory under force blend, and by p alone otherwise. For p = 1, a = 3, m
// = 0 that means no blending with force blend but blending without it. In two-cycle mode a first
// cycle that reads memory is enough by itself.
bool RasterShader::alphaBlendForKey(const ShaderDescription& desc) {
    const bool forceBlend = (desc.omL & kForceBlend) != 0;
    const BlenderCycle c0 = blenderCycle(desc.omL, 0), c1 = blenderCycle(desc.omL, 1);
    switch (cycleType(desc)) {
        case TwoCycle:
            if (forceBlend ? c1.readsMemory() : c1.p == 1) return true;
            return c0.readsMemory();
        case OneCycle:
            return forceBlend ? c0.readsMemory() : c0.p == 1;
        default:
            return false;
    }
}

// Fills in just the state that follows from the key. Device, layout, shaders and multisampling are
// left for the caller to set before createPipeline.
PipelineCreation RasterShader::creationForKey(const ShaderDescription& desc) {
    PipelineCreation c;
    c.noDepthClip = (desc.flags & kNoDepthClip) != 0;
    c.alphaAccumulate = (desc.omL & kAlphaAccumulate) != 0;
    c.usesHDR = (desc.flags & kHDRTarget) != 0;
    // Copy keys skip this block, so culling, depth and alpha blend keep the defaults of
    // PipelineCreation whatever their other bits say.
    if (cycleType(desc) != Copy) {
        c.culling = (desc.flags & kCullFront) != 0;
        // Z mode 3 turns the comparison off even when the compare bit is set. The update bit is
        // read separately, so such a key can still write depth.
        c.zCompare = (desc.omL & kZCompare) != 0 && ((desc.omL >> kZModeShift) & 3u) != 3u;
        c.zUpdate = (desc.omL & kZUpdate) != 0;
        c.alphaBlend = alphaBlendForKey(desc);
    }
    return c;
}

// The description borrows from its argument: specConstants points into the creation's vector, so
// the creation must outlive every use of the result.
RenderGraphicsPipelineDesc RasterShader::describePipeline(const PipelineCreation& creation) {
    RenderGraphicsPipelineDesc d;
    d.pipelineLayout = creation.pipelineLayout;
    d.vertexShader = creation.vertexShader;
    d.pixelShader = creation.pixelShader;
    d.inputSlots = RasterInputSlots;
    d.inputSlotsCount = 3;
    d.inputElements = RasterInputElements;
    d.inputElementsCount = 3;
    d.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    d.cullMode = creation.culling ? RenderCullMode::FRONT : RenderCullMode::NONE;
    d.depthClipEnabled = !creation.noDepthClip;
    // Depth writes happen only while the depth test is enabled, so a key that updates without
    // comparing still enables it and passes every fragment with ALWAYS.
    d.depthEnabled = creation.zCompare || creation.zUpdate;
    d.depthWriteEnabled = creation.zUpdate;
    d.depthFunction = creation.zCompare ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    d.depthTargetFormat = RenderFormat::D32_FLOAT;
    d.renderTargetCount = 1;
    d.renderTargetFormat[0] = rasterColorFormat(creation.usesHDR);
    // Start from plain copy; the two branches below change just the fields they need on top of it.
    for (RenderBlendDesc& blend : d.renderTargetBlend) blend = RenderBlendDesc::Copy();
    RenderBlendDesc& blend = d.renderTargetBlend[0];
    if (creation.alphaBlend) {
        // The pixel shader's second output carries the blend weight in its alpha.
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    // Independent of the branch above. With both set, the colour factors stay as chosen there and
    // only the destination alpha factor becomes one.
    if (creation.alphaAccumulate) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    d.logicOp = RenderLogicOperation::NOOP;
    d.logicOpEnabled = false;
    d.alphaToCoverageEnabled = false;
    d.multisampling = creation.multisampling;
    d.specConstants = creation.specConstants.empty() ? nullptr : creation.specConstants.data();
    d.specConstantsCount = static_cast<uint32_t>(creation.specConstants.size());
    return d;
}

std::unique_ptr<RenderPipeline> RasterShader::createPipeline(const PipelineCreation& creation) {
    return creation.device->createGraphicsPipeline(describePipeline(creation));
}

// Without support for sample locations the default description is returned and sampleCount is
// ignored. With support, a count below 2 is stored but no locations are enabled.
RenderMultisampling RasterShader::generateMultisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported) {
    RenderMultisampling m;
    if (!sampleLocationsSupported) return m;
    m.sampleCount = sampleCount;
    if (sampleCount < 2) return m;
    m.sampleLocationsEnabled = true;
    static const RenderMultisamplingLocation two[] = {{2, 2}, {6, 6}};
    static const RenderMultisamplingLocation four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static const RenderMultisamplingLocation eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    // Tables exist for 2, 4 and 8 samples. For another count the pattern is null and the loop
    // copies nothing.
    const RenderMultisamplingLocation* pattern = sampleCount == 2   ? two
                                                 : sampleCount == 4 ? four
                                                 : sampleCount == 8 ? eight
                                                                    : nullptr;
    for (uint32_t s = 0; pattern != nullptr && s < sampleCount; ++s) m.sampleLocations[s] = pattern[s];
    return m;
}

}  // namespace PRISMO
