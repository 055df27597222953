#version 450
// CRT, fast variant, after Timothy Lottes' published CRT shader: the picture is bent onto a curved tube with
// rounded corners, each source row becomes a scanline with a gaussian vertical profile, rows are resampled
// horizontally with a gaussian of selectable sharpness, and a phosphor mask is laid over the output pixels.
// The work is done in linear light with the tube's gamma and shown with the display's.
#pragma parameter MASK "Mask Type" 1.0 0.0 3.0 1.0
#pragma parameter MASK_INTENSITY "Mask Intensity" 0.5 0.0 1.0 0.05
#pragma parameter SCANLINE_THINNESS "Scanline Intensity" 0.5 0.0 1.0 0.1
#pragma parameter SCAN_BLUR "Sharpness" 2.5 1.0 3.0 0.1
#pragma parameter CURVATURE "Curvature" 0.02 0.0 0.25 0.01
#pragma parameter TRINITRON_CURVE "Trinitron-style Curve" 0.0 0.0 1.0 1.0
#pragma parameter CORNER "Corner Round" 3.0 0.0 11.0 1.0
#pragma parameter CRT_GAMMA "CRT Gamma" 2.4 0.0 51.0 0.1

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OriginalSize;
    vec4 OutputSize;
    uint FrameCount;
    float MASK;
    float MASK_INTENSITY;
    float SCANLINE_THINNESS;
    float SCAN_BLUR;
    float CURVATURE;
    float TRINITRON_CURVE;
    float CORNER;
    float CRT_GAMMA;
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

float tubeGamma() { return max(params.CRT_GAMMA, 0.1); }

// The point of the flat picture seen at `uv` on the curved tube. A Trinitron tube curves in one direction only,
// so its columns stay straight.
vec2 warp(vec2 uv) {
    vec2 p = uv * 2.0 - 1.0;
    float k = params.CURVATURE;
    vec2 bend = params.TRINITRON_CURVE > 0.5 ? vec2(0.0, k * p.x * p.x) : vec2(k * p.y * p.y, k * p.x * p.x);
    p *= 1.0 + bend;
    return p * 0.5 + 0.5;
}

// 1 inside the tube's face, 0 outside, with rounded corners of CORNER pixels (at 240 lines) and a one-pixel
// soft edge.
float face(vec2 uv) {
    vec2 inside = min(uv, 1.0 - uv) * params.OutputSize.xy;
    float radius = params.CORNER * params.OutputSize.y / 240.0;
    vec2 fromCorner = max(vec2(radius) - inside, vec2(0.0));
    float edge = min(inside.x, inside.y);
    float rounded = radius - length(fromCorner);
    return clamp((fromCorner.x > 0.0 && fromCorner.y > 0.0 ? rounded : edge) + 0.5, 0.0, 1.0);
}

vec3 fetch(ivec2 texel) {
    ivec2 last = ivec2(params.SourceSize.xy) - 1;
    return pow(texelFetch(Source, clamp(texel, ivec2(0), last), 0).rgb, vec3(tubeGamma()));
}

// One scanline: the row resampled at `x` (in texels) by a gaussian over the three nearest texels.
vec3 scanline(int row, float x) {
    float sharpness = 1.5 * params.SCAN_BLUR;
    int left = int(floor(x - 0.5));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -1; i <= 2; i++) {
        float d = float(left + i) + 0.5 - x;
        float w = exp2(-sharpness * d * d);
        sum += w * fetch(ivec2(left + i, row));
        total += w;
    }
    return sum / total;
}

// The phosphors in front of output pixel `pixel`, by mask type: 0 none, 1 aperture grille, 2 slot mask,
// 3 shadow mask (staggered dot triads).
vec3 phosphors(vec2 pixel) {
    int type = int(params.MASK + 0.5);
    float dark = 1.0 - params.MASK_INTENSITY;
    if (type <= 0) return vec3(1.0);
    vec3 mask = vec3(dark);
    int column = int(floor(pixel.x));
    int row = int(floor(pixel.y));
    // Shadow-mask triads of alternate row pairs sit between those of their neighbours.
    if (type == 3) column += 2 * ((row / 2) & 1);
    int lit = column % 3;
    mask[lit] = 1.0;
    if (type == 2 && ((row + 2 * ((column / 3) & 1)) % 4) == 3) mask = vec3(dark);
    // Keep the average brightness of the unmasked picture.
    return mask * (3.0 / (1.0 + 2.0 * dark));
}

void main() {
    vec2 uv = warp(vTexCoord);
    vec2 position = uv * params.SourceSize.xy;
    float y = position.y - 0.5;
    int row = int(floor(y));
    float f = y - float(row);
    float thinness = 4.0 + 12.0 * params.SCANLINE_THINNESS;
    float upper = exp2(-thinness * f * f);
    float lower = exp2(-thinness * (1.0 - f) * (1.0 - f));
    vec3 linear = scanline(row, position.x) * upper + scanline(row + 1, position.x) * lower;
    linear *= phosphors(gl_FragCoord.xy) * face(uv);
    FragColor = vec4(pow(clamp(linear, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
