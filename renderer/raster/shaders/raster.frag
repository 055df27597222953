#version 450
#extension GL_GOOGLE_include_directive : require
// Raster pixel stage: the colour combiner and blender in integer arithmetic on 8-bit channels (rules in
// raster_design.md). Output 0 is the colour, the alpha of output 1 the weight of the source in dual-source blending.
#include "raster_params.glsl"

layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vSmoothColor;
#ifndef SMOOTH_ONLY
layout(location = 2) flat in vec4 vFlatColor;
#endif

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelWeight;

const uint C_COMBINED = 0u, C_SHADE = 4u, C_ONE = 19u, C_ZERO = 20u, C_COMBINED_ALPHA = 8u, C_SHADE_ALPHA = 12u;
const uint A_COMBINED = 0u, A_SHADE = 4u, A_ONE = 8u, A_ZERO = 9u;

// Colour inputs by slot (0 a, 1 b, 2 c, 3 d), decoded from the raw field.
uint decodeColor(uint slot, uint raw) {
    if (raw <= 5u) return raw;
    if (slot == 0u) return raw == 6u ? C_ONE : (raw == 7u ? 16u : C_ZERO);
    if (slot == 1u) return raw == 6u ? 6u : (raw == 7u ? 17u : C_ZERO);
    if (slot == 2u) return raw <= 14u ? raw + 1u : (raw == 15u ? 18u : C_ZERO);
    return raw == 6u ? C_ONE : C_ZERO;
}

uint decodeAlpha(uint slot, uint raw) {
    if (slot == 2u) return raw == 0u ? 6u : (raw <= 5u ? raw : (raw == 6u ? 7u : A_ZERO));
    return raw <= 5u ? raw : (raw == 6u ? A_ONE : A_ZERO);
}

// Inputs the frame records do not reach yet (texels, primitive and environment colours, keys, noise, LOD) are 0.
ivec3 colorInput(uint sel, ivec4 combined, ivec4 shade) {
    if (sel == C_COMBINED) return combined.rgb;
    if (sel == C_SHADE) return shade.rgb;
    if (sel == C_ONE) return ivec3(255);
    if (sel == C_COMBINED_ALPHA) return ivec3(combined.a);
    if (sel == C_SHADE_ALPHA) return ivec3(shade.a);
    return ivec3(0);
}

int alphaInput(uint sel, ivec4 combined, ivec4 shade) {
    if (sel == A_COMBINED) return combined.a;
    if (sel == A_SHADE) return shade.a;
    if (sel == A_ONE) return 255;
    return 0;
}

int combine(int a, int b, int c, int d) { return clamp((((a - b) * c + 0x80) >> 8) + d, 0, 255); }

// One combiner cycle over the fields of cycle `second` (0 first, 1 second).
ivec4 combinerCycle(uint second, ivec4 combined, ivec4 shade) {
    uint ccH = RP_CCH, ccL = RP_CCL;
    uint ca = second == 0u ? bitsOf(ccH, 20u, 4u) : bitsOf(ccH, 5u, 4u);
    uint cb = second == 0u ? bitsOf(ccL, 28u, 4u) : bitsOf(ccL, 24u, 4u);
    uint cc = second == 0u ? bitsOf(ccH, 15u, 5u) : bitsOf(ccH, 0u, 5u);
    uint cd = second == 0u ? bitsOf(ccL, 15u, 3u) : bitsOf(ccL, 6u, 3u);
    uint aa = second == 0u ? bitsOf(ccH, 12u, 3u) : bitsOf(ccL, 21u, 3u);
    uint ab = second == 0u ? bitsOf(ccL, 12u, 3u) : bitsOf(ccL, 3u, 3u);
    uint ac = second == 0u ? bitsOf(ccH, 9u, 3u) : bitsOf(ccL, 18u, 3u);
    uint ad = second == 0u ? bitsOf(ccL, 9u, 3u) : bitsOf(ccL, 0u, 3u);
    ivec3 a = colorInput(decodeColor(0u, ca), combined, shade);
    ivec3 b = colorInput(decodeColor(1u, cb), combined, shade);
    ivec3 c = colorInput(decodeColor(2u, cc), combined, shade);
    ivec3 d = colorInput(decodeColor(3u, cd), combined, shade);
    ivec4 result;
    result.r = combine(a.r, b.r, c.r, d.r);
    result.g = combine(a.g, b.g, c.g, d.g);
    result.b = combine(a.b, b.b, c.b, d.b);
    result.a = combine(alphaInput(decodeAlpha(0u, aa), combined, shade), alphaInput(decodeAlpha(1u, ab), combined, shade),
                       alphaInput(decodeAlpha(2u, ac), combined, shade), alphaInput(decodeAlpha(3u, ad), combined, shade));
    return result;
}

void main() {
    uint omL = RP_OML, omH = RP_OMH, flags = RP_FLAGS;
    // Culling front faces is fixed state in a specialised pipeline; the ubershader draws both windings.
    if ((flags & 4u) != 0u && gl_FrontFacing) discard;
    // Texture coordinates are read so the stage interface matches; only an infinite one is ever dropped.
    if (abs(vUV.x) > 3.0e38) discard;
#ifdef SMOOTH_ONLY
    precise vec4 color = vSmoothColor;
#else
    precise vec4 color = (flags & 8u) != 0u ? vSmoothColor : vFlatColor;
#endif
    precise vec4 scaled = clamp(color, 0.0, 1.0) * 255.0 + 0.5;
    ivec4 shade = ivec4(scaled);

    uint cycle = bitsOf(omH, 20u, 2u);
    ivec4 combined = ivec4(0);
    if (cycle == 1u) combined = combinerCycle(0u, combined, shade);
    combined = combinerCycle(1u, combined, shade);
    if (cycle >= 2u) combined = ivec4(0);

    // Blender of the last cycle: (P x A + M x B) / (A + B); memory is the framebuffer, reached by the fixed blend.
    uint blendCycle = cycle == 1u ? 1u : 0u;
    uint shift = blendCycle * 2u;
    uint p = bitsOf(omL, 30u - shift, 2u), wa = bitsOf(omL, 26u - shift, 2u);
    uint m = bitsOf(omL, 22u - shift, 2u), wb = bitsOf(omL, 18u - shift, 2u);
    bool forceBlend = (omL & (1u << 14)) != 0u;
    int aValue = wa == 0u ? combined.a : (wa == 2u ? shade.a : 0);
    int bValue = wb == 0u ? 255 - aValue : (wb == 3u ? 0 : 255);
    ivec3 pColor = p == 0u ? combined.rgb : ivec3(0);
    ivec3 mColor = m == 0u ? combined.rgb : ivec3(0);
    bool readsMemory = (p == 1u && wa != 3u) || (m == 1u && wb != 3u);
    bool blends = cycle <= 1u && (forceBlend ? readsMemory : p == 1u);
    ivec3 outColor = pColor;
    precise float weight = 1.0;
    if (cycle <= 1u && (blends || forceBlend)) {
        int total = aValue + bValue;
        if (total == 0) {
            outColor = pColor;
        } else if (p == 1u && m == 1u) {
            weight = 0.0;
        } else if (m == 1u) {
            weight = float(aValue) / float(total);
        } else if (p == 1u) {
            outColor = mColor;
            weight = float(bValue) / float(total);
        } else {
            outColor = (pColor * aValue + mColor * bValue) / total;
        }
    }
    if (!blends) weight = 1.0;
    pixelColor = vec4(vec3(outColor), float(combined.a)) / 255.0;
    pixelWeight = vec4(0.0, 0.0, 0.0, weight);
}
