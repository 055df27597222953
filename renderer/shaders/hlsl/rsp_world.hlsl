// World-space position, normal and velocity of a draw's vertices.
#pragma pack_matrix(row_major)

struct RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
[[vk::push_constant]] ConstantBuffer<RSPWorldCB> gConstants;

[[vk::binding(1, 0)]] Buffer<int> srcPos;
[[vk::binding(2, 0)]] Buffer<int> srcVel;
[[vk::binding(3, 0)]] Buffer<int> srcNorm;
[[vk::binding(4, 0)]] Buffer<uint> srcIndices;
[[vk::binding(5, 0)]] StructuredBuffer<float4x4> worldMats;
[[vk::binding(6, 0)]] StructuredBuffer<float4x4> invTWorldMats;
[[vk::binding(7, 0)]] StructuredBuffer<float4x4> prevWorldMats;
[[vk::binding(8, 0)]] RWStructuredBuffer<float4> dstPos;
[[vk::binding(9, 0)]] RWStructuredBuffer<float4> dstNorm;
[[vk::binding(10, 0)]] RWStructuredBuffer<float4> dstVel;

[numthreads(64, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) {
        return;
    }
    uint v = gConstants.vertexStart + id.x;
    uint m = srcIndices[v];
    float3 P = float3(srcPos[3u * v], srcPos[3u * v + 1u], srcPos[3u * v + 2u]);
    float3 V = float3(srcVel[3u * v], srcVel[3u * v + 1u], srcVel[3u * v + 2u]);
    float3 N = float3(srcNorm[4u * v], srcNorm[4u * v + 1u], srcNorm[4u * v + 2u]);
    float4 pos = mul(float4(P - V * (1.0 - gConstants.curFrameWeight), 1.0), worldMats[m]);
    float4 normal = float4(0.0, 0.0, 0.0, 1.0);
    if (any(N != 0.0)) {
        normal = float4(normalize(mul(float4(N, 0.0), invTWorldMats[m]).xyz), 1.0);
    }
    float4 prev = mul(float4(P - V * (1.0 - gConstants.prevFrameWeight), 1.0), prevWorldMats[m]);
    dstPos[v] = pos;
    dstNorm[v] = normal;
    dstVel[v] = pos - prev;
}
