#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Raster pixel stage: the colour combiner and blender in integer arithmetic on 8-bit channels (rules in
// raster_design.md). Output 0 is the colour, the alpha of output 1 the weight of the source in dual-source blending.
#include "raster_params.glsl"
#include "raster_records.glsl"
#include "raster_noise.glsl"
#include "raster_tmem.glsl"
#include "raster_texels.glsl"

layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vSmoothColor;
#ifndef SMOOTH_ONLY
layout(location = 2) flat in vec4 vFlatColor;
#endif

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelWeight;

// Colour selectors after decoding.
const uint C_COMBINED = 0u, C_TEXEL0 = 1u, C_TEXEL1 = 2u, C_PRIMITIVE = 3u, C_SHADE = 4u, C_ENVIRONMENT = 5u, C_KEY_CENTER = 6u, C_KEY_SCALE = 7u,
           C_COMBINED_ALPHA = 8u, C_TEXEL0_ALPHA = 9u, C_TEXEL1_ALPHA = 10u, C_PRIMITIVE_ALPHA = 11u, C_SHADE_ALPHA = 12u, C_ENV_ALPHA = 13u,
           C_LOD_FRACTION = 14u, C_PRIM_LOD_FRAC = 15u, C_NOISE = 16u, C_K4 = 17u, C_K5 = 18u, C_ONE = 19u, C_ZERO = 20u;
// Alpha selectors after decoding.
const uint A_COMBINED = 0u, A_TEXEL0 = 1u, A_TEXEL1 = 2u, A_PRIMITIVE = 3u, A_SHADE = 4u, A_ENVIRONMENT = 5u, A_LOD_FRACTION = 6u, A_PRIM_LOD_FRAC = 7u, A_ONE = 8u,
           A_ZERO = 9u;

// The values a draw call's inputs take, as 8-bit integers (K4 and K5 as the signed coefficients).
struct Inputs {
    ivec4 shade, prim, env, keyCenter, keyScale, texel0, texel1;
    int primLodFrac, lodFrac, k4, k5, noise;
};

// Colour inputs by slot (0 a, 1 b, 2 c, 3 d), decoded from the raw field.
uint decodeColor(uint slot, uint raw) {
    if (raw <= 5u) return raw;
    if (slot == 0u) return raw == 6u ? C_ONE : (raw == 7u ? C_NOISE : C_ZERO);
    if (slot == 1u) return raw == 6u ? C_KEY_CENTER : (raw == 7u ? C_K4 : C_ZERO);
    if (slot == 2u) return raw <= 14u ? raw + 1u : (raw == 15u ? C_K5 : C_ZERO);
    return raw == 6u ? C_ONE : C_ZERO;
}

uint decodeAlpha(uint slot, uint raw) {
    if (slot == 2u) return raw == 0u ? 6u : (raw <= 5u ? raw : (raw == 6u ? A_PRIM_LOD_FRAC : A_ZERO));
    return raw <= 5u ? raw : (raw == 6u ? A_ONE : A_ZERO);
}

ivec3 colorInput(uint sel, ivec4 combined, Inputs v) {
    if (sel == C_COMBINED) return combined.rgb;
    if (sel == C_TEXEL0) return v.texel0.rgb;
    if (sel == C_TEXEL1) return v.texel1.rgb;
    if (sel == C_PRIMITIVE) return v.prim.rgb;
    if (sel == C_SHADE) return v.shade.rgb;
    if (sel == C_ENVIRONMENT) return v.env.rgb;
    if (sel == C_KEY_CENTER) return v.keyCenter.rgb;
    if (sel == C_KEY_SCALE) return v.keyScale.rgb;
    if (sel == C_COMBINED_ALPHA) return ivec3(combined.a);
    if (sel == C_TEXEL0_ALPHA) return ivec3(v.texel0.a);
    if (sel == C_TEXEL1_ALPHA) return ivec3(v.texel1.a);
    if (sel == C_PRIMITIVE_ALPHA) return ivec3(v.prim.a);
    if (sel == C_SHADE_ALPHA) return ivec3(v.shade.a);
    if (sel == C_ENV_ALPHA) return ivec3(v.env.a);
    if (sel == C_LOD_FRACTION) return ivec3(v.lodFrac);
    if (sel == C_PRIM_LOD_FRAC) return ivec3(v.primLodFrac);
    if (sel == C_NOISE) return ivec3(v.noise);
    if (sel == C_K4) return ivec3(v.k4);
    if (sel == C_K5) return ivec3(v.k5);
    if (sel == C_ONE) return ivec3(255);
    return ivec3(0);
}

int alphaInput(uint sel, ivec4 combined, Inputs v) {
    if (sel == A_COMBINED) return combined.a;
    if (sel == A_TEXEL0) return v.texel0.a;
    if (sel == A_TEXEL1) return v.texel1.a;
    if (sel == A_PRIMITIVE) return v.prim.a;
    if (sel == A_SHADE) return v.shade.a;
    if (sel == A_ENVIRONMENT) return v.env.a;
    if (sel == A_LOD_FRACTION) return v.lodFrac;
    if (sel == A_PRIM_LOD_FRAC) return v.primLodFrac;
    if (sel == A_ONE) return 255;
    return 0;
}

int combine(int a, int b, int c, int d) { return clamp((((a - b) * c + 0x80) >> 8) + d, 0, 255); }

// One combiner cycle over the fields of cycle `second` (0 first, 1 second).
ivec4 combinerCycle(uint second, ivec4 combined, Inputs v) {
    // The first word is the set-combine command's first (its command byte may sit in bits 24-31), in ccL.
    uint ccL = RP_CCL, ccH = RP_CCH;
    uint ca = second == 0u ? bitsOf(ccL, 20u, 4u) : bitsOf(ccL, 5u, 4u);
    uint cb = second == 0u ? bitsOf(ccH, 28u, 4u) : bitsOf(ccH, 24u, 4u);
    uint cc = second == 0u ? bitsOf(ccL, 15u, 5u) : bitsOf(ccL, 0u, 5u);
    uint cd = second == 0u ? bitsOf(ccH, 15u, 3u) : bitsOf(ccH, 6u, 3u);
    uint aa = second == 0u ? bitsOf(ccL, 12u, 3u) : bitsOf(ccH, 21u, 3u);
    uint ab = second == 0u ? bitsOf(ccH, 12u, 3u) : bitsOf(ccH, 3u, 3u);
    uint ac = second == 0u ? bitsOf(ccL, 9u, 3u) : bitsOf(ccH, 18u, 3u);
    uint ad = second == 0u ? bitsOf(ccH, 9u, 3u) : bitsOf(ccH, 0u, 3u);
    ivec3 a = colorInput(decodeColor(0u, ca), combined, v);
    ivec3 b = colorInput(decodeColor(1u, cb), combined, v);
    ivec3 c = colorInput(decodeColor(2u, cc), combined, v);
    ivec3 d = colorInput(decodeColor(3u, cd), combined, v);
    ivec4 result;
    result.r = combine(a.r, b.r, c.r, d.r);
    result.g = combine(a.g, b.g, c.g, d.g);
    result.b = combine(a.b, b.b, c.b, d.b);
    result.a = combine(alphaInput(decodeAlpha(0u, aa), combined, v), alphaInput(decodeAlpha(1u, ab), combined, v),
                       alphaInput(decodeAlpha(2u, ac), combined, v), alphaInput(decodeAlpha(3u, ad), combined, v));
    return result;
}

// A float colour channel to 8 bits, rounding to nearest; precise so specialising cannot change the rounding.
ivec4 to8Bit(vec4 color) {
    precise vec4 scaled = clamp(color, 0.0, 1.0) * 255.0 + 0.5;
    return ivec4(scaled);
}

// A texel read as U, V, Y (red, green, blue; U and V offset by 128) turned into RGB with the coefficients K0-K3 in
// 1/128 steps, rounding to nearest; alpha kept.
ivec4 convertTexel(ivec4 t, uint rdp) {
    int u = t.r - 128, v = t.g - 128;
    int r = t.b + ((rdpInt(rdp, RDP_CONVERT_K) * v + 64) >> 7);
    int g = t.b + ((rdpInt(rdp, RDP_CONVERT_K + 1u) * u + rdpInt(rdp, RDP_CONVERT_K + 2u) * v + 64) >> 7);
    int b = t.b + ((rdpInt(rdp, RDP_CONVERT_K + 3u) * u + 64) >> 7);
    return ivec4(clamp(ivec3(r, g, b), ivec3(0), ivec3(255)), t.a);
}

// Texture convert mode (omH bits 9-11): bit 11 clear converts texel 0, bit 10 clear converts texel 1, and bit 9 in a
// two-cycle key makes texel 1 the conversion of texel 0. Copy keys write texels unconverted.
ivec4 convertStage(uint which, ivec4 texel, ivec4 texel0, uint rdp) {
    uint omH = RP_OMH;
    if (bitsOf(omH, 20u, 2u) >= 2u) return texel;
    bool twoCycle = bitsOf(omH, 20u, 2u) == 1u;
    if (which == 1u && twoCycle && (omH & (1u << 9)) != 0u) return convertTexel(texel0, rdp);
    bool filtered = (omH & (1u << (11u - which))) != 0u;
    return filtered ? texel : convertTexel(texel, rdp);
}

// Chroma key (omH bit 8): the alpha becomes the largest scaled distance of a channel from the key centre, the scale
// in 1/16 steps, so colours at the centre turn transparent.
int keyAlpha(ivec4 combined, Inputs v) {
    ivec3 distance = abs(combined.rgb - v.keyCenter.rgb) * v.keyScale.rgb >> 4;
    return min(max(distance.r, max(distance.g, distance.b)), 255);
}

// The raw values a combiner field holds in the cycles the key runs, one bit per value: the second cycle's, and the
// first cycle's too in a two-cycle key. The tests below are straight-line arithmetic on the key's bits, each kept in
// a local before its branch, so that specialising resolves them and drops the reads of inputs no cycle selects.
uint fieldMask(uint firstWord, uint firstShift, uint secondWord, uint secondShift, uint count) {
    uint twoCycle = bitsOf(RP_OMH, 20u, 2u) == 1u ? 0xFFFFFFFFu : 0u;
    uint second = 1u << bitsOf(secondWord, secondShift, count);
    uint first = 1u << bitsOf(firstWord, firstShift, count);
    return second | (first & twoCycle);
}

// The fields of both cycles as masks; raw numbers 0-5 name the same input in every field, the others differ by field
// (raster_design.md, "Key fields").
uint colorAMask() { return fieldMask(RP_CCL, 20u, RP_CCL, 5u, 4u); }
uint colorBMask() { return fieldMask(RP_CCH, 28u, RP_CCH, 24u, 4u); }
uint colorCMask() { return fieldMask(RP_CCL, 15u, RP_CCL, 0u, 5u); }
uint alphaCMask() { return fieldMask(RP_CCL, 9u, RP_CCH, 18u, 3u); }
uint anyFieldMask() {
    return colorAMask() | colorBMask() | colorCMask() | fieldMask(RP_CCH, 15u, RP_CCH, 6u, 3u) |
           fieldMask(RP_CCL, 12u, RP_CCH, 21u, 3u) | fieldMask(RP_CCH, 12u, RP_CCH, 3u, 3u) |
           fieldMask(RP_CCH, 9u, RP_CCH, 0u, 3u) | alphaCMask();
}

// Chroma key (omH bit 8) in a combining cycle type reads the key centre and scale.
bool keyChromaKey() { return bitsOf(RP_OMH, 20u, 2u) <= 1u && (RP_OMH & (1u << 8)) != 0u; }
bool keyReadsPrim() { return ((anyFieldMask() & (1u << 3)) | (colorCMask() & (1u << 10))) != 0u; }
bool keyReadsEnv() { return ((anyFieldMask() & (1u << 5)) | (colorCMask() & (1u << 12))) != 0u; }
bool keyReadsKeyCenter() { return keyChromaKey() || (colorBMask() & (1u << 6)) != 0u; }
bool keyReadsKeyScale() { return keyChromaKey() || (colorCMask() & (1u << 6)) != 0u; }
bool keyReadsPrimLodFrac() { return ((colorCMask() & (1u << 14)) | (alphaCMask() & (1u << 6))) != 0u; }
bool keyReadsK4() { return (colorBMask() & (1u << 7)) != 0u; }
bool keyReadsK5() { return (colorCMask() & (1u << 15)) != 0u; }
// NOISE in a colour a field, or alpha compare with dither, which thresholds each pixel against noise.
bool keyReadsNoise() {
    return (colorAMask() & (1u << 7)) != 0u || (bitsOf(RP_OMH, 20u, 2u) <= 1u && (RP_OML & 3u) == 3u);
}
// Texels fetched (flags bits 17, 18, or a copy key) or levels picked by texture LOD need the texture coordinate's
// change per pixel.
bool keyReadsDerivatives() {
    return (RP_FLAGS & (3u << 17)) != 0u || bitsOf(RP_OMH, 20u, 2u) == 2u || (RP_OMH & (1u << 16)) != 0u;
}

Inputs readInputs(vec4 shadeColor, uint rdp, uint noiseBits, float lod, vec2 uvDx, vec2 uvDy) {
    Inputs v;
    v.shade = to8Bit(shadeColor);
    v.prim = ivec4(0);
    v.env = ivec4(0);
    v.keyCenter = ivec4(0);
    v.keyScale = ivec4(0);
    v.primLodFrac = 0;
    v.k4 = 0;
    v.k5 = 0;
    bool readsPrim = keyReadsPrim();
    if (readsPrim) v.prim = to8Bit(rdpVec4(rdp, RDP_PRIM_COLOR));
    bool readsEnv = keyReadsEnv();
    if (readsEnv) v.env = to8Bit(rdpVec4(rdp, RDP_ENV_COLOR));
    bool readsKeyCenter = keyReadsKeyCenter();
    if (readsKeyCenter) v.keyCenter = to8Bit(vec4(rdpVec3(rdp, RDP_KEY_CENTER), 0.0));
    bool readsKeyScale = keyReadsKeyScale();
    if (readsKeyScale) v.keyScale = to8Bit(vec4(rdpVec3(rdp, RDP_KEY_SCALE), 0.0));
    bool readsPrimLodFrac = keyReadsPrimLodFrac();
    if (readsPrimLodFrac) {
        precise float lodFraction = clamp(rdpFloat(rdp, RDP_PRIM_LOD), 0.0, 1.0) * 256.0 + 0.5;
        v.primLodFrac = min(int(lodFraction), 255);
    }
    bool readsK4 = keyReadsK4();
    if (readsK4) v.k4 = rdpInt(rdp, RDP_CONVERT_K + 4u);
    bool readsK5 = keyReadsK5();
    if (readsK5) v.k5 = rdpInt(rdp, RDP_CONVERT_K + 5u);
    v.noise = int(noiseBits & 0xFFu);
    bool bilinear = (RP_OMH & (1u << 13)) != 0u;
    ivec3 levels = lodSelect(lod);
    v.lodFrac = levels.z;
    // Only the texels the key says the combiner reads (flags bits 17, 18) are fetched; copy keys write texel 0.
    uint flags = RP_FLAGS;
    bool copy = bitsOf(RP_OMH, 20u, 2u) == 2u;
    ivec4 texel0 = ivec4(0), texel1 = ivec4(0);
    if ((flags & (1u << 17)) != 0u || copy) texel0 = sampleTile(0u, uint(levels.x), vUV, bilinear, uvDx, uvDy);
    if ((flags & (1u << 18)) != 0u) texel1 = sampleTile(1u, uint(levels.y), vUV, bilinear, uvDx, uvDy);
    v.texel0 = convertStage(0u, texel0, texel0, rdp);
    v.texel1 = convertStage(1u, texel1, texel0, rdp);
    return v;
}

// Blender of the last cycle: (P x A + M x B) / (A + B); memory is the framebuffer, reached by the fixed blend.
// Returns the weight of output 0 in the dual-source blend.
float blend(uint cycle, ivec4 combined, Inputs v, uint rdp, out ivec3 outColor) {
    uint omL = RP_OML;
    if (cycle >= 2u) {
        outColor = combined.rgb;
        return 1.0;
    }
    uint shift = cycle == 1u ? 2u : 0u;
    uint p = bitsOf(omL, 30u - shift, 2u), wa = bitsOf(omL, 26u - shift, 2u);
    uint m = bitsOf(omL, 22u - shift, 2u), wb = bitsOf(omL, 18u - shift, 2u);
    bool forceBlend = (omL & (1u << 14)) != 0u;
    // Only the colours the cycle's selectors name are read: without fog in the blender its colour stays unread.
    ivec4 blendColor = ivec4(0), fogColor = ivec4(0);
    if (p == 2u || m == 2u) blendColor = to8Bit(rdpVec4(rdp, RDP_BLEND_COLOR));
    if (p == 3u || m == 3u || wa == 1u) fogColor = to8Bit(rdpVec4(rdp, RDP_FOG_COLOR));
    int aValue = wa == 0u ? combined.a : (wa == 1u ? fogColor.a : (wa == 2u ? v.shade.a : 0));
    int bValue = wb == 0u ? 255 - aValue : (wb == 3u ? 0 : 255);
    ivec3 pColor = p == 0u ? combined.rgb : (p == 2u ? blendColor.rgb : (p == 3u ? fogColor.rgb : ivec3(0)));
    ivec3 mColor = m == 0u ? combined.rgb : (m == 2u ? blendColor.rgb : (m == 3u ? fogColor.rgb : ivec3(0)));
    bool readsMemory = (p == 1u && wa != 3u) || (m == 1u && wb != 3u);
    bool blends = cycle <= 1u && (forceBlend ? readsMemory : p == 1u);
    outColor = pColor;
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
    return blends ? weight : 1.0;
}

// Alpha compare (omL bit 0): the pixel is kept when its alpha reaches the threshold, the blend colour's alpha or,
// with alpha dither (omL bit 1), a noise value.
bool alphaCompareFails(int alpha, uint rdp, uint noiseBits) {
    uint omL = RP_OML;
    if ((omL & 1u) == 0u) return false;
    int threshold = (omL & 2u) != 0u ? int((noiseBits >> 8) & 0xFFu) : to8Bit(rdpVec4(rdp, RDP_BLEND_COLOR)).a;
    return alpha < threshold;
}

// Primitive depth (omL bit 2) replaces the interpolated depth. A key without it leaves the depth to the rasteriser:
// its specialised module loses the write and the depth-replacing mode with it, so depth can be tested before
// shading. The dynamic forms write the depth on every path, as the mode asks.
void writeDepth(uint rdp) {
    bool primitiveDepth = (RP_OML & 4u) != 0u;
#ifdef SPEC_CONSTANTS
    if (primitiveDepth) gl_FragDepth = clamp(rdpFloat(rdp, RDP_PRIM_DEPTH), 0.0, 1.0);
#else
    gl_FragDepth = primitiveDepth ? clamp(rdpFloat(rdp, RDP_PRIM_DEPTH), 0.0, 1.0) : gl_FragCoord.z;
#endif
}

// A one-cycle key whose picture is the shade colour itself: both combiner equations (a - b) c + d have a and b the
// same input and d the shade (the alpha's d may also be one or zero), without chroma key, alpha compare, blending
// or coverage from alpha, on an 8-bit target. The target's own conversion rounds the shade to 8 bits as the
// combiner's arithmetic does, so that arithmetic is left out.
bool shadePassthrough() {
    uint omL = RP_OML, omH = RP_OMH, ccL = RP_CCL, ccH = RP_CCH;
    bool colorIsShade = decodeColor(0u, bitsOf(ccL, 5u, 4u)) == decodeColor(1u, bitsOf(ccH, 24u, 4u)) &&
                        decodeColor(3u, bitsOf(ccH, 6u, 3u)) == C_SHADE;
    uint alphaD = decodeAlpha(3u, bitsOf(ccH, 0u, 3u));
    bool alphaIsShade = decodeAlpha(0u, bitsOf(ccH, 21u, 3u)) == decodeAlpha(1u, bitsOf(ccH, 3u, 3u)) &&
                        (alphaD == A_SHADE || alphaD == A_ONE || alphaD == A_ZERO);
    bool plain = bitsOf(omH, 20u, 2u) == 0u && (omH & (1u << 8)) == 0u && (omL & 1u) == 0u &&
                 bitsOf(omL, 30u, 2u) == 0u && (omL & (1u << 14)) == 0u && (RP_FLAGS & (1u << 29)) == 0u;
#ifdef MULTISAMPLED
    plain = plain && (omL & 0x3000u) != 0x3000u;
#endif
    return colorIsShade && alphaIsShade && plain;
}

void main() {
    // The texture coordinate's change per pixel, taken before anything discards: per console pixel (the target's
    // scale over the console's resolution), or per target pixel when the key scales LOD (flags bit 28).
    // Keys that neither sample nor pick levels skip it.
    uint flags = RP_FLAGS;
    vec2 uvDx = vec2(0.0), uvDy = vec2(0.0);
    precise float lod = 0.0;
    bool readsDerivatives = keyReadsDerivatives();
    if (readsDerivatives) {
        uvDx = dFdx(vUV);
        uvDy = dFdy(vUV);
        vec2 pixelScale = (flags & (1u << 28)) != 0u ? vec2(1.0) : FbParams.resolutionScale;
        lod = max(max(abs(uvDx.x), abs(uvDx.y)) * pixelScale.x, max(abs(uvDy.x), abs(uvDy.y)) * pixelScale.y);
        uvDx *= pixelScale.x;
        uvDy *= pixelScale.y;
    }
    // Culling front faces is fixed state in a specialised pipeline; the ubershader draws both windings.
    if ((flags & 4u) != 0u && gl_FrontFacing) discard;
#ifdef SMOOTH_ONLY
    vec4 color = vSmoothColor;
#else
    vec4 color = (flags & 8u) != 0u ? vSmoothColor : vFlatColor;
#endif
    uint rdp = instanceIndex() * RDP_PARAMS_WORDS;
    if (shadePassthrough()) {
        uint alphaD = decodeAlpha(3u, bitsOf(RP_CCH, 0u, 3u));
        float alpha = alphaD == A_SHADE ? clamp(color.a, 0.0, 1.0) : (alphaD == A_ONE ? 1.0 : 0.0);
        writeDepth(rdp);
#ifdef MULTISAMPLED
        gl_SampleMask[0] = -1;
#endif
        pixelColor = vec4(clamp(color.rgb, 0.0, 1.0), alpha);
        pixelWeight = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    // Noise stays on the game's pixel grid when an interpolated draw moved by the grid offset.
    uint noiseBits = 0u;
    bool readsNoise = keyReadsNoise();
    if (readsNoise) {
        vec2 gridOffset = vec2(rasterParams.interpGridOffsetX, rasterParams.interpGridOffsetY);
        precise vec2 gridPixel = floor(gl_FragCoord.xy - gridOffset);
        noiseBits = pixelNoise(uvec2(ivec2(gridPixel)), FrParams.frameCount * 4u + 3u);
    }
    Inputs v = readInputs(color, rdp, noiseBits, lod, uvDx, uvDy);

    uint cycle = bitsOf(RP_OMH, 20u, 2u);
    ivec4 combined = ivec4(0);
    if (cycle == 1u) combined = combinerCycle(0u, combined, v);
    combined = combinerCycle(1u, combined, v);
    if (cycle <= 1u && (RP_OMH & (1u << 8)) != 0u) combined.a = keyAlpha(combined, v);
    // Copy mode writes texel 0 as it is; fill keys are cleared by the frame renderer and draw nothing here.
    if (cycle == 2u) combined = v.texel0;
    if (cycle == 3u) combined = ivec4(0);
    if (cycle <= 1u && alphaCompareFails(combined.a, rdp, noiseBits)) discard;

    writeDepth(rdp);

#ifdef MULTISAMPLED
    // Alpha as coverage (omL bits 12 and 13 both set): the pixel keeps the first round(alpha x samples) of its
    // samples (the key's sample count, flags bits 30-31), which the hardware intersects with the geometry's coverage.
    bool alphaCoverage = cycle <= 1u && (RP_OML & 0x3000u) == 0x3000u;
    int samples = 1 << bitsOf(flags, 30u, 2u);
    int covered = (combined.a * samples + 127) / 255;
    gl_SampleMask[0] = alphaCoverage ? (1 << covered) - 1 : -1;
#endif

    ivec3 outColor;
    float weight = blend(cycle, combined, v, rdp, outColor);
    pixelColor = vec4(vec3(outColor), float(combined.a)) / 255.0;
    uint tint = debugColor();
    if (tint != 0u) {
        vec4 t = vec4(float(tint >> 24), float((tint >> 16) & 0xFFu), float((tint >> 8) & 0xFFu), float(tint & 0xFFu)) / 255.0;
        pixelColor.rgb = mix(pixelColor.rgb, t.rgb, t.a);
    }
    pixelWeight = vec4(0.0, 0.0, 0.0, weight);
}
