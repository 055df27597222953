// The frame pipeline's records the pixel stage reads, as 32-bit words: their host layouts pack float3 members,
// which std430 blocks cannot express. Word offsets follow the interop records.
#include "raster_push.glsl"

layout(set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrParams;

layout(std430, set = 0, binding = 2) readonly buffer InstanceRDPParams { uint words[]; } instanceRDPParams;
layout(std430, set = 0, binding = 3) readonly buffer RDPTileRecords { uint words[]; } RDPTiles;
layout(std430, set = 0, binding = 4) readonly buffer GPUTileRecords { uint words[]; } GPUTiles;
layout(std430, set = 0, binding = 5) readonly buffer InstanceRenderIndices { uint words[]; } instanceRenderIndices;
layout(std430, set = 0, binding = 6) readonly buffer DynamicRenderParamsRecords { uint words[]; } DynamicRenderParams;

// The common set's immutable samplers: linear at bindings 7-15, nearest at 16-24, each group by address mode on
// U then V in the order wrap, mirror, clamp (the tile's native sampler number minus one).
layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;
layout(set = 1, binding = 0) uniform texture2D gTextures[8192];

#include "raster_framebuffer.glsl"

const uint RDP_TILE_WORDS = 16u, GPU_TILE_WORDS = 13u;
// Word offsets inside RDPTile and GPUTile.
const uint TILE_MASKS = 5u, TILE_SHIFTS = 7u, TILE_ULS = 9u, TILE_LRS = 11u, TILE_CMS = 13u;
const uint GPU_UL_SCALE = 0u, GPU_FLAGS = 12u;
const uint GPU_TC_SCALE = 2u, GPU_TEXEL_SHIFT = 4u, GPU_TEXEL_MASK = 6u, GPU_TEXTURE_INDEX = 8u,
           GPU_TEXTURE_DIMENSIONS = 9u;
const uint RDP_PARAMS_WORDS = 32u, RENDER_INDICES_WORDS = 5u, RENDER_PARAMS_WORDS = 5u;
// Word offsets inside RDPParams.
const uint RDP_PRIM_COLOR = 0u, RDP_PRIM_LOD = 4u, RDP_PRIM_DEPTH = 6u, RDP_ENV_COLOR = 8u, RDP_FOG_COLOR = 12u,
           RDP_BLEND_COLOR = 16u, RDP_KEY_CENTER = 20u, RDP_KEY_SCALE = 23u, RDP_CONVERT_K = 26u;

// The draw's render index as the vertex stage passed it on: the push block's index plus the draw's first instance.
layout(location = 3) flat in uint vRenderIndex;

// The draw call's game-call index, which selects its RDPParams and RenderParams records.
uint instanceIndex() { return instanceRenderIndices.words[vRenderIndex * RENDER_INDICES_WORDS]; }
uint firstTileIndex() { return instanceRenderIndices.words[vRenderIndex * RENDER_INDICES_WORDS + 2u]; }
uint tileCount() { return instanceRenderIndices.words[vRenderIndex * RENDER_INDICES_WORDS + 3u]; }
// The developer debugger's tint of the call, red in the top byte and alpha in the bottom; 0 for none.
uint debugColor() { return instanceRenderIndices.words[vRenderIndex * RENDER_INDICES_WORDS + 4u]; }

#if !defined(SPEC_CONSTANTS) && !defined(LITERAL_KEY)
// First word of the draw call's key in DynamicRenderParams.
#define keyWord (instanceIndex() * RENDER_PARAMS_WORDS)
#endif

float rdpFloat(uint base, uint word) { return uintBitsToFloat(instanceRDPParams.words[base + word]); }

vec4 rdpVec4(uint base, uint word) {
    return vec4(rdpFloat(base, word), rdpFloat(base, word + 1u), rdpFloat(base, word + 2u), rdpFloat(base, word + 3u));
}

vec3 rdpVec3(uint base, uint word) {
    return vec3(rdpFloat(base, word), rdpFloat(base, word + 1u), rdpFloat(base, word + 2u));
}

int rdpInt(uint base, uint word) { return int(instanceRDPParams.words[base + word]); }
