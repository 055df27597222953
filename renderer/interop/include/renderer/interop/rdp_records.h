#pragma once
// Display-processor records of one draw call, appended to a workload's draw data and read by the raster shaders.
#include <cstdint>

#include "renderer/interop/rsp_records.h"

namespace interop {

// The colours and constants of one draw call, in the order the raster shaders read them.
struct RDPParams {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6];
};

// The raster-shader key of a draw call: combiner low and high words, other-mode low and high words, flags.
struct RenderParams {
    uint32_t ccL;
    uint32_t ccH;
    uint32_t omL;
    uint32_t omH;
    uint32_t flags;
};

// Where a draw call's records sit: its game call's index (into the parameter records), its first face index and
// its sampled tiles (a range of RDPTiles and GPUTiles), and the debugger's highlight colour (0 for none).
struct RenderIndices {
    uint32_t instanceIndex;
    uint32_t faceIndicesStart;
    uint32_t rdpTileIndex;
    uint32_t rdpTileCount;
    uint32_t highlightColor;
};

// The push constants of every raster draw: the draw call's index into the RenderIndices, the half-pixel offset of its
// viewport and the offset of its interpolated position grid.
struct RasterParams {
    uint32_t renderIndex;
    float2 halfPixelOffset;
    float interpGridOffsetX;
    float interpGridOffsetY;
};

// The raster shaders' per-frame constants.
struct FrameParams {
    uint32_t frameCount;
    uint32_t viewUbershaders;
    float ditherNoiseStrength;
};

// The raster shaders' per-framebuffer constants.
struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment;
};

// One sampled tile as the raster shaders read it.
struct RDPTile {
    uint32_t fmt;
    uint32_t siz;
    uint32_t stride;
    uint32_t address;
    uint32_t palette;
    uint32_t masks;
    uint32_t maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    uint32_t cms;
    uint32_t cmt;
    uint32_t nativeSampler;
};

// Where the GPU finds the texture of one sampled tile; filled by the framebuffer renderer.
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint32_t texelShift[2];
    uint32_t texelMask[2];
    uint32_t textureIndex;
    float3 textureDimensions;
    uint32_t flags;
};

// Per-call material values of the enhanced renderer; word 26 says which fields a material overrides.
struct ExtraParams {
    float rspLightDiffuseMix;
    float reserved;
    float ignoreNormalFactor;
    float uvDetailScale;
    float reflectionFactor;
    float reflectionFresnelFactor;
    float roughnessFactor;
    float refractionFactor;
    float shadowCatcherFactor;
    float3 specularColor;
    float specularExponent;
    float solidAlphaMultiplier;
    float shadowAlphaMultiplier;
    float depthOrderBias;
    float depthDecalBias;
    float shadowRayBias;
    float3 selfLight;
    uint32_t lightGroupMaskBits;
    float4 diffuseColorMix;
    uint32_t enabledAttributes;
};

// The renderer's enhanced point light.
struct PointLight {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius;
    float pointRadius;
    float spotFalloffCosine;
    float spotMaxCosine;
    float3 specularColor;
    float shadowOffset;
    float attenuationExponent;
    float flickerIntensity;
    uint32_t groupBits;
};

static_assert(sizeof(RDPParams) == 128);
static_assert(sizeof(RenderParams) == 20);
static_assert(sizeof(RenderIndices) == 20);
static_assert(sizeof(RasterParams) == 20);
static_assert(sizeof(FrameParams) == 12);
static_assert(sizeof(FramebufferParams) == 20);
static_assert(sizeof(RDPTile) == 64);
static_assert(sizeof(GPUTile) == 52);
static_assert(sizeof(ExtraParams) == 27 * 4);
static_assert(sizeof(PointLight) == 80);

}  // namespace interop
