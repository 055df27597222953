// Framebuffer words written by the game into render-target form. CHANGES: only words that differ from the current
// copy, flagged and counted; otherwise every word. CLEAR: resets the change counter.
#include "common.hlsli"

#ifdef CLEAR
[[vk::binding(0, 0)]] RWStructuredBuffer<uint> gOutputCount;

[numthreads(1, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {
    gOutputCount[0] = 0u;
}
#else
#include "fb_common.hlsli"

[[vk::binding(1, 0)]] Buffer<uint> gNewInput;
#ifdef CHANGES
[[vk::binding(2, 0)]] Buffer<uint> gCurInput;
[[vk::binding(3, 0)]] RWStructuredBuffer<uint> gOutputCount;
#endif
[[vk::binding(0, 1)]] RWTexture2D<float4> gOutputChangeColor;
[[vk::binding(1, 1)]] RWTexture2D<float> gOutputChangeDepth;
[[vk::binding(2, 1)]] RWTexture2D<uint> gOutputChangeBoolean;

[numthreads(8, 8, 1)] void CSMain(uint2 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.resolution.x || id.y >= gConstants.resolution.y) {
        return;
    }
    uint i = id.y * gConstants.resolution.x + id.x;
    uint2 p = gConstants.offset + id;
    uint w, h;
    gOutputChangeBoolean.GetDimensions(w, h);
    if (p.x >= w || p.y >= h) {
        return;
    }
    uint newWord = gNewInput[i];
#ifdef CHANGES
    if (newWord == gCurInput[i]) {
        gOutputChangeBoolean[p] = 0u;
        return;
    }
#endif
    uint word = EndianSwapUINT(newWord, gConstants.siz);
    if (gConstants.fmt == 5u) {
        gOutputChangeDepth[p] = Depth16ToFloat(word);
    } else {
        gOutputChangeColor[p] = UINTToFloat4(word, gConstants.siz, gConstants.fmt);
    }
    gOutputChangeBoolean[p] = 1u;
#ifdef CHANGES
    uint previous;
    InterlockedAdd(gOutputCount[0], 1u, previous);
#endif
}
#endif
