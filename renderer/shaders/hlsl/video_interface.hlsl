// Video-interface output: the framebuffer scaled onto the screen with gamma, black past the last half texel.
// PIXEL: each source pixel is drawn flat with a one-screen-pixel transition at its edges.
struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma;
};
[[vk::push_constant]] ConstantBuffer<VideoInterfaceCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] SamplerState gSampler;

[[vk::location(0)]] float4 PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 t : TEXCOORD0)
    : SV_Target0 {
    float2 v = gConstants.videoResolution;
    float2 r = gConstants.textureResolution;
#ifdef PIXEL
    float2 p = t * v;
    float2 c = floor(p + 0.5);
    float2 q = clamp(c + (p - c) / fwidth(p), c - 0.5, c + 0.5);
    float2 uv = q / r;
#else
    float2 uv = t * v / r;
#endif
    float2 edge = (v - 0.5) / r;
    float2 samplePoint = clamp(uv, 0.5 / r, edge);
    float3 color = pow(gInput.SampleLevel(gSampler, samplePoint, 0.0).rgb, gConstants.gamma);
    if (uv.x >= edge.x || uv.y >= edge.y) {
        color = float3(0.0, 0.0, 0.0);
    }
    return float4(color, 1.0);
}
