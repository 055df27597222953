#version 450
// ScaleFX pass 1 of 5: which of the pixel's four corners (top-left, top-right, bottom-right, bottom-left) an
// edge cuts. A corner is cut when the two neighbours beside it have one colour (closer than the threshold) that
// differs from the pixel's own and neither runs straight on past the pixel, as a diagonal edge does. Where both
// diagonals of a corner join (anti-aliasing, dithering), the filter leaves the corner alone, or without it the
// closer pair wins. The result is the cut's strength, 0 for none.
#pragma parameter SFX_CLR "ScaleFX Threshold" 0.50 0.01 1.00 0.01
#pragma parameter SFX_SAA "ScaleFX Filter AA" 1.00 0.00 1.00 1.00

layout(push_constant) uniform Push {
    vec4 SourceSize;
    float SFX_CLR;
    float SFX_SAA;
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

ivec2 centre;

// The distances pass 0 stored for the pixel at that offset: to its up-left, up, up-right and right neighbours.
vec4 stored(int dx, int dy) {
    return texelFetch(Source, clamp(centre + ivec2(dx, dy), ivec2(0), ivec2(params.SourceSize.xy) - 1), 0);
}

// A corner whose diagonal neighbour is X and whose side neighbours are O1 and O2.
float cut(float dEX, float dO1O2, float dEO1, float dEO2, float straight1, float straight2) {
    float t = params.SFX_CLR;
    bool joined = dO1O2 < t;
    bool apart = dEO1 >= t && dEO2 >= t;
    bool diagonal = straight1 >= t && straight2 >= t;
    if (!joined || !apart || !diagonal) return 0.0;
    if (dEX < t && (params.SFX_SAA > 0.5 || dO1O2 >= dEX)) return 0.0;
    return 1.0 - 0.5 * dO1O2 / t;
}

void main() {
    centre = ivec2(floor(vTexCoord * params.SourceSize.xy));
    //   A B C
    //   D E F
    //   G H I
    vec4 e = stored(0, 0);
    float dEA = e.x, dEB = e.y, dEC = e.z, dEF = e.w;
    float dED = stored(-1, 0).w, dEG = stored(-1, 1).z, dEH = stored(0, 1).y, dEI = stored(1, 1).x;
    float dBD = stored(-1, 0).z, dBF = stored(1, 0).x, dFH = stored(0, 1).z, dDH = stored(0, 1).x;
    FragColor = vec4(cut(dEA, dBD, dEB, dED, dBF, dDH), cut(dEC, dBF, dEB, dEF, dBD, dFH),
                     cut(dEI, dFH, dEF, dEH, dBF, dDH), cut(dEG, dDH, dED, dEH, dBD, dFH));
}
