// One triangle that covers the whole target; texture coordinates run 0..1 over the visible area from the top left.
struct VertexOutput {
    float4 position : SV_Position;
    [[vk::location(0)]] float2 uv : TEXCOORD0;
};

VertexOutput VSMain(uint vertexIndex : SV_VertexID) {
    VertexOutput output;
    output.uv = float2(vertexIndex == 2u ? 2.0 : 0.0, vertexIndex == 1u ? 2.0 : 0.0);
    output.position = float4(output.uv.x * 2.0 - 1.0, 1.0 - output.uv.y * 2.0, 1.0, 1.0);
    return output;
}
