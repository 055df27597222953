// Copies texels without filtering at the truncated scaled coordinate. SAMPLES: averages that many samples of a
// multisampled input.
struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};
[[vk::push_constant]] ConstantBuffer<TextureCopyCB> gConstants;

#ifdef SAMPLES
[[vk::binding(1, 0)]] Texture2DMS<float4> gInput;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
#endif

[[vk::location(0)]] float4 PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0)
    : SV_Target0 {
    int2 p = int2(uint2(uv * gConstants.uvScale + gConstants.uvScroll));
#ifdef SAMPLES
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int s = 0; s < SAMPLES; s++) {
        sum += gInput.Load(p, s);
    }
    return sum * (1.0 / float(SAMPLES));
#else
    return gInput.Load(int3(p, 0));
#endif
}
