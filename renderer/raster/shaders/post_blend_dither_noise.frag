#version 450
#extension GL_GOOGLE_include_directive : require
// Post-blend dither noise, drawn over a raster draw whose key asks for noise dithering (rules in
// raster_design.md). The pipeline adds (NOISE_ADD) or subtracts (NOISE_SUB, NOISE_SUB_NEGATIVE) this output.

layout(set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrParams;

// The general vertex shader's outputs, read only so the stage interfaces match.
layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vSmoothColor;
layout(location = 2) flat in vec4 vFlatColor;
layout(location = 3) flat in uint vRenderIndex;

layout(location = 0) out vec4 pixelColor;

#if defined(NOISE_ADD)
const uint NOISE_SALT = 0u;
#elif defined(NOISE_SUB)
const uint NOISE_SALT = 1u;
#else
const uint NOISE_SALT = 2u;
#endif

#include "raster_noise.glsl"
#include "raster_push.glsl"

void main() {
    if (abs(vUV.x) > 3.0e38 || abs(vSmoothColor.x) > 3.0e38 || abs(vFlatColor.x) > 3.0e38 ||
        vRenderIndex == 0xFFFFFFFFu) {
        discard;
    }
    // The same game-grid pixel the raster pass hashes when an interpolated draw moved.
    precise vec2 gridPixel = floor(gl_FragCoord.xy - vec2(rasterParams.interpGridOffsetX, rasterParams.interpGridOffsetY));
    uint h = pixelNoise(uvec2(ivec2(gridPixel)), FrParams.frameCount * 4u + NOISE_SALT);
    precise vec3 steps = vec3(uvec3(h & 7u, (h >> 3) & 7u, (h >> 6) & 7u));
    precise vec3 noise = steps * (max(FrParams.ditherNoiseStrength, 0.0) / 255.0);
    pixelColor = vec4(noise, 0.0);
}
