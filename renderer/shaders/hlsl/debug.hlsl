// Shows one ray-tracing buffer, chosen by the visualization mode.
#include "common.hlsli"
#include "raytracing_params.hlsli"

[[vk::binding(25, 0)]] ConstantBuffer<RaytracingParams> RtParams;
[[vk::binding(46, 0)]] RWTexture2D<float4> gShadingPosition;
[[vk::binding(47, 0)]] RWTexture2D<float4> gShadingNormal;
[[vk::binding(48, 0)]] RWTexture2D<float4> gShadingSpecular;
[[vk::binding(49, 0)]] RWTexture2D<float4> gDiffuse;
[[vk::binding(50, 0)]] RWTexture2D<int> gInstanceId;
[[vk::binding(51, 0)]] RWTexture2D<float4> gDirectLightAccum;
[[vk::binding(52, 0)]] RWTexture2D<float4> gIndirectLightAccum;
[[vk::binding(53, 0)]] RWTexture2D<float4> gReflection;
[[vk::binding(54, 0)]] RWTexture2D<float4> gRefraction;
[[vk::binding(55, 0)]] RWTexture2D<float4> gTransparent;
[[vk::binding(56, 0)]] RWTexture2D<float4> gFlow;
[[vk::binding(57, 0)]] RWTexture2D<float4> gReactiveMask;
[[vk::binding(58, 0)]] RWTexture2D<float4> gLockMask;
[[vk::binding(60, 0)]] RWTexture2D<float4> gDepth;
[[vk::binding(65, 0)]] RWTexture2D<float4> gFilteredDirectLight;
[[vk::binding(66, 0)]] RWTexture2D<float4> gFilteredIndirectLight;

float4 Gamma(float3 rgb) {
    return float4(pow(rgb, 0.454545468), 1.0);
}

float4 InstanceColor(uint2 p) {
    int id = gInstanceId[p];
    if (id < 0) {
        return float4(0.0, 0.0, 0.0, 0.0);
    }
    uint x = initRand(uint(id), 0u, 16u);
    float3 rgb;
    x = 1664525u * x + 1013904223u;
    rgb.r = float(x & 0xFFFFFFu) / 16777216.0;
    x = 1664525u * x + 1013904223u;
    rgb.g = float(x & 0xFFFFFFu) / 16777216.0;
    x = 1664525u * x + 1013904223u;
    rgb.b = float(x & 0xFFFFFFu) / 16777216.0;
    return float4(rgb, 1.0);
}

float4 MotionVectors(float2 uv) {
    float2 q = uv * RtParams.resolution.xy;
    float2 c = floor(q / 32.0) * 32.0 + 16.0;
    int2 at = int2(round(c));
    uint w, h;
    gFlow.GetDimensions(w, h);
    float2 flow = (at.x < int(w) && at.y < int(h)) ? gFlow[uint2(at)].xy : float2(0.0, 0.0);
    float2 e = c + flow;
    float2 segment = e - c;
    float lengthSquared = dot(segment, segment);
    float t = (lengthSquared > 0.0) ? clamp(dot(q - c, segment) / lengthSquared, 0.0, 1.0) : 0.0;
    float distance = length(q - (c + segment * t));
    return (distance < 1.0) ? float4(1.0, 1.0, 1.0, 1.0) : float4(0.0, 0.0, 0.0, 0.0);
}

[[vk::location(0)]] float4 PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0)
    : SV_Target0 {
    uint2 p = uint2(uv * RtParams.resolution.xy);
    switch (RtParams.visualizationMode) {
        case 1: return float4(gShadingPosition[p].rgb, 1.0);
        case 2: return float4((gShadingNormal[p].rgb + 1.0) * 0.5, 1.0);
        case 3: return float4(gShadingSpecular[p].rgb, 1.0);
        case 4: return Gamma(gDiffuse[p].rgb);
        case 5: return InstanceColor(p);
        case 6: return Gamma(gDirectLightAccum[p].rgb);
        case 7: return Gamma(gFilteredDirectLight[p].rgb);
        case 8: return Gamma(gIndirectLightAccum[p].rgb);
        case 9: return Gamma(gFilteredIndirectLight[p].rgb);
        case 10: return float4(gReflection[p].rgb, 1.0);
        case 11: return float4(gRefraction[p].rgb, 1.0);
        case 12: return float4(gTransparent[p].rgb, 1.0);
        case 13: return MotionVectors(uv);
        case 14: return float4(gReactiveMask[p].rrr, 1.0);
        case 15: return float4(gLockMask[p].rrr, 1.0);
        case 16: return float4(gDepth[p].rrr, 1.0);
        default: return float4(0.5, 0.5, 0.5, 1.0);
    }
}
