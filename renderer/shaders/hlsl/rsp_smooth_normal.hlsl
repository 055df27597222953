// Gives each vertex of a triangle range the average normal of the faces around it: faces whose corners lie within
// distance 1 of the vertex and share its colour.
struct RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};
[[vk::push_constant]] ConstantBuffer<RSPSmoothNormalCB> gConstants;

[[vk::binding(1, 0)]] StructuredBuffer<float4> srcWorldPos;
[[vk::binding(2, 0)]] StructuredBuffer<uint> srcCol;
[[vk::binding(3, 0)]] StructuredBuffer<uint> srcFaceIndices;
[[vk::binding(4, 0)]] RWStructuredBuffer<float4> dstWorldNorm;

float3 CornerNormal(uint u) {
    float3 Pu = srcWorldPos[u].xyz;
    uint Cu = srcCol[u];
    float3 sum = float3(0.0, 0.0, 0.0);
    uint faceCount = gConstants.indexCount / 3u;
    for (uint f = 0u; f < faceCount; f++) {
        uint base = gConstants.indexStart + 3u * f;
        uint i0 = srcFaceIndices[base];
        uint i1 = srcFaceIndices[base + 1u];
        uint i2 = srcFaceIndices[base + 2u];
        float3 A = srcWorldPos[i0].xyz;
        float3 B = srcWorldPos[i1].xyz;
        float3 C = srcWorldPos[i2].xyz;
        float3 faceNormal = normalize(cross(B - A, C - A));
        uint corners[3] = {i0, i1, i2};
        for (uint j = 0u; j < 3u; j++) {
            float3 d = srcWorldPos[corners[j]].xyz - Pu;
            if (dot(d, d) <= 1.0 && srcCol[corners[j]] == Cu) {
                sum += faceNormal;
            }
        }
    }
    return normalize(sum);
}

[numthreads(64, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    bool active = 3u * id.x < gConstants.indexCount;
    uint vertices[3] = {0u, 0u, 0u};
    float3 normals[3] = {float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0)};
    if (active) {
        for (uint c = 0u; c < 3u; c++) {
            vertices[c] = srcFaceIndices[gConstants.indexStart + 3u * id.x + c];
            normals[c] = CornerNormal(vertices[c]);
        }
    }
    GroupMemoryBarrierWithGroupSync();
    if (active) {
        for (uint c = 0u; c < 3u; c++) {
            dstWorldNorm[vertices[c]] = float4(normals[c], 1.0);
        }
    }
}
