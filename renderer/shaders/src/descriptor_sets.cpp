/*
 * Describes the resources that each shader program binds, one constructor per descriptor set. A
 * constructor opens its builder, adds the ranges in rising binding order, keeps the indices the
 * builder returns in its members, and hands over to a shared closing step. That step creates a
 * real set only when a device is given; without one the object serves as a description, for
 * example for a pipeline layout. The histogram functions instead fill a builder that the caller
 * owns and create no set.
 */
#include "renderer/shaders/descriptor_sets.h"

namespace PRISMO {

namespace {

// Closes the range list before create is called, so a range has to be added before this point.
// With a null device descriptorSet is left as it was and only the builder's description is usable.
// The boundless arguments matter for sets that end in a texture array whose size is chosen per
// set.
void finish(RenderDescriptorSetBase& set, RenderDevice* device, bool boundless = false, uint32_t boundlessSize = 0) {
    set.builder.end(boundless, boundlessSize);
    if (device != nullptr) {
        set.descriptorSet = set.builder.create(device);
    }
}

}  // namespace

BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    // The binding number must match the program's declaration, while the returned index is what
    // the CPU side uses to address the range. The sampler is passed as a raw pointer, so the
    // sampler library keeps ownership of it.
    gSampler = builder.addImmutableSampler(3, samplers.nearest.clampClamp.get());
    finish(*this, device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    finish(*this, device);
}

RaytracingComposeDescriptorSet::RaytracingComposeDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device) {
    builder.begin();
    // The sampler comes first here, at binding 0, and filters linearly, whereas the bicubic and
    // Gaussian sets place a nearest sampler at binding 3.
    gSampler = builder.addImmutableSampler(0, samplers.linear.clampClamp.get());
    gTexture1 = builder.addTexture(1);
    gDiffuse = builder.addTexture(2);
    gDirectLight = builder.addTexture(3);
    gIndirectLight = builder.addTexture(4);
    gReflection = builder.addTexture(5);
    gRefraction = builder.addTexture(6);
    gTransparent = builder.addTexture(7);
    finish(*this, device);
}

FramebufferClearChangesDescriptorSet::FramebufferClearChangesDescriptorSet(RenderDevice* device) {
    builder.begin();
    gOutputCount = builder.addReadWriteStructuredBuffer(0);
    finish(*this, device);
}

FramebufferReadChangesDescriptorBufferSet::FramebufferReadChangesDescriptorBufferSet(RenderDevice* device) {
    builder.begin();
    gNewInput = builder.addFormattedBuffer(1);
    gCurInput = builder.addFormattedBuffer(2);
    gOutputCount = builder.addReadWriteStructuredBuffer(3);
    finish(*this, device);
}

// Binding numbers count per set, so 0 to 2 here do not clash with 1 to 3 in
// FramebufferReadChangesDescriptorBufferSet. The buffers and the change textures can therefore be
// bound and replaced separately.
FramebufferReadChangesDescriptorChangesSet::FramebufferReadChangesDescriptorChangesSet(RenderDevice* device) {
    builder.begin();
    gOutputChangeColor = builder.addReadWriteTexture(0);
    gOutputChangeDepth = builder.addReadWriteTexture(1);
    gOutputChangeBoolean = builder.addReadWriteTexture(2);
    finish(*this, device);
}

ReinterpretDescriptorSet::ReinterpretDescriptorSet(RenderDevice* device) {
    builder.begin();
    gInputColor = builder.addTexture(1);
    gInputTLUT = builder.addTexture(2);
    gOutput = builder.addReadWriteTexture(3);
    finish(*this, device);
}

FramebufferWriteDescriptorBufferSet::FramebufferWriteDescriptorBufferSet(RenderDevice* device) {
    builder.begin();
    gOutput = builder.addReadWriteFormattedBuffer(1);
    finish(*this, device);
}

FramebufferWriteDescriptorTextureSet::FramebufferWriteDescriptorTextureSet(RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(0);
    finish(*this, device);
}

GaussianFilterDescriptorSet::GaussianFilterDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    gSampler = builder.addImmutableSampler(3, samplers.nearest.clampClamp.get());
    finish(*this, device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(RenderDevice* device) {
    builder.begin();
    srcModifyPos = builder.addFormattedBuffer(1);
    screenPos = builder.addReadWriteStructuredBuffer(2);
    finish(*this, device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(RenderDevice* device) {
    builder.begin();
    // The position in these three arrays decides the binding number, because one counter runs
    // through all of them. The eleven formatted buffers get 1 to 11, the six structured ones 12 to
    // 17 and the three outputs 18 to 20, so rspViewportVector is 12 and dstPos is 18. Inserting or
    // reordering an entry shifts the bindings after it and breaks the match with the program.
    uint32_t* formatted[] = {
        &srcPos,          &srcVel,        &srcTc,           &srcCol,         &srcNorm,         &srcViewProjIndices,
        &srcWorldIndices, &srcFogIndices, &srcLightIndices, &srcLightCounts, &srcLookAtIndices};
    uint32_t binding = 1;
    for (uint32_t* field : formatted) *field = builder.addFormattedBuffer(binding++);
    uint32_t* structured[] = {&rspViewportVector, &rspFogVector,       &rspLightVector,
                              &rspLookAtVector,   &viewProjTransforms, &worldTransforms};
    for (uint32_t* field : structured) *field = builder.addStructuredBuffer(binding++);
    uint32_t* outputs[] = {&dstPos, &dstTc, &dstCol};
    for (uint32_t* field : outputs) *field = builder.addReadWriteStructuredBuffer(binding++);
    finish(*this, device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(RenderDevice* device) {
    builder.begin();
    srcWorldPos = builder.addStructuredBuffer(1);
    srcCol = builder.addStructuredBuffer(2);
    srcFaceIndices = builder.addStructuredBuffer(3);
    dstWorldNorm = builder.addReadWriteStructuredBuffer(4);
    finish(*this, device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(RenderDevice* device) {
    builder.begin();
    // Bindings 1 to 4 are formatted buffers, 5 to 7 structured matrices and 8 to 10 writable
    // outputs. The kind of view has to agree with the program as well as the number, so a buffer
    // cannot change kind on this side alone.
    srcPos = builder.addFormattedBuffer(1);
    srcVel = builder.addFormattedBuffer(2);
    srcNorm = builder.addFormattedBuffer(3);
    srcIndices = builder.addFormattedBuffer(4);
    worldMats = builder.addStructuredBuffer(5);
    invTWorldMats = builder.addStructuredBuffer(6);
    prevWorldMats = builder.addStructuredBuffer(7);
    dstPos = builder.addReadWriteStructuredBuffer(8);
    dstNorm = builder.addReadWriteStructuredBuffer(9);
    dstVel = builder.addReadWriteStructuredBuffer(10);
    finish(*this, device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(RenderDevice* device) {
    builder.begin();
    screenPos = builder.addStructuredBuffer(1);
    srcFaceIndices = builder.addStructuredBuffer(2);
    dstFaceIndices = builder.addReadWriteStructuredBuffer(3);
    finish(*this, device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    finish(*this, device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    finish(*this, device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(RenderDevice* device) {
    builder.begin();
    TMEM = builder.addTexture(1);
    RGBA32 = builder.addReadWriteTexture(2);
    finish(*this, device);
}

TextureDecodeBatchInputSet::TextureDecodeBatchInputSet(RenderDevice* device) {
    builder.begin();
    gDecodes = builder.addStructuredBuffer(0);
    // The array is added last because in Vulkan only the last binding of a set may vary in size.
    // The batch size is both the declared limit and the size passed to finish, so the set has room
    // for a full batch.
    TMEMs = builder.addTexture(1, TextureDecodeBatchSize);
    finish(*this, device, true, TextureDecodeBatchSize);
}

// The output array has a set of its own: as a boundless range it must also be the last of its set,
// which it could not be next to TMEMs. Texture n of the batch uses element n in its array.
TextureDecodeBatchOutputSet::TextureDecodeBatchOutputSet(RenderDevice* device) {
    builder.begin();
    RGBA32s = builder.addReadWriteTexture(0, TextureDecodeBatchSize);
    finish(*this, device, true, TextureDecodeBatchSize);
}

// The caller picks the sampler, unlike the sets that take the whole library, so the same layout
// can be built with different filtering.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const RenderSampler* sampler, RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gSampler = builder.addImmutableSampler(2, sampler);
    finish(*this, device);
}

FramebufferDrawChangesDescriptorSet::FramebufferDrawChangesDescriptorSet(RenderDevice* device) {
    builder.begin();
    gColor = builder.addTexture(1);
    gDepth = builder.addTexture(2);
    gBoolean = builder.addTexture(3);
    finish(*this, device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device) {
    builder.begin();
    RtParams = builder.addConstantBuffer(0);
    gInput = builder.addTexture(1);
    gFlow = builder.addTexture(2);
    gLumaAvg = builder.addTexture(3);
    gSampler = builder.addImmutableSampler(4, samplers.linear.clampClamp.get());
    finish(*this, device);
}

// The ranges cover bindings 1 to 67. For long runs of one kind only the index of the first range
// is kept, so a run must stay in order and without gaps for the others to be counted from it.
FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const SamplerLibrary& samplers,
                                                                               bool raytracing, RenderDevice* device) {
    builder.begin();
    FrParams = builder.addConstantBuffer(1);
    instanceRDPParams = builder.addStructuredBuffer(2);
    RDPTiles = builder.addStructuredBuffer(3);
    GPUTiles = builder.addStructuredBuffer(4);
    instanceRenderIndices = builder.addStructuredBuffer(5);
    DynamicRenderParams = builder.addStructuredBuffer(6);
    // One range per immutable sampler, bindings 7-15 linear and 16-24 nearest, in member order.
    for (uint32_t i = 0; i < 9; i++) {
        // The offset i is also the index into SamplerSet::at, so the table order there decides
        // which address modes a binding gets: i = 0 is wrapWrap at 7 and 16, i = 8 is clampClamp
        // at 15 and 24. The tenth sampler, borderBorder, is not bound.
        const uint32_t index = builder.addImmutableSampler(7 + i, samplers.linear.at(i));
        if (i == 0) gLinearSamplers = index;
    }
    for (uint32_t i = 0; i < 9; i++) {
        const uint32_t index = builder.addImmutableSampler(16 + i, samplers.nearest.at(i));
        if (i == 0) gNearestSamplers = index;
    }
    RtParams = builder.addConstantBuffer(25);
    // Without ray tracing binding 26 is left out and accelerationStructure is not assigned. The
    // number of ranges before the later ones then differs, so their indices must be taken from the
    // members and not worked out from binding numbers.
    if (raytracing) accelerationStructure = builder.addAccelerationStructure(26);
    for (uint32_t binding = 27; binding <= 35; binding++) {
        const uint32_t index = builder.addByteAddressBuffer(binding);
        // Keeps the start of the run only: binding 29, for example, is two ranges after
        // byteAddressBuffers. The next two loops work the same way.
        if (binding == 27) byteAddressBuffers = index;
    }
    for (uint32_t binding = 36; binding <= 40; binding++) {
        const uint32_t index = builder.addStructuredBuffer(binding);
        if (binding == 36) structuredBuffers = index;
    }
    for (uint32_t binding = 41; binding <= 44; binding++) {
        const uint32_t index = builder.addReadWriteFormattedBuffer(binding);
        if (binding == 41) readWriteFormattedBuffers = index;
    }
    // Indexed directly by binding number, hence 67 entries for a highest binding of 66. Entries
    // left null (45, 59 and 61 to 64) belong to textures without a member of their own.
    uint32_t* named[67] = {};
    named[46] = &gShadingPosition;
    named[47] = &gShadingNormal;
    named[48] = &gShadingSpecular;
    named[49] = &gDiffuse;
    named[50] = &gInstanceId;
    named[51] = &gDirectLightAccum;
    named[52] = &gIndirectLightAccum;
    named[53] = &gReflection;
    named[54] = &gRefraction;
    named[55] = &gTransparent;
    named[56] = &gFlow;
    named[57] = &gReactiveMask;
    named[58] = &gLockMask;
    named[60] = &gDepth;
    named[65] = &gFilteredDirectLight;
    named[66] = &gFilteredIndirectLight;
    for (uint32_t binding = 45; binding <= 66; binding++) {
        const uint32_t index = builder.addReadWriteTexture(binding);
        if (binding == 45) readWriteTextures = index;
        // Each binding of the run is added whether or not it has a name, so the run has no gaps.
        // Binding 46 ends up both in gShadingPosition and one range after readWriteTextures, while
        // 59 can only be reached by counting.
        if (named[binding] != nullptr) *named[binding] = index;
    }
    texture67 = builder.addTexture(67);
    finish(*this, device);
}

FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(RenderDevice* device,
                                                                                 uint32_t textureCount)
    : textureCount(textureCount) {
    builder.begin();
    // The layout always declares the same upper limit, and textureCount sets only the size of this
    // particular set. Sets of different sizes therefore fit the same pipeline layout, as long as
    // textureCount does not exceed the limit.
    gTextures = builder.addTexture(0, FramebufferRendererTextureCount);
    finish(*this, device, true, textureCount);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(RenderDevice* device) {
    builder.begin();
    FbParams = builder.addConstantBuffer(0);
    gTexture1 = builder.addTexture(1);
    gBackgroundDepth = builder.addTexture(2);
    finish(*this, device);
}

// The returned indices are dropped, so a caller has to rely on the order of adding: the buffer
// first, then the texture. The builder belongs to the caller and is closed on return, ready to be
// used for a layout or a set.
void HistogramDescriptorSets::average(RenderDescriptorSetBuilder& builder) {
    builder.begin();
    builder.addByteAddressBuffer(1);
    builder.addReadWriteTexture(2);
    builder.end();
}

void HistogramDescriptorSets::clear(RenderDescriptorSetBuilder& builder) {
    builder.begin();
    builder.addReadWriteByteAddressBuffer(0);
    builder.end();
}

void HistogramDescriptorSets::set(RenderDescriptorSetBuilder& builder) {
    builder.begin();
    builder.addReadWriteTexture(1);
    builder.end();
}

// The buffer is writable here and read-only in average, and the order of texture and buffer is
// reversed, so the two descriptions cannot stand in for each other.
void HistogramDescriptorSets::luminance(RenderDescriptorSetBuilder& builder) {
    builder.begin();
    builder.addTexture(1);
    builder.addReadWriteByteAddressBuffer(2);
    builder.end();
}

}  // namespace PRISMO
