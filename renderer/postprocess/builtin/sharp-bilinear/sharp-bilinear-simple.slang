#version 450
// Sharp Bilinear, after the published technique: the picture is magnified by the largest whole factor that fits
// the output, as nearest-neighbour magnification would, and only the remaining fraction is filtered bilinearly.
// Each texel keeps a flat centre; a band of one magnified pixel at its edges blends into the neighbour, so at a
// whole factor the result is exactly a nearest-neighbour magnification.

layout(push_constant) uniform Push {
    vec4 OutputSize;
    vec4 OriginalSize;
    vec4 SourceSize;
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

void main() {
    vec2 texel = vTexCoord * params.SourceSize.xy;
    vec2 factor = max(floor(params.OutputSize.xy * params.SourceSize.zw), vec2(1.0));
    // Offset from the texel's centre, and the half-width of the part that shows the texel unblended.
    vec2 offset = fract(texel) - 0.5;
    vec2 flatHalf = 0.5 - 0.5 / factor;
    vec2 blend = (offset - clamp(offset, -flatHalf, flatHalf)) * factor + 0.5;
    vec2 coord = (floor(texel) + blend) * params.SourceSize.zw;
    FragColor = vec4(texture(Source, coord).rgb, 1.0);
}
