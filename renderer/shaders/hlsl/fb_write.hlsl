// A render target written out as framebuffer words. DEPTH: the depth word of the first channel; MS: the input is
// multisampled and sample 0 is read.
#include "common.hlsli"
#include "fb_common.hlsli"

[[vk::binding(1, 0)]] RWBuffer<uint> gOutput;
#ifdef MS
[[vk::binding(0, 1)]] Texture2DMS<float4> gInput;
#else
[[vk::binding(0, 1)]] Texture2D<float4> gInput;
#endif

[numthreads(8, 8, 1)] void CSMain(uint2 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.resolution.x || id.y >= gConstants.resolution.y) {
        return;
    }
    uint2 p = gConstants.offset + id;
    uint i = p.y * gConstants.resolution.x + p.x;
    uint count;
    gOutput.GetDimensions(count);
    if (i >= count) {
        return;
    }
    float4 c = LoadOrZero(gInput, int2(p));
#ifdef DEPTH
    gOutput[i] = EndianSwapUINT(FloatToDepth16(clamp(c.r, 0.0, 1.0)), 2u);
#else
    uint seed = initRand(gConstants.ditherRandomSeed, i, 16u);
    uint dither = DitherPatternValue(gConstants.ditherPattern, p, seed);
    uint word = Float4ToUINT(c, gConstants.siz, gConstants.fmt, (p.x & 1u) != 0u, dither, gConstants.usesHDR != 0u);
    gOutput[i] = EndianSwapUINT(word, gConstants.siz);
#endif
}
