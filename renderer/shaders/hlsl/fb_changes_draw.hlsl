// Draws only the pixels the game changed: colour (COLOR) or depth, from the images the change reader filled.
struct FbChangesDrawCommonCB {
    uint2 Resolution;
};
[[vk::push_constant]] ConstantBuffer<FbChangesDrawCommonCB> gConstants;

#ifdef COLOR
[[vk::binding(1, 0)]] Texture2D<float4> gColor;
#else
[[vk::binding(2, 0)]] Texture2D<float> gDepth;
#endif
[[vk::binding(3, 0)]] Texture2D<uint> gBoolean;

struct PixelOutput {
    [[vk::location(0)]] float4 color : SV_Target0;
#ifndef COLOR
    float depth : SV_Depth;
#endif
};

PixelOutput PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0) {
    int3 p = int3(uint2(uv * float2(gConstants.Resolution)), 0);
    if (gBoolean.Load(p) == 0u) {
        discard;
    }
    PixelOutput output;
#ifdef COLOR
    output.color = gColor.Load(p);
#else
    output.color = float4(0.0, 0.0, 0.0, 0.0);
    output.depth = gDepth.Load(p).r;
#endif
    return output;
}
