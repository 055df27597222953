#version 450
// ScaleFX, after the published edge-interpolation algorithm for pixel art, pass 0 of 5: the colour distance of
// every pixel to four of its neighbours (up-left, up, up-right, right). The other four of each pixel are those
// its neighbours store. The distance is a weighted RGB metric from 0 (equal) to 3 (black and white).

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

vec3 pixel(ivec2 p) {
    return texelFetch(Source, clamp(p, ivec2(0), ivec2(params.SourceSize.xy) - 1), 0).rgb;
}

float colourDistance(vec3 a, vec3 b) {
    vec3 d = a - b;
    float r = 0.5 * (a.r + b.r);
    return sqrt((2.0 + r) * d.r * d.r + 4.0 * d.g * d.g + (3.0 - r) * d.b * d.b);
}

void main() {
    ivec2 p = ivec2(floor(vTexCoord * params.SourceSize.xy));
    vec3 E = pixel(p);
    FragColor = vec4(colourDistance(E, pixel(p + ivec2(-1, -1))), colourDistance(E, pixel(p + ivec2(0, -1))),
                     colourDistance(E, pixel(p + ivec2(1, -1))), colourDistance(E, pixel(p + ivec2(1, 0))));
}
