// Luminance histogram passes, one per define: LUMINANCE (count pixels into 64 bins), AVERAGE (adapt the average
// luminance), CLEAR (zero all bins), SET (store a fixed average).
#ifdef LUMINANCE
struct LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};
[[vk::push_constant]] ConstantBuffer<LuminanceHistogramCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> HDRTexture;
[[vk::binding(2, 0)]] RWByteAddressBuffer LuminanceHistogram;
groupshared uint HistogramShared[64];

[numthreads(8, 8, 1)] void CSMain(uint2 id : SV_DispatchThreadID, uint groupIndex : SV_GroupIndex) {
    HistogramShared[groupIndex] = 0u;
    GroupMemoryBarrierWithGroupSync();
    if (id.x < gConstants.inputWidth && id.y < gConstants.inputHeight) {
        float3 rgb = HDRTexture.Load(int3(id, 0)).rgb;
        float L = dot(rgb, float3(0.2127, 0.7152, 0.0722));
        uint bin = 0u;
        if (L >= 0.000001) {
            bin = uint(saturate((L - gConstants.minLuminance) * gConstants.oneOverLuminanceRange) * 62.0 + 1.0);
        }
        InterlockedAdd(HistogramShared[bin], 1u);
    }
    GroupMemoryBarrierWithGroupSync();
    LuminanceHistogram.InterlockedAdd(groupIndex * 4u, HistogramShared[groupIndex]);
}
#endif

#ifdef AVERAGE
struct HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};
[[vk::push_constant]] ConstantBuffer<HistogramAverageCB> gConstants;

[[vk::binding(1, 0)]] ByteAddressBuffer LuminanceHistogram;
[[vk::binding(2, 0)]] RWTexture2D<float> LuminanceOutput;
groupshared float HistogramShared[64];

[numthreads(8, 8, 1)] void CSMain(uint groupIndex : SV_GroupIndex) {
    uint count = LuminanceHistogram.Load(groupIndex * 4u);
    HistogramShared[groupIndex] = float(count) * float(groupIndex);
    GroupMemoryBarrierWithGroupSync();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (groupIndex < stride) {
            HistogramShared[groupIndex] += HistogramShared[groupIndex + stride];
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (groupIndex == 0u) {
        float counted = float(int(gConstants.pixelCount) - int(count));
        float a = HistogramShared[0] / max(counted, 1.0) - 1.0;
        float m = a / 62.0 * gConstants.luminanceRange + gConstants.minLuminance;
        float p = LuminanceOutput[uint2(0, 0)];
        if (isinf(p) || isnan(p)) {
            p = 1.0;
        }
        LuminanceOutput[uint2(0, 0)] = max(p + (m - p) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau)), 0.000001);
    }
}
#endif

#ifdef CLEAR
[[vk::binding(0, 0)]] RWByteAddressBuffer LuminanceHistogram;

// One thread per bin of the first group clears all 64 counts.
[numthreads(8, 8, 1)] void CSMain(uint2 id : SV_DispatchThreadID) {
    uint bin = id.y * 8u + id.x;
    if (id.x < 8u && bin < 64u) {
        LuminanceHistogram.Store(bin * 4u, 0u);
    }
}
#endif

#ifdef SET
struct HistogramSetCB {
    float luminanceValue;
};
[[vk::push_constant]] ConstantBuffer<HistogramSetCB> gConstants;

[[vk::binding(1, 0)]] RWTexture2D<float> LuminanceOutput;

[numthreads(1, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    LuminanceOutput[uint2(0, 0)] = gConstants.luminanceValue;
}
#endif
