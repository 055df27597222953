// Applies screen-position changes: (vertex << 1 | 1, z as 16.16) or (vertex << 1, x and y as signed 14.2 halves).
struct RSPModifyCB {
    uint modifyCount;
};
[[vk::push_constant]] ConstantBuffer<RSPModifyCB> gConstants;

[[vk::binding(1, 0)]] Buffer<uint> srcModifyPos;
[[vk::binding(2, 0)]] RWStructuredBuffer<float4> screenPos;

[numthreads(64, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.modifyCount) {
        return;
    }
    uint w0 = srcModifyPos[2u * id.x];
    uint w1 = srcModifyPos[2u * id.x + 1u];
    uint v = w0 >> 1;
    if ((w0 & 1u) != 0u) {
        screenPos[v].z = float(w1) / 65536.0;
    } else {
        screenPos[v].x = float(int(w1) >> 16) * 0.25;
        screenPos[v].y = float(int(w1 << 16) >> 16) * 0.25;
    }
}
