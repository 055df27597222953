// Composition of the ray-traced lighting layers with gamma 2.2.
[[vk::binding(0, 0)]] SamplerState gSampler;
[[vk::binding(2, 0)]] Texture2D<float4> gDiffuse;
[[vk::binding(3, 0)]] Texture2D<float4> gDirectLight;
[[vk::binding(4, 0)]] Texture2D<float4> gIndirectLight;
[[vk::binding(5, 0)]] Texture2D<float4> gReflection;
[[vk::binding(6, 0)]] Texture2D<float4> gRefraction;
[[vk::binding(7, 0)]] Texture2D<float4> gTransparent;

[[vk::location(0)]] float4 PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0)
    : SV_Target0 {
    float4 d = gDiffuse.SampleLevel(gSampler, uv, 0.0);
    float3 plain = pow(d.rgb, 1.0 / 2.2);
    if (d.a <= 0.000001) {
        return float4(plain, 1.0);
    }
    float3 direct = gDirectLight.SampleLevel(gSampler, uv, 0.0).rgb;
    float3 indirect = gIndirectLight.SampleLevel(gSampler, uv, 0.0).rgb;
    float3 lit = pow(d.rgb * (direct + indirect), 1.0 / 2.2);
    float3 color = lerp(plain, lit, d.a) + gReflection.SampleLevel(gSampler, uv, 0.0).rgb +
                   gRefraction.SampleLevel(gSampler, uv, 0.0).rgb + gTransparent.SampleLevel(gSampler, uv, 0.0).rgb;
    return float4(color, 1.0);
}
