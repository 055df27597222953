#version 450
// Resolution-independent scanlines, after the published shader of that name: a sine wave of a chosen number of
// lines over the picture's height darkens the gaps between scanlines whatever the output size, and a subpixel
// mask can be laid over the output pixels.
#pragma parameter amp "Amplitude" 1.25 0.0 2.0 0.05
#pragma parameter phase "Phase" 0.5 0.0 2.0 0.05
#pragma parameter lines_black "Lines Blacks" 0.0 0.0 1.0 0.05
#pragma parameter lines_white "Lines Whites" 1.0 0.0 2.0 0.05
#pragma parameter mask "Mask Layout" 0.0 0.0 19.0 1.0
#pragma parameter mask_weight "Mask Weight" 0.5 0.0 1.0 0.01
#pragma parameter fauxRes "Simulated Image Height" 224.0 144.0 288.0 1.0
#pragma parameter autoscale "Automatic Scale" 0.0 0.0 1.0 1.0

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OriginalSize;
    vec4 OutputSize;
    uint FrameCount;
    float amp;
    float phase;
    float lines_black;
    float lines_white;
    float mask;
    float mask_weight;
    float fauxRes;
    float autoscale;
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

#include "../../include/subpixel_masks.h"

const float Tau = 6.28318531;

void main() {
    vec3 colour = texture(Source, vTexCoord).rgb;
    float lines = params.fauxRes;
    if (params.autoscale > 0.5) {
        // As many lines as the original picture has, rounded so every line covers the same whole number of
        // output pixels.
        float pixelsPerLine = max(round(params.OutputSize.y / max(params.OriginalSize.y, 1.0)), 1.0);
        lines = params.OutputSize.y / pixelsPerLine;
    }
    float wave = sin(Tau * lines * vTexCoord.y + 0.5 * Tau * params.phase);
    float lit = clamp(0.5 + 0.5 * params.amp * wave, 0.0, 1.0);
    vec3 shaded = colour * mix(params.lines_black, params.lines_white, lit);
    vec3 mask = subpixelMask(gl_FragCoord.xy, int(params.mask + 0.5));
    shaded *= mix(vec3(1.0), mask, params.mask_weight);
    FragColor = vec4(clamp(shaded, 0.0, 1.0), 1.0);
}
