// Per-pixel noise: an integer hash of the pixel and a stream (frame * 4 + use: 0 to 2 the dither-noise variants,
// 3 the combiner's NOISE input and the alpha-compare dither).
uint pixelNoise(uvec2 pixel, uint stream) {
    uint h = pixel.x * 0x8da6b343u ^ pixel.y * 0xd8163841u ^ stream * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}
