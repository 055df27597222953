// Interface geometry: positions in pixels moved by a translation and a 4x4 transform, vertex colours multiplied
// into one texture (a 1x1 white one for untextured geometry).
struct Input {
    float4x4 transform;
    float2 translation;
};
[[vk::push_constant]] ConstantBuffer<Input> gInput;
[[vk::binding(1, 0)]] SamplerState gSampler;
[[vk::binding(2, 1)]] Texture2D<float4> gTexture;

struct VertexOutput {
    float4 position : SV_Position;
    [[vk::location(0)]] float4 color : COLOR;
    [[vk::location(1)]] float2 uv : TEXCOORD;
};

VertexOutput VSMain([[vk::location(0)]] float2 position : POSITION, [[vk::location(1)]] float4 color : COLOR,
                    [[vk::location(2)]] float2 uv : TEXCOORD) {
    VertexOutput output;
    output.position = mul(gInput.transform, float4(position + gInput.translation, 0.0, 1.0));
    output.color = color;
    output.uv = uv;
    return output;
}

[[vk::location(0)]] float4 PSMain(VertexOutput input) : SV_Target0 {
    return gTexture.SampleLevel(gSampler, input.uv, 0.0) * input.color;
}
