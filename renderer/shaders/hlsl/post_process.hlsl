// Motion blur along the flow, then exposure against the average luminance and a black/white tone map.
#include "raytracing_params.hlsli"

[[vk::binding(0, 0)]] ConstantBuffer<RaytracingParams> RtParams;
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] Texture2D<float4> gFlow;
[[vk::binding(3, 0)]] Texture2D<float4> gLumaAvg;
[[vk::binding(4, 0)]] SamplerState gSampler;

[[vk::location(0)]] float4 PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0)
    : SV_Target0 {
    float4 c = gInput.SampleLevel(gSampler, uv, 0.0);
    if (RtParams.motionBlurStrength > 0.0 && RtParams.motionBlurSamples > 0u) {
        float2 f = gFlow.SampleLevel(gSampler, uv, 0.0).rg / RtParams.resolution.xy;
        if (length(f) > 0.000001) {
            float strength = RtParams.motionBlurStrength;
            float samples = float(RtParams.motionBlurSamples);
            float4 sum = float4(0.0, 0.0, 0.0, 0.0);
            for (uint i = 0u; i < RtParams.motionBlurSamples; i++) {
                float2 at = clamp(uv - f * strength * 0.5 + f * float(i) * strength / samples, 0.0, 1.0);
                sum += gInput.SampleLevel(gSampler, at, 0.0);
            }
            c = sum / samples;
        }
    }
    c = max(c, 0.0);
    float3 rgb = c.rgb * RtParams.tonemapExposure / gLumaAvg.Load(int3(0, 0, 0)).r;
    rgb = (rgb - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack);
    return clamp(float4(rgb, 1.0), 0.0, 1.0);
}
