// Depth test of one vertex against the background: when the background is nearer or equal, every triangle of the
// range collapses onto that vertex; otherwise the indices are copied. MS: the background is multisampled (sample 0).
#include "common.hlsli"

struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};
[[vk::push_constant]] ConstantBuffer<RSPVertexTestZCB> gConstants;

[[vk::binding(1, 0)]] StructuredBuffer<float4> screenPos;
[[vk::binding(2, 0)]] StructuredBuffer<uint> srcFaceIndices;
[[vk::binding(3, 0)]] RWStructuredBuffer<uint> dstFaceIndices;
#ifdef MS
[[vk::binding(2, 1)]] Texture2DMS<float> gBackgroundDepth;
#else
[[vk::binding(2, 1)]] Texture2D<float> gBackgroundDepth;
#endif

[numthreads(1, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    float4 s = screenPos[gConstants.vertexIndex];
    int2 p = int2(s.xy * gConstants.resolutionScale);
    bool collapse = LoadOrZero(gBackgroundDepth, p) <= s.z;
    for (uint i = 0u; i < gConstants.indexCount; i++) {
        dstFaceIndices[gConstants.dstIndexStart + i] =
            collapse ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + i];
    }
}
