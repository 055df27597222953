#version 450
// ScaleFX pass 4 of 5: the 3x output. Each pixel becomes 3 x 3 subpixels taken from the original picture: the
// centre keeps the pixel's colour, a cut corner takes the colour of the edge beside it, and a run also takes the
// middle subpixel of its side. Only colours of the original picture appear.

layout(push_constant) uniform Push {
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
layout(set = 0, binding = 1) uniform sampler2D Source;
layout(set = 0, binding = 2) uniform sampler2D refpass;

ivec2 centre;

ivec2 at(int dx, int dy) { return clamp(centre + ivec2(dx, dy), ivec2(0), ivec2(params.SourceSize.xy) - 1); }
ivec4 codes(int dx, int dy) { return ivec4(round(texelFetch(Source, at(dx, dy), 0) * 4.0)); }
vec4 colour(int dx, int dy) { return texelFetch(refpass, at(dx, dy), 0); }

void main() {
    vec2 position = vTexCoord * params.SourceSize.xy;
    centre = ivec2(floor(position));
    ivec2 sub = clamp(ivec2(floor(fract(position) * 3.0)), ivec2(0), ivec2(2));
    // x: top-left, y: top-right, z: bottom-right, w: bottom-left.
    ivec4 e = codes(0, 0);
    ivec2 from = ivec2(0, 0);
    if (sub == ivec2(0, 0) && e.x >= 1) from = ivec2(0, -1);
    if (sub == ivec2(2, 0) && e.y >= 1) from = ivec2(0, -1);
    if (sub == ivec2(2, 2) && e.z >= 1) from = ivec2(0, 1);
    if (sub == ivec2(0, 2) && e.w >= 1) from = ivec2(0, 1);
    if (sub == ivec2(1, 0) && (e.x == 2 || e.y == 2)) from = ivec2(0, -1);
    if (sub == ivec2(1, 2) && (e.w == 2 || e.z == 2)) from = ivec2(0, 1);
    if (sub == ivec2(0, 1) && (e.x == 3 || e.w == 3)) from = ivec2(-1, 0);
    if (sub == ivec2(2, 1) && (e.y == 3 || e.z == 3)) from = ivec2(1, 0);
    FragColor = vec4(colour(from.x, from.y).rgb, 1.0);
}
