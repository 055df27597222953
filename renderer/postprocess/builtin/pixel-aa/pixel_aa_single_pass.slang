#version 450
// Pixel AA, single pass, after the published technique of sharp anti-aliased pixel-art magnification: pixels
// stay sharp squares at any scale, and only where an output pixel straddles a texel edge are the two texels
// blended by coverage, in linear light, optionally per subpixel.
#include "parameters.inc"

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OutputSize;
    uint Rotation;
    float PIX_AA_SHARP;
    float PIX_AA_SUBPX;
    float PIX_AA_SUBPX_ORIENTATION;
} params;

layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;

#pragma stage vertex
layout(location = 0) in vec4 Position;
layout(location = 1) in vec2 TexCoord;
layout(location = 0) out vec2 vTexCoord;

void main() {
    gl_Position = global.MVP * Position;
    vTexCoord = TexCoord;
}

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;

#include "shared.inc"

void main() {
    vec2 t = vTexCoord * params.SourceSize.xy;
    vec2 footprint = params.SourceSize.xy * params.OutputSize.zw;
    vec3 linear = params.PIX_AA_SUBPX > 0.5
                      ? subpixelSample(Source, t, footprint, params.PIX_AA_SHARP,
                                       int(params.PIX_AA_SUBPX_ORIENTATION + 0.5), params.Rotation)
                      : boxSample(Source, t, footprint, params.PIX_AA_SHARP);
    FragColor = vec4(toDisplay(linear), 1.0);
}
