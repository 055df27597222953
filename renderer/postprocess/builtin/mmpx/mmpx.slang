#version 450
// MMPX, after the algorithm published by Morgan McGuire and Mara Gagiu ("MMPX Style-Preserving Pixel Art
// Magnification", Journal of Computer Graphics Techniques, 2021): every source pixel becomes a 2 x 2 block made
// only of colours of its neighbourhood, chosen by exact colour equality and a luminance order, so that lines,
// slopes, corners and single-pixel details keep their shape. Source pixels beyond the edge repeat the edge.

layout(push_constant) uniform Push {
    vec4 SourceSize;
    vec4 OriginalSize;
    vec4 OutputSize;
    uint FrameCount;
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

ivec2 centre;
ivec2 lastTexel;

vec4 src(int dx, int dy) {
    return texelFetch(Source, clamp(centre + ivec2(dx, dy), ivec2(0), lastTexel), 0);
}

// The paper's luminance of 8-bit channels: brighter and more transparent pixels order higher.
int luma(vec4 c) {
    ivec4 q = ivec4(round(clamp(c, 0.0, 1.0) * 255.0));
    return (q.r + q.g + q.b + 1) * (256 - q.a);
}

bool allEq2(vec4 b, vec4 a0, vec4 a1) { return b == a0 && b == a1; }
bool allEq3(vec4 b, vec4 a0, vec4 a1, vec4 a2) { return b == a0 && b == a1 && b == a2; }
bool allEq4(vec4 b, vec4 a0, vec4 a1, vec4 a2, vec4 a3) { return b == a0 && b == a1 && b == a2 && b == a3; }
bool anyEq3(vec4 b, vec4 a0, vec4 a1, vec4 a2) { return b == a0 || b == a1 || b == a2; }
bool noneEq2(vec4 b, vec4 a0, vec4 a1) { return b != a0 && b != a1; }
bool noneEq4(vec4 b, vec4 a0, vec4 a1, vec4 a2, vec4 a3) { return b != a0 && b != a1 && b != a2 && b != a3; }

void main() {
    vec2 position = vTexCoord * params.SourceSize.xy;
    centre = ivec2(floor(position));
    lastTexel = ivec2(params.SourceSize.xy) - 1;
    centre = clamp(centre, ivec2(0), lastTexel);
    bvec2 second = greaterThanEqual(fract(position), vec2(0.5));

    //     P
    //   A B C
    // Q D E F R
    //   G H I
    //     S
    vec4 A = src(-1, -1), B = src(0, -1), C = src(1, -1);
    vec4 D = src(-1, 0), E = src(0, 0), F = src(1, 0);
    vec4 G = src(-1, 1), H = src(0, 1), I = src(1, 1);
    vec4 Q = src(-2, 0), R = src(2, 0);
    // Output block: J K on top, L M below.
    vec4 J = E, K = E, L = E, M = E;

    if (!(A == E && B == E && C == E && D == E && F == E && G == E && H == E && I == E)) {
        vec4 P = src(0, -2), S = src(0, 2);
        int Bl = luma(B), Dl = luma(D), El = luma(E), Fl = luma(F), Hl = luma(H);

        // 1:1 slopes
        if ((D == B && D != H && D != F) && (El >= Dl || E == A) && anyEq3(E, A, C, G) &&
            ((El < Dl) || A != D || E != P || E != Q)) J = D;
        if ((B == F && B != D && B != H) && (El >= Bl || E == C) && anyEq3(E, A, C, I) &&
            ((El < Bl) || C != B || E != P || E != R)) K = B;
        if ((H == D && H != F && H != B) && (El >= Hl || E == G) && anyEq3(E, A, G, I) &&
            ((El < Hl) || G != H || E != S || E != Q)) L = H;
        if ((F == H && F != B && F != D) && (El >= Fl || E == I) && anyEq3(E, C, G, I) &&
            ((El < Fl) || I != H || E != R || E != S)) M = F;

        // Intersections
        if ((E != F && allEq4(E, C, I, D, Q) && allEq2(F, B, H)) && F != src(3, 0)) { K = F; M = F; }
        if ((E != D && allEq4(E, A, G, F, R) && allEq2(D, B, H)) && D != src(-3, 0)) { J = D; L = D; }
        if ((E != H && allEq4(E, G, I, B, P) && allEq2(H, D, F)) && H != src(0, 3)) { L = H; M = H; }
        if ((E != B && allEq4(E, A, C, H, S) && allEq2(B, D, F)) && B != src(0, -3)) { J = B; K = B; }

        // Triangle tips
        if (Bl < El && allEq4(E, G, H, I, S) && noneEq4(E, A, D, C, F)) { J = B; K = B; }
        if (Hl < El && allEq4(E, A, B, C, P) && noneEq4(E, D, G, I, F)) { L = H; M = H; }
        if (Fl < El && allEq4(E, A, D, G, Q) && noneEq4(E, B, C, I, H)) { K = F; M = F; }
        if (Dl < El && allEq4(E, C, F, I, R) && noneEq4(E, B, A, G, H)) { J = D; L = D; }

        // 2:1 slopes
        if (H != B) {
            if (H != A && H != E && H != C) {
                if (allEq3(H, G, F, R) && noneEq2(H, D, src(2, -1))) L = M;
                if (allEq3(H, I, D, Q) && noneEq2(H, F, src(-2, -1))) M = L;
            }
            if (B != I && B != G && B != E) {
                if (allEq3(B, A, F, R) && noneEq2(B, D, src(2, 1))) J = K;
                if (allEq3(B, C, D, Q) && noneEq2(B, F, src(-2, 1))) K = J;
            }
        }
        if (F != D) {
            if (D != I && D != E && D != C) {
                if (allEq3(D, A, H, S) && noneEq2(D, B, src(1, 2))) J = L;
                if (allEq3(D, G, B, P) && noneEq2(D, H, src(1, -2))) L = J;
            }
            if (F != E && F != A && F != G) {
                if (allEq3(F, C, H, S) && noneEq2(F, B, src(-1, 2))) K = M;
                if (allEq3(F, I, B, P) && noneEq2(F, H, src(-1, -2))) M = K;
            }
        }
    }

    FragColor = second.y ? (second.x ? M : L) : (second.x ? K : J);
}
