#pragma once
// Descriptor-set classes of the utility pipelines. Each lists its ranges in binding order and keeps the flat index of
// each range's first descriptor. Made with a device it also creates the set (null when creation failed); made with
// a null device it only describes the layout, immutable samplers included.
#include <cstdint>

#include "renderer/interface/render_builders.h"
#include "renderer/shaders/sampler_library.h"

namespace PRISMO {

// Size of the frame renderer's texture array.
constexpr uint32_t FramebufferRendererTextureCount = 8192;

struct BicubicScalingDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput, gOutput, gSampler;
    BicubicScalingDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device);
};

struct BoxFilterDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput, gOutput;
    explicit BoxFilterDescriptorSet(RenderDevice* device);
};

struct RaytracingComposeDescriptorSet : RenderDescriptorSetBase {
    uint32_t gSampler, gTexture1, gDiffuse, gDirectLight, gIndirectLight, gReflection, gRefraction, gTransparent;
    RaytracingComposeDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device);
};

struct FramebufferClearChangesDescriptorSet : RenderDescriptorSetBase {
    uint32_t gOutputCount;
    explicit FramebufferClearChangesDescriptorSet(RenderDevice* device);
};

struct FramebufferReadChangesDescriptorBufferSet : RenderDescriptorSetBase {
    uint32_t gNewInput, gCurInput, gOutputCount;
    explicit FramebufferReadChangesDescriptorBufferSet(RenderDevice* device);
};

struct FramebufferReadChangesDescriptorChangesSet : RenderDescriptorSetBase {
    uint32_t gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean;
    explicit FramebufferReadChangesDescriptorChangesSet(RenderDevice* device);
};

struct ReinterpretDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInputColor, gInputTLUT, gOutput;
    explicit ReinterpretDescriptorSet(RenderDevice* device);
};

struct FramebufferWriteDescriptorBufferSet : RenderDescriptorSetBase {
    uint32_t gOutput;
    explicit FramebufferWriteDescriptorBufferSet(RenderDevice* device);
};

struct FramebufferWriteDescriptorTextureSet : RenderDescriptorSetBase {
    uint32_t gInput;
    explicit FramebufferWriteDescriptorTextureSet(RenderDevice* device);
};

struct GaussianFilterDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput, gOutput, gSampler;
    GaussianFilterDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device);
};

struct RSPModifyDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcModifyPos, screenPos;
    explicit RSPModifyDescriptorSet(RenderDevice* device);
};

struct RSPProcessDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcPos, srcVel, srcTc, srcCol, srcNorm, srcViewProjIndices, srcWorldIndices, srcFogIndices,
        srcLightIndices, srcLightCounts, srcLookAtIndices;
    uint32_t rspViewportVector, rspFogVector, rspLightVector, rspLookAtVector, viewProjTransforms, worldTransforms;
    uint32_t dstPos, dstTc, dstCol;
    explicit RSPProcessDescriptorSet(RenderDevice* device);
};

struct RSPSmoothNormalDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcWorldPos, srcCol, srcFaceIndices, dstWorldNorm;
    explicit RSPSmoothNormalDescriptorSet(RenderDevice* device);
};

struct RSPWorldDescriptorSet : RenderDescriptorSetBase {
    uint32_t srcPos, srcVel, srcNorm, srcIndices, worldMats, invTWorldMats, prevWorldMats, dstPos, dstNorm, dstVel;
    explicit RSPWorldDescriptorSet(RenderDevice* device);
};

struct RSPVertexTestZDescriptorSet : RenderDescriptorSetBase {
    uint32_t screenPos, srcFaceIndices, dstFaceIndices;
    explicit RSPVertexTestZDescriptorSet(RenderDevice* device);
};

struct TextureCopyDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput;
    explicit TextureCopyDescriptorSet(RenderDevice* device);
};

struct RenderTargetCopyDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput;
    explicit RenderTargetCopyDescriptorSet(RenderDevice* device);
};

struct TextureDecodeDescriptorSet : RenderDescriptorSetBase {
    uint32_t TMEM, RGBA32;
    explicit TextureDecodeDescriptorSet(RenderDevice* device);
};

// Textures one batched decode set holds (the program's array sizes).
constexpr uint32_t TextureDecodeBatchSize = 256;

// Set 0 of the batched decode: each texture's parameters and its texture memory, by slot. The TMEM array is
// partially bound, so a batch writes only the slots it uses.
struct TextureDecodeBatchInputSet : RenderDescriptorSetBase {
    uint32_t gDecodes, TMEMs;
    explicit TextureDecodeBatchInputSet(RenderDevice* device);
};

// Set 1 of the batched decode: the RGBA32 outputs by slot, partially bound.
struct TextureDecodeBatchOutputSet : RenderDescriptorSetBase {
    uint32_t RGBA32s;
    explicit TextureDecodeBatchOutputSet(RenderDevice* device);
};

// A set must be created with the same border sampler as the layout of the pipeline it is bound with.
struct VideoInterfaceDescriptorSet : RenderDescriptorSetBase {
    uint32_t gInput, gSampler;
    VideoInterfaceDescriptorSet(const RenderSampler* sampler, RenderDevice* device);
};

struct FramebufferDrawChangesDescriptorSet : RenderDescriptorSetBase {
    uint32_t gColor, gDepth, gBoolean;
    explicit FramebufferDrawChangesDescriptorSet(RenderDevice* device);
};

struct PostProcessDescriptorSet : RenderDescriptorSetBase {
    uint32_t RtParams, gInput, gFlow, gLumaAvg, gSampler;
    PostProcessDescriptorSet(const SamplerLibrary& samplers, RenderDevice* device);
};

// Set 0 of every raster pipeline and of the debug view. Binding 26 (acceleration structure) exists only with ray
// tracing; without it its field stays 0 and the flat indices from binding 27 on are one lower.
struct FramebufferRendererDescriptorCommonSet : RenderDescriptorSetBase {
    uint32_t FrParams, instanceRDPParams, RDPTiles, GPUTiles, instanceRenderIndices, DynamicRenderParams;
    uint32_t gLinearSamplers, gNearestSamplers, RtParams;
    uint32_t accelerationStructure = 0;
    uint32_t byteAddressBuffers, structuredBuffers, readWriteFormattedBuffers, readWriteTextures, texture67;
    uint32_t gShadingPosition, gShadingNormal, gShadingSpecular, gDiffuse, gInstanceId, gDirectLightAccum,
        gIndirectLightAccum, gReflection, gRefraction, gTransparent, gFlow, gReactiveMask, gLockMask, gDepth,
        gFilteredDirectLight, gFilteredIndirectLight;
    FramebufferRendererDescriptorCommonSet(const SamplerLibrary& samplers, bool raytracing, RenderDevice* device);
};

struct FramebufferRendererDescriptorTextureSet : RenderDescriptorSetBase {
    uint32_t gTextures;
    uint32_t textureCount;
    FramebufferRendererDescriptorTextureSet(RenderDevice* device, uint32_t textureCount);
};

struct FramebufferRendererDescriptorFramebufferSet : RenderDescriptorSetBase {
    uint32_t FbParams, gTexture1, gBackgroundDepth;
    explicit FramebufferRendererDescriptorFramebufferSet(RenderDevice* device);
};

// The histogram pipelines' sets, which no class names.
struct HistogramDescriptorSets {
    static void average(RenderDescriptorSetBuilder& builder);
    static void clear(RenderDescriptorSetBuilder& builder);
    static void set(RenderDescriptorSetBuilder& builder);
    static void luminance(RenderDescriptorSetBuilder& builder);
};

}  // namespace PRISMO
