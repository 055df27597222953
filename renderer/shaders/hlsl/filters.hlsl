// Image filters, one per define: BICUBIC (scaling with four bilinear taps), BOX (average over the scale factor),
// GAUSSIAN (3x3 Gaussian from three bilinear taps and one load). Threads outside the output write nothing.
#include "common.hlsli"

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;
#if defined(BICUBIC) || defined(GAUSSIAN)
[[vk::binding(3, 0)]] SamplerState gSampler;
#endif

#ifdef BICUBIC
struct BicubicCB {
    uint2 InputResolution;
    uint2 OutputResolution;
};
[[vk::push_constant]] ConstantBuffer<BicubicCB> gConstants;

float4 S(float u, float w) {
    return gInput.SampleLevel(gSampler, float2(u, w) / float2(gConstants.OutputResolution), 0.0);
}

[numthreads(8, 8, 1)] void CSMain(uint2 p : SV_DispatchThreadID) {
    if (any(p >= gConstants.OutputResolution) || !InsideImage(gOutput, p)) {
        return;
    }
    float2 xy = float2(p);
    float2 a = xy - 0.5 + 0.386363655;
    float2 b = xy + 1.5 - 0.25;
    float k = 0.916666687;
    gOutput[p] = lerp(lerp(S(b.x, b.y), S(a.x, b.y), k), lerp(S(b.x, a.y), S(a.x, a.y), k), k);
}
#endif

#ifdef BOX
struct BoxFilterCB {
    int2 Resolution;
    int2 ResolutionScale;
    int2 Misalignment;
};
[[vk::push_constant]] ConstantBuffer<BoxFilterCB> gConstants;

[numthreads(8, 8, 1)] void CSMain(uint2 p : SV_DispatchThreadID) {
    if (!InsideImage(gOutput, p)) {
        return;
    }
    uint2 scale = uint2(gConstants.ResolutionScale);
    uint2 last = uint2(gConstants.Resolution) - 1u;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (uint j = 0u; j < scale.y; j++) {
        for (uint i = 0u; i < scale.x; i++) {
            uint2 q = min(p * scale + uint2(i, j) + uint2(gConstants.Misalignment), last);
            sum += LoadOrZero(gInput, int2(q));
        }
    }
    gOutput[p] = sum / float(scale.x * scale.y);
}
#endif

#ifdef GAUSSIAN
struct TextureCB {
    uint2 TextureSize;
    float2 TexelSize;
};
[[vk::push_constant]] ConstantBuffer<TextureCB> gConstants;

float4 Weights(uint2 p, uint2 size) {
    bool left = p.x == 0u;
    bool top = p.y == 0u;
    bool right = p.x == size.x - 1u;
    bool bottom = p.y == size.y - 1u;
    if (!left && !top && !right && !bottom) {
        return float4(0.519827008, 0.201164007, 0.201164007, 0.0778469965);
    }
    if (left && top) {
        return float4(0.375790387, 0.237227008, 0.237227008, 0.149755582);
    }
    if (right && top) {
        return float4(0.61301738, 0.0, 0.38698259, 0.0);
    }
    if (left && bottom) {
        return float4(0.61301738, 0.38698259, 0.0, 0.0);
    }
    if (right && bottom) {
        return float4(1.0, 0.0, 0.0, 0.0);
    }
    if (left) {
        return float4(0.44197917, 0.279010415, 0.171038195, 0.107972212);
    }
    if (right) {
        return float4(0.720989585, 0.0, 0.279010415, 0.0);
    }
    if (top) {
        return float4(0.44197917, 0.171038195, 0.279010415, 0.107972212);
    }
    return float4(0.720989585, 0.279010415, 0.0, 0.0);
}

[numthreads(8, 8, 1)] void CSMain(uint2 p : SV_DispatchThreadID) {
    if (any(p >= gConstants.TextureSize) || !InsideImage(gOutput, p)) {
        return;
    }
    float2 fp = float2(p);
    float4 s0 = gInput.SampleLevel(gSampler, (fp + float2(0.113017499, 0.113017499)) * gConstants.TexelSize, 0.0);
    float4 s1 = gInput.SampleLevel(gSampler, (fp + float2(1.5, 0.113017231)) * gConstants.TexelSize, 0.0);
    float4 s2 = gInput.SampleLevel(gSampler, (fp + float2(0.113017231, 1.5)) * gConstants.TexelSize, 0.0);
    float4 s3 = LoadOrZero(gInput, int2(p) + int2(1, 1));
    float4 wt = Weights(p, gConstants.TextureSize);
    gOutput[p] = s0 * wt.x + s1 * wt.y + s2 * wt.z + s3 * wt.w;
}
#endif
