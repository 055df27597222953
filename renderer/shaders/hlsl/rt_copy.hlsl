// Copies between colour and depth targets through the console's 16-bit depth word, at the pixel's own position.
// TO_DEPTH: colour to depth; SAMPLES: the input is multisampled with that many samples and the smallest depth wins.
#include "common.hlsli"

#ifdef TO_DEPTH
struct RenderTargetCopyCB {
    uint usesHDR;
};
[[vk::push_constant]] ConstantBuffer<RenderTargetCopyCB> gConstants;
#endif

#ifdef SAMPLES
[[vk::binding(1, 0)]] Texture2DMS<float4> gInput;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
#endif

float4 ReadSample(int2 p, int s) {
#ifdef SAMPLES
    return gInput.Load(p, s);
#else
    return gInput.Load(int3(p, 0));
#endif
}

#ifdef SAMPLES
static const int SampleCount = SAMPLES;
#else
static const int SampleCount = 1;
#endif

// The copy works at the pixel's own position. The full-screen texture coordinate is never negative; reading it keeps
// the vertex stage's output consumed, which the interface between the stages expects.
int2 CopyPosition(float4 position, float2 uv) {
    if (any(uv < 0.0)) {
        discard;
    }
    return int2(position.xy);
}

#ifdef TO_DEPTH
struct PixelOutput {
    [[vk::location(0)]] float4 color : SV_Target0;
    float depth : SV_Depth;
};

PixelOutput PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0) {
    int2 p = CopyPosition(position, uv);
    float depth = 1.0;
    for (int s = 0; s < SampleCount; s++) {
        uint w = Float4ToRGBA16(ReadSample(p, s), 0u, gConstants.usesHDR != 0u);
        depth = min(depth, Depth16ToFloat(w));
    }
    PixelOutput output;
    output.color = float4(0.0, 0.0, 0.0, 0.0);
    output.depth = depth;
    return output;
}
#else
[[vk::location(0)]] float4 PSMain(float4 position : SV_Position, [[vk::location(0)]] float2 uv : TEXCOORD0)
    : SV_Target0 {
    int2 p = CopyPosition(position, uv);
#ifdef SAMPLES
    float depth = 1.0;
    for (int s = 0; s < SampleCount; s++) {
        depth = min(depth, ReadSample(p, s).r);
    }
#else
    float depth = ReadSample(p, 0).r;
#endif
    return RGBA16ToFloat4(FloatToDepth16(depth));
}
#endif
