// Transforms a draw's vertices into screen space with frame interpolation, fog, lighting and texture-coordinate
// generation.
#include "rsp_records.hlsli"

struct RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
[[vk::push_constant]] ConstantBuffer<RSPProcessCB> gConstants;

[[vk::binding(1, 0)]] Buffer<int> srcPos;
[[vk::binding(2, 0)]] Buffer<int> srcVel;
[[vk::binding(3, 0)]] Buffer<float> srcTc;
[[vk::binding(4, 0)]] Buffer<uint> srcCol;
[[vk::binding(5, 0)]] Buffer<int> srcNorm;
[[vk::binding(6, 0)]] Buffer<uint> srcViewProjIndices;
[[vk::binding(7, 0)]] Buffer<uint> srcWorldIndices;
[[vk::binding(8, 0)]] Buffer<uint> srcFogIndices;
[[vk::binding(9, 0)]] Buffer<uint> srcLightIndices;
[[vk::binding(10, 0)]] Buffer<uint> srcLightCounts;
[[vk::binding(11, 0)]] Buffer<uint> srcLookAtIndices;
[[vk::binding(12, 0)]] StructuredBuffer<RSPViewport> rspViewportVector;
[[vk::binding(13, 0)]] StructuredBuffer<RSPFog> rspFogVector;
[[vk::binding(14, 0)]] StructuredBuffer<RSPLight> rspLightVector;
[[vk::binding(15, 0)]] StructuredBuffer<RSPLookAt> rspLookAtVector;
[[vk::binding(16, 0)]] StructuredBuffer<float4x4> viewProjTransforms;
[[vk::binding(17, 0)]] StructuredBuffer<float4x4> worldTransforms;
[[vk::binding(18, 0)]] RWStructuredBuffer<float4> dstPos;
[[vk::binding(19, 0)]] RWStructuredBuffer<float2> dstTc;
[[vk::binding(20, 0)]] RWStructuredBuffer<float4> dstCol;

float3 NormalizeIfLong(float3 v) {
    float len = length(v);
    return (len > 0.0) ? v / len : v;
}

float2 GenerateTexcoords(float2 tc, uint lookAtIndex, float3 n, float4x4 W) {
    if ((lookAtIndex & 1u) == 0u) {
        return tc;
    }
    RSPLookAt A = rspLookAtVector[lookAtIndex >> 2];
    float3 X = NormalizeIfLong(mul(W, float4(A.xX, A.xY, A.xZ, 0.0)).xyz);
    float3 Y = NormalizeIfLong(mul(W, float4(A.yX, A.yY, A.yZ, 0.0)).xyz);
    float2 d = clamp(float2(dot(n, X), dot(n, Y)), -1.0, 1.0);
    float2 s = ((lookAtIndex & 2u) != 0u) ? acos(-d) * 325.94931 : (d + 1.0) * 512.0;
    return tc * (1.0 / 65536.0) * s;
}

float3 LightColor(uint v, float3 P, float3 n, float4x4 W) {
    uint li = srcLightIndices[v];
    uint lc = srcLightCounts[v];
    if (lc == 0u) {
        return float3(srcCol[4u * v], srcCol[4u * v + 1u], srcCol[4u * v + 2u]) / 255.0;
    }
    uint last = li + lc - 1u;
    RSPLight ambient = rspLightVector[last];
    float3 sum = float3(ambient.colR, ambient.colG, ambient.colB);
    for (uint l = li; l < last; l++) {
        RSPLight G = rspLightVector[l];
        float3 col = float3(G.colR, G.colG, G.colB);
        if (G.kc > 0u) {
            float3 Pw = mul(float4(P, 1.0), W).xyz;
            float3 d = float3(G.posDirX, G.posDirY, G.posDirZ) - Pw;
            float dist = sqrt(d.x * d.x + d.y * d.y + 2.0 * d.z * d.z);
            if (dist > 0.0) {
                d /= dist;
            }
            float3 dir = mul(W, float4(d, 0.0)).xyz;
            float term = 1.0 / (0.5 + 0.0625 * float(G.kc) + (1.0 / 32768.0) * float(G.kl) * dist +
                                (1.0 / 524288.0) * float(G.kq) * dist * dist);
            float divisor = 1.00000095367431640625;
            float att = term - divisor * trunc(term / divisor);
            sum += col * clamp(dot(n, dir) * 4.0, 0.0, 1.0) * att;
        } else {
            float3 dir = NormalizeIfLong(mul(W, float4(G.posDirX, G.posDirY, G.posDirZ, 0.0)).xyz);
            sum += col * max(dot(n, dir), 0.0);
        }
    }
    return min(sum, 1.0);
}

[numthreads(64, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) {
        return;
    }
    uint v = gConstants.vertexStart + id.x;
    uint vpIndex = srcViewProjIndices[v];
    float4x4 VP = viewProjTransforms[vpIndex];
    float4x4 W = worldTransforms[srcWorldIndices[v]];
    float3 n = float3(srcNorm[4u * v], srcNorm[4u * v + 1u], srcNorm[4u * v + 2u]) * (1.0 / 127.0);
    float3 P = float3(srcPos[3u * v], srcPos[3u * v + 1u], srcPos[3u * v + 2u]);
    float3 V = float3(srcVel[3u * v], srcVel[3u * v + 1u], srcVel[3u * v + 2u]);
    float3 interpolated = P - V * (1.0 - gConstants.curFrameWeight);
    float4 clip = mul(mul(float4(interpolated, 1.0), W), VP);

    float alpha;
    uint f = srcFogIndices[v];
    if (f > 0u) {
        RSPFog F = rspFogVector[f - 1u];
        alpha = clamp((max(clip.z, 0.0) / clip.w * F.fogMul + F.fogOffset) / 255.0, 0.0, 1.0);
    } else {
        alpha = float(srcCol[4u * v + 3u]) / 255.0;
    }

    float2 tc = GenerateTexcoords(float2(srcTc[2u * v], srcTc[2u * v + 1u]), srcLookAtIndices[v], n, W);
    float3 color = LightColor(v, P, n, W);

    float w = (clip.w == 0.0) ? 0.000001 : clip.w;
    RSPViewport R = rspViewportVector[vpIndex];
    float3 screen = float3(clip.x / w, clip.y / -w, clip.z / w) * float3(R.scaleX, R.scaleY, R.scaleZ) +
                    float3(R.translateX, R.translateY, R.translateZ);
    dstPos[v] = float4(screen, w);
    dstTc[v] = tc;
    dstCol[v] = float4(color, alpha);
}
