// Routines shared by the framebuffer, texture, vertex test and debug programs: console pixel and depth encodings,
// dither, bounded texel loads and the initRand hash.
#pragma pack_matrix(row_major)
#include "renderer/shaders/init_rand_keys.h"

// Rounds half to even, as the console's conversions expect (HLSL's round leaves halves to the implementation).
float RoundEven(float x) {
    float r = floor(x + 0.5);
    if (r - x == 0.5 && (uint(abs(r)) & 1u) != 0u) {
        r -= 1.0;
    }
    return r;
}

// Remainder truncated toward zero with the sign of the dividend.
float TruncatedRemainder(float x, float y) {
    return x - y * trunc(x / y);
}

uint initRand(uint val0, uint val1, uint rounds) {
    uint a = val0;
    uint b = val1;
    uint s = 0u;
    for (uint n = 0u; n < rounds; n++) {
        s += 0x9E3779B9u;
        a += ((b << 4) + PRISMO_INIT_RAND_K0) ^ (b + s) ^ ((b >> 5) + PRISMO_INIT_RAND_K1);
        b += ((a << 4) + PRISMO_INIT_RAND_K2) ^ (a + s) ^ ((a >> 5) + PRISMO_INIT_RAND_K3);
    }
    return a;
}

static const uint DitherPatternMagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
static const uint DitherPatternBayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

uint DitherPatternValue(uint pattern, uint2 p, uint seed) {
    uint index = ((p.y & 3u) << 2) + (p.x & 3u);
    if (pattern == 0u) {
        return DitherPatternMagicSquare[index];
    }
    if (pattern == 1u) {
        return DitherPatternBayer[index];
    }
    if (pattern == 2u) {
        return seed & 7u;
    }
    return 0u;
}

uint EndianSwapUINT(uint w, uint siz) {
    if (siz == 2u) {
        return ((w << 8) & 0xFF00u) | ((w >> 8) & 0xFFu);
    }
    if (siz == 3u) {
        return ((w & 0xFFu) << 24) | ((w & 0xFF00u) << 8) | ((w >> 8) & 0xFF00u) | (w >> 24);
    }
    if (siz < 2u) {
        return w;
    }
    return 0u;
}

uint FloatToUINT8(float v) {
    return uint(RoundEven(clamp(v, 0.0, 1.0) * 255.0));
}

uint Float4ToRGBA16(float4 c, uint dither, bool usesHDR) {
    uint r8 = uint(RoundEven(clamp(c.r * 255.0, 0.0, 255.0)));
    uint g8 = uint(RoundEven(clamp(c.g * 255.0, 0.0, 255.0)));
    uint b8 = uint(RoundEven(clamp(c.b * 255.0, 0.0, 255.0)));
    float k = usesHDR ? 65535.0 : 255.0;
    int m = int(TruncatedRemainder(RoundEven(c.a * k), 8.0));
    uint alphaBit = (m >= 4) ? 1u : 0u;
    uint r5 = min(r8 + dither, 255u) >> 3;
    uint g5 = min(g8 + dither, 255u) >> 3;
    uint b5 = min(b8 + dither, 255u) >> 3;
    return (r5 << 11) | (g5 << 6) | (b5 << 1) | alphaBit;
}

uint Float4ToRGBA32(float4 c) {
    return (FloatToUINT8(c.r) << 24) | (FloatToUINT8(c.g) << 16) | (FloatToUINT8(c.b) << 8) | FloatToUINT8(c.a);
}

float Widen5(uint x) {
    return float((x << 3) | (x >> 2)) / 255.0;
}

float4 RGBA16ToFloat4(uint w) {
    return float4(Widen5((w >> 11) & 31u), Widen5((w >> 6) & 31u), Widen5((w >> 1) & 31u), float(w & 1u));
}

float4 RGBA32ToFloat4(uint w) {
    return float4(float(w >> 24), float((w >> 16) & 255u), float((w >> 8) & 255u), float(w & 255u)) / 255.0;
}

float4 I8ToFloat4(uint w) {
    return float4(w, w, w, w) / 255.0;
}

float4 IA16ToFloat4(uint w) {
    float i = float((w >> 8) & 255u);
    return float4(i, i, i, float(w & 255u)) / 255.0;
}

uint Float4ToUINT(float4 c, uint siz, uint fmt, bool oddColumn, uint dither, bool usesHDR) {
    if (siz == 1u) {
        return (fmt == 4u || fmt == 2u) ? FloatToUINT8(oddColumn ? c.g : c.r) : 0u;
    }
    if (siz == 2u) {
        return (fmt == 0u) ? Float4ToRGBA16(c, dither, usesHDR) : 0u;
    }
    if (siz == 3u) {
        return (fmt == 0u) ? Float4ToRGBA32(c) : 0u;
    }
    return 0u;
}

float4 UINTToFloat4(uint w, uint siz, uint fmt) {
    if (siz == 1u) {
        return I8ToFloat4(w);
    }
    if (siz == 2u && fmt == 0u) {
        return RGBA16ToFloat4(w);
    }
    if (siz == 3u && fmt == 0u) {
        return RGBA32ToFloat4(w);
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

// The console's 16-bit depth word: exponent (leading ones of the 18-bit depth), 11-bit mantissa, delta 0.
uint FloatToDepth16(float depth) {
    uint z18 = uint(RoundEven(depth * 262143.0));
    uint inverted = (~z18) & 0x3FFFFu;
    uint e = (inverted == 0u) ? 18u : 17u - firstbithigh(inverted);
    e = min(e, 7u);
    uint m = (z18 >> (6u - min(6u, e))) & 0x7FFu;
    return (e << 13) | (m << 2);
}

float Depth16ToFloat(uint w) {
    uint e = (w & 0xE000u) >> 13;
    uint m = (w & 0x1FFCu) >> 2;
    uint z18 = (m << (6u - min(6u, e))) + (262144u - (262144u >> e));
    return float(z18) / 262143.0;
}

// Direct3D returns 0 for loads outside a resource; Vulkan leaves them undefined, so the programs test first.
float4 LoadOrZero(Texture2D<float4> t, int2 p) {
    uint w, h;
    t.GetDimensions(w, h);
    if (p.x < 0 || p.y < 0 || uint(p.x) >= w || uint(p.y) >= h) {
        return float4(0.0, 0.0, 0.0, 0.0);
    }
    return t.Load(int3(p, 0));
}

// Sample 0 of a multisampled texel, zero outside the texture.
float4 LoadOrZero(Texture2DMS<float4> t, int2 p) {
    uint w, h, samples;
    t.GetDimensions(w, h, samples);
    if (p.x < 0 || p.y < 0 || uint(p.x) >= w || uint(p.y) >= h) {
        return float4(0.0, 0.0, 0.0, 0.0);
    }
    return t.Load(p, 0);
}

float LoadOrZero(Texture2D<float> t, int2 p) {
    uint w, h;
    t.GetDimensions(w, h);
    if (p.x < 0 || p.y < 0 || uint(p.x) >= w || uint(p.y) >= h) {
        return 0.0;
    }
    return t.Load(int3(p, 0));
}

float LoadOrZero(Texture2DMS<float> t, int2 p) {
    uint w, h, samples;
    t.GetDimensions(w, h, samples);
    if (p.x < 0 || p.y < 0 || uint(p.x) >= w || uint(p.y) >= h) {
        return 0.0;
    }
    return t.Load(p, 0);
}

bool InsideImage(RWTexture2D<float4> t, uint2 p) {
    uint w, h;
    t.GetDimensions(w, h);
    return p.x < w && p.y < h;
}
