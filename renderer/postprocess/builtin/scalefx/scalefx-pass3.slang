#version 450
// ScaleFX pass 3 of 5: the corner filter and the runs' partners. With the filter on, the square corners of
// shapes stay square; without it they are cut like a diagonal. A two-pixel run is seen from both sides of its
// edge, by the pixel above or beside the step and by the one diagonally across it; a run only one side sees (where
// a slope starts, ends or bends) becomes a plain diagonal cut. Codes, divided by 4: 0 not cut, 1 diagonal,
// 2 horizontal run, 3 vertical run.
#pragma parameter SFX_SCN "ScaleFX Filter Corners" 1.0 0.0 1.0 1.0

layout(push_constant) uniform Push {
    vec4 SourceSize;
    float SFX_SCN;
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

ivec4 codes(int dx, int dy) {
    ivec2 p = clamp(centre + ivec2(dx, dy), ivec2(0), ivec2(params.SourceSize.xy) - 1);
    return ivec4(round(texelFetch(Source, p, 0) * 4.0));
}

int settle(int code, bool partnered) {
    if (code == 4) return params.SFX_SCN > 0.5 ? 0 : 1;
    return (code == 2 || code == 3) && !partnered ? 1 : code;
}

void main() {
    centre = ivec2(floor(vTexCoord * params.SourceSize.xy));
    ivec4 own = codes(0, 0);
    // The same run seen from the far side of the edge: the opposite corner of the diagonal neighbour.
    bool tl = own.x == 2 ? codes(1, -1).z == 2 : (own.x == 3 && codes(-1, 1).z == 3);
    bool tr = own.y == 2 ? codes(-1, -1).w == 2 : (own.y == 3 && codes(1, 1).w == 3);
    bool br = own.z == 2 ? codes(-1, 1).x == 2 : (own.z == 3 && codes(1, -1).x == 3);
    bool bl = own.w == 2 ? codes(1, 1).y == 2 : (own.w == 3 && codes(-1, -1).y == 3);
    FragColor = vec4(settle(own.x, tl), settle(own.y, tr), settle(own.z, br), settle(own.w, bl)) / 4.0;
}
