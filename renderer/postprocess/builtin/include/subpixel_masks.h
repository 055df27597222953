// Phosphor and subpixel mask layouts, after the published sub-pixel mask collection for LCD and CRT-like
// masks: which of red, green and blue light each output pixel lets through, as 0 or 1 per channel. Layouts:
//  0 no mask                     1 RGB stripes            2 BGR stripes           3 magenta, green
//  4 green, magenta              5 RGB and black          6 BGR and black         7 doubled RGB stripes
//  8 doubled BGR stripes         9 red, yellow, cyan, blue   10 blue, cyan, yellow, red
// 11 white, black               12 magenta, green, black 13 green, magenta, black 14 doubled RGB and black
// 15 doubled BGR and black      16 RGB slot mask         17 BGR slot mask         18 RGB shadow mask
// 19 BGR shadow mask

const vec3 MaskK = vec3(0.0, 0.0, 0.0);
const vec3 MaskR = vec3(1.0, 0.0, 0.0);
const vec3 MaskG = vec3(0.0, 1.0, 0.0);
const vec3 MaskB = vec3(0.0, 0.0, 1.0);
const vec3 MaskM = vec3(1.0, 0.0, 1.0);
const vec3 MaskY = vec3(1.0, 1.0, 0.0);
const vec3 MaskC = vec3(0.0, 1.0, 1.0);
const vec3 MaskW = vec3(1.0, 1.0, 1.0);

// Element `i` of a repeating column pattern of `period` entries.
vec3 maskStripe(int i, int period, vec3 p0, vec3 p1, vec3 p2, vec3 p3, vec3 p4, vec3 p5, vec3 p6, vec3 p7) {
    vec3 pattern[8] = vec3[8](p0, p1, p2, p3, p4, p5, p6, p7);
    return pattern[i % period];
}

// Triads of three columns whose rows are cut by a black line every fourth row, alternate triads shifted by two
// rows; with `shadow`, alternate row pairs shifted by two columns instead and no black lines.
vec3 maskTriads(ivec2 pixel, bool reversed, bool shadow) {
    int column = pixel.x;
    if (shadow) column += 2 * ((pixel.y / 2) & 1);
    int lit = column % 3;
    vec3 mask = MaskK;
    mask[reversed ? 2 - lit : lit] = 1.0;
    if (!shadow && ((pixel.y + 2 * ((column / 3) & 1)) % 4) == 3) mask = MaskK;
    return mask;
}

vec3 subpixelMask(vec2 fragCoord, int maskLayout) {
    ivec2 pixel = ivec2(floor(fragCoord));
    int x = pixel.x;
    switch (maskLayout) {
        case 1: return maskStripe(x, 3, MaskR, MaskG, MaskB, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 2: return maskStripe(x, 3, MaskB, MaskG, MaskR, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 3: return maskStripe(x, 2, MaskM, MaskG, MaskK, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 4: return maskStripe(x, 2, MaskG, MaskM, MaskK, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 5: return maskStripe(x, 4, MaskR, MaskG, MaskB, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 6: return maskStripe(x, 4, MaskB, MaskG, MaskR, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 7: return maskStripe(x, 6, MaskR, MaskR, MaskG, MaskG, MaskB, MaskB, MaskK, MaskK);
        case 8: return maskStripe(x, 6, MaskB, MaskB, MaskG, MaskG, MaskR, MaskR, MaskK, MaskK);
        case 9: return maskStripe(x, 4, MaskR, MaskY, MaskC, MaskB, MaskK, MaskK, MaskK, MaskK);
        case 10: return maskStripe(x, 4, MaskB, MaskC, MaskY, MaskR, MaskK, MaskK, MaskK, MaskK);
        case 11: return maskStripe(x, 2, MaskW, MaskK, MaskK, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 12: return maskStripe(x, 3, MaskM, MaskG, MaskK, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 13: return maskStripe(x, 3, MaskG, MaskM, MaskK, MaskK, MaskK, MaskK, MaskK, MaskK);
        case 14: return maskStripe(x, 8, MaskR, MaskR, MaskG, MaskG, MaskB, MaskB, MaskK, MaskK);
        case 15: return maskStripe(x, 8, MaskB, MaskB, MaskG, MaskG, MaskR, MaskR, MaskK, MaskK);
        case 16: return maskTriads(pixel, false, false);
        case 17: return maskTriads(pixel, true, false);
        case 18: return maskTriads(pixel, false, true);
        case 19: return maskTriads(pixel, true, true);
        default: return MaskW;
    }
}
