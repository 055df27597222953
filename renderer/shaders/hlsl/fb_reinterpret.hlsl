// Reads a colour image written in one pixel size and format as if it had been written in another.
#include "common.hlsli"

struct FbReinterpretCB {
    uint2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint2 ditherOffset;
    uint usesHDR;
};
[[vk::push_constant]] ConstantBuffer<FbReinterpretCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInputColor;
[[vk::binding(2, 0)]] Texture1D<uint> gInputTLUT;
[[vk::binding(3, 0)]] RWTexture2D<float4> gOutput;

uint TLUTByte(uint address) {
    return gInputTLUT.Load(int2(address & 4095u, 0));
}

float4 Reinterpret(uint2 id) {
    uint sx = uint(floor(float(id.x) * gConstants.sampleScale));
    float4 s = LoadOrZero(gInputColor, int2(sx, id.y));
    if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstSiz == 1u && gConstants.tlutFormat > 0u) {
        uint2 q = uint2(sx, id.y) + gConstants.ditherOffset;
        uint seed = initRand(gConstants.ditherRandomSeed, q.y * gConstants.resolution.x + q.x, 16u);
        uint dither = DitherPatternValue(gConstants.ditherPattern, q, seed);
        uint w = Float4ToRGBA16(s, dither, gConstants.usesHDR != 0u);
        uint index = ((id.x & 1u) == 0u) ? ((w >> 8) & 255u) : (w & 255u);
        uint a = index * 8u;
        uint entry = TLUTByte(a + 2049u) | (TLUTByte(a + 2048u) << 8);
        uint type = gConstants.tlutFormat - 1u;
        if (type == 0x8000u) {
            return RGBA16ToFloat4(entry);
        }
        if (type == 0xC000u) {
            return IA16ToFloat4(entry);
        }
        return float4(0.0, 0.0, 0.0, 1.0);
    }
    if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u &&
        (gConstants.dstFmt == 2u || gConstants.dstFmt == 4u || gConstants.dstFmt == 3u)) {
        uint v = FloatToUINT8(((sx & 1u) != 0u) ? s.g : s.r);
        if (gConstants.dstFmt == 3u) {
            uint i = v >> 4;
            uint a = v & 15u;
            float fi = float((i << 4) | i);
            return float4(fi, fi, fi, float((a << 4) | a)) / 255.0;
        }
        return float4(v, v, v, v) / 255.0;
    }
    if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstFmt == 3u && gConstants.dstSiz == 2u) {
        uint r10 = uint(RoundEven(clamp(s.r * 1023.0, 0.0, 1023.0)));
        uint g10 = uint(RoundEven(clamp(s.g * 1023.0, 0.0, 1023.0)));
        uint b10 = uint(RoundEven(clamp(s.b * 1023.0, 0.0, 1023.0)));
        uint a10 = uint(RoundEven(clamp(s.a * 1023.0, 0.0, 1023.0)));
        uint w = (r10 << 22) | (g10 << 12) | (b10 << 2) | (a10 > 0u ? 3u : 0u);
        float i = float(w >> 16) / 65535.0;
        return float4(i, i, i, float(w & 0xFFFFu) / 65535.0);
    }
    return s;
}

[numthreads(8, 8, 1)] void CSMain(uint2 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.resolution.x || id.y >= gConstants.resolution.y || !InsideImage(gOutput, id)) {
        return;
    }
    gOutput[id] = Reinterpret(id);
}
