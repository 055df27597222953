/*
 * Lays out the parameter bytes that the CPU side fills in and the GPU programs read. The types are
 * plain data without methods, built from 32-bit scalars and small vector and matrix types. Member
 * order and size are the whole contract between the two sides. The assertions at the end stop the
 * build when a size or one of the checked offsets moves.
 */
#pragma once
// Push-constant blocks and constant buffers of the shader library's programs, byte for byte as the programs declare
// them (checked against the SPIR-V by reflection in the tests). Vectors of two are arrays of two.
#include <cstddef>
#include <cstdint>

#include "renderer/interop/rsp_records.h"

namespace interop {

struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};

struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    // 0 without a palette, else the palette type + 1 (0x8001 RGBA16 entries, 0xC001 IA16 entries).
    uint32_t tlutFormat;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    // Starts at byte 40: resolution takes 8 bytes and the eight scalars after it take 32. A scalar
    // added anywhere before it would move it and fail the offset check below.
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};

// The palette type is stored as it is here, while FbReinterpretCB stores it plus one: 0x8000 in
// this block corresponds to 0x8001 there. Only the value 0 means the same in both fields.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address;
    uint32_t stride;
    // Palette type: 0 none, 0x8000 RGBA16, 0xC000 IA16.
    uint32_t tlut;
    uint32_t palette;
};

// The batched decode's push block: the set slot of the dispatch's first texture (workgroup z adds to it).
struct TextureDecodeBatchCB {
    uint32_t first;
};

struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};

struct FbChangesDrawCommonCB {
    uint32_t Resolution[2];
};

struct RenderTargetCopyCB {
    uint32_t usesHDR;
};

struct RSPProcessCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

// Has the same four members as RSPProcessCB but is a type of its own, so one block can change
// without touching the other.
struct RSPWorldCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPSmoothNormalCB {
    uint32_t indexStart;
    uint32_t indexCount;
};

struct RSPModifyCB {
    uint32_t modifyCount;
};

struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint32_t vertexIndex;
    uint32_t srcIndexStart;
    uint32_t dstIndexStart;
    uint32_t indexCount;
};

struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma;
};

struct LuminanceHistogramCB {
    uint32_t inputWidth;
    uint32_t inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};

struct HistogramAverageCB {
    uint32_t pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};

struct HistogramSetCB {
    float luminanceValue;
};

struct BicubicCB {
    uint32_t InputResolution[2];
    uint32_t OutputResolution[2];
};

// The pairs are signed here, unlike the unsigned sizes in BicubicCB, so a negative value stays
// negative in the arithmetic.
struct BoxFilterCB {
    int32_t Resolution[2];
    int32_t ResolutionScale[2];
    int32_t Misalignment[2];
};

struct TextureCB {
    uint32_t TextureSize[2];
    float2 TexelSize;
};

// Constant buffer `RtParams` of the ray-traced frame (post-processing and the debug view).
struct RaytracingParams {
    float4x4 view;
    float4x4 viewI;
    float4x4 projection;
    float4x4 projectionI;
    float4x4 viewProj;
    float4x4 prevViewProj;
    float4 cameraU;
    float4 cameraV;
    float4 cameraW;
    float4 viewport;
    float4 resolution;
    float4 ambientBaseColor;
    float4 ambientNoGIColor;
    float4 eyeLightDiffuseColor;
    float4 eyeLightSpecularColor;
    // Six matrices of 64 bytes and nine float4 of 16 bytes come first, 384 + 144, which puts this
    // pair at byte 528. From fovRadians at 536 on there are only 4-byte scalars, so each later
    // offset grows by four.
    float2 pixelJitter;
    float fovRadians;
    float nearDist;
    float farDist;
    float giDiffuseStrength;
    float giBackgroundStrength;
    float motionBlurStrength;
    float tonemapExposure;
    float tonemapWhite;
    float tonemapBlack;
    uint32_t diSamples;
    uint32_t giSamples;
    uint32_t diReproject;
    uint32_t giReproject;
    uint32_t binaryLockMask;
    uint32_t maxLights;
    uint32_t motionBlurSamples;
    uint32_t lightsCount;
    uint32_t interleavedRastersCount;
    int32_t visualizationMode;
};

// A size check does not notice two members of equal size trading places, so the order inside each
// block has to be compared with the program by hand.
static_assert(sizeof(FbCommonCB) == 36);
static_assert(sizeof(FbReinterpretCB) == 52);
static_assert(offsetof(FbReinterpretCB, ditherOffset) == 40);
static_assert(sizeof(TextureDecodeCB) == 32);
static_assert(sizeof(TextureDecodeBatchCB) == 4);
static_assert(sizeof(TextureCopyCB) == 16);
static_assert(sizeof(FbChangesDrawCommonCB) == 8);
static_assert(sizeof(RenderTargetCopyCB) == 4);
static_assert(sizeof(RSPProcessCB) == 16);
static_assert(sizeof(RSPWorldCB) == 16);
static_assert(sizeof(RSPSmoothNormalCB) == 8);
static_assert(sizeof(RSPModifyCB) == 4);
static_assert(sizeof(RSPVertexTestZCB) == 24);
static_assert(sizeof(VideoInterfaceCB) == 20);
static_assert(sizeof(LuminanceHistogramCB) == 16);
static_assert(sizeof(HistogramAverageCB) == 20);
static_assert(sizeof(HistogramSetCB) == 4);
static_assert(sizeof(BicubicCB) == 16);
static_assert(sizeof(BoxFilterCB) == 24);
static_assert(sizeof(TextureCB) == 16);
static_assert(offsetof(RaytracingParams, cameraU) == 384);
static_assert(offsetof(RaytracingParams, pixelJitter) == 528);
static_assert(offsetof(RaytracingParams, fovRadians) == 536);
static_assert(offsetof(RaytracingParams, diSamples) == 572);
static_assert(offsetof(RaytracingParams, visualizationMode) == 608);
// 612 is not a multiple of 16. A member with 16-byte alignment would pad the struct to 624 and
// fail here.
static_assert(sizeof(RaytracingParams) == 612);

}  // namespace interop
