#version 450
// ScaleFX pass 2 of 5: the slope of each cut corner. An edge whose colour runs on along the row beyond the
// corner, past a neighbour of the pixel's own colour that is not cut there itself, is a shallow slope that spans
// two pixels horizontally; the same along the column is a steep one; both at once is the square corner of a
// shape. Codes, divided by 4: 0 not cut, 1 diagonal, 2 horizontal run, 3 vertical run, 4 square corner.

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
layout(set = 0, binding = 2) uniform sampler2D scalefx_pass0;

ivec2 centre;

ivec2 at(int dx, int dy) { return clamp(centre + ivec2(dx, dy), ivec2(0), ivec2(params.SourceSize.xy) - 1); }
vec4 cuts(int dx, int dy) { return texelFetch(Source, at(dx, dy), 0); }
vec4 stored(int dx, int dy) { return texelFetch(scalefx_pass0, at(dx, dy), 0); }

// Two pixels count as alike here when they are much closer to each other than the edge's two sides are.
bool alike(float d, float edge) { return d < 0.5 * edge; }

float slope(float cut, bool runsAlong, bool runsDown) {
    if (cut <= 0.0) return 0.0;
    if (runsAlong && runsDown) return 4.0;
    return runsAlong ? 2.0 : (runsDown ? 3.0 : 1.0);
}

void main() {
    centre = ivec2(floor(vTexCoord * params.SourceSize.xy));
    vec4 own = cuts(0, 0);
    float dEB = stored(0, 0).y, dEF = stored(0, 0).w, dED = stored(-1, 0).w, dEH = stored(0, 1).y;
    float dAB = stored(-1, -1).w, dBC = stored(0, -1).w, dGH = stored(-1, 1).w, dHI = stored(0, 1).w;
    float dAD = stored(-1, 0).y, dDG = stored(-1, 1).y, dCF = stored(1, 0).y, dFI = stored(1, 1).y;

    bool tlRow = alike(dBC, dEB) && alike(dEF, dEB) && cuts(1, 0).x <= 0.0;
    bool tlColumn = alike(dDG, dED) && alike(dEH, dED) && cuts(0, 1).x <= 0.0;
    bool trRow = alike(dAB, dEB) && alike(dED, dEB) && cuts(-1, 0).y <= 0.0;
    bool trColumn = alike(dFI, dEF) && alike(dEH, dEF) && cuts(0, 1).y <= 0.0;
    bool brRow = alike(dGH, dEH) && alike(dED, dEH) && cuts(-1, 0).z <= 0.0;
    bool brColumn = alike(dCF, dEF) && alike(dEB, dEF) && cuts(0, -1).z <= 0.0;
    bool blRow = alike(dHI, dEH) && alike(dEF, dEH) && cuts(1, 0).w <= 0.0;
    bool blColumn = alike(dAD, dED) && alike(dEB, dED) && cuts(0, -1).w <= 0.0;

    FragColor = vec4(slope(own.x, tlRow, tlColumn), slope(own.y, trRow, trColumn), slope(own.z, brRow, brColumn),
                     slope(own.w, blRow, blColumn)) / 4.0;
}
