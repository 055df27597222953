// Texels of a tile that reads raw texture memory (GPU tile flag bit 3), decoded from the bytes in gTMEM (set 2) as
// the texture decoder decodes a loaded tile, one texel per tile texel; the palette type is the key's TLUT mode.
// Needs GL_EXT_samplerless_texture_functions and raster_records.glsl.
layout(set = 2, binding = 0) uniform utexture1D gTMEM[8192];

const uint RDP_TILE_FMT = 0u, RDP_TILE_SIZ = 1u, RDP_TILE_STRIDE = 2u, RDP_TILE_ADDRESS = 3u, RDP_TILE_PALETTE = 4u;

struct TmemTile {
    uint index, fmt, siz, stride, address, palette, tlut;
};

uint tmemByte(TmemTile t, uint a) { return texelFetch(gTMEM[t.index], int(a & 4095u), 0).r; }

// Odd rows hold their 4-byte words swapped in pairs. Strides are whole 8-byte lines, so swapping the words of the
// row's offset is flipping bit 2 of the offset itself (no division by the stride).
uint tmemFetch(TmemTile t, uint o, uint upperHalf, bool oddRow, uint mask) {
    uint a = t.address + (oddRow ? o ^ 4u : o);
    return tmemByte(t, (a & mask) | upperHalf);
}

int widen5(uint x) { return int((x << 3) | (x >> 2)); }
ivec4 rgba16Texel(uint w) { return ivec4(widen5((w >> 11) & 31u), widen5((w >> 6) & 31u), widen5((w >> 1) & 31u), int(w & 1u) * 255); }
ivec4 byteTexel(uint r, uint g, uint b, uint a) { return ivec4(uvec4(r, g, b, a)); }

ivec4 paletteTexel(TmemTile t, uint b0, uint n) {
    uint pa = t.siz == 0u ? 2048u + (t.palette << 7) + (n << 3) : 2048u + (b0 << 3);
    uint entry = tmemByte(t, pa + 1u) | (tmemByte(t, pa) << 8);
    if (t.tlut == 0x8000u) return rgba16Texel(entry);
    if (t.tlut == 0xC000u) return byteTexel(entry >> 8, entry >> 8, entry >> 8, entry & 255u);
    return ivec4(0, 0, 0, 255);
}

// Texels of 4 and 8 bits: intensity, intensity-alpha and the colour-index image read without a palette.
ivec4 smallTexel(TmemTile t, uint b0, uint n) {
    if (t.siz == 1u && (t.fmt == 0u || t.fmt == 2u || t.fmt == 4u)) return byteTexel(b0, b0, b0, b0);
    if (t.siz == 1u && t.fmt == 3u) {
        uint i = b0 >> 4, a = b0 & 15u;
        return byteTexel((i << 4) | i, (i << 4) | i, (i << 4) | i, (a << 4) | a);
    }
    if (t.siz == 0u && (t.fmt == 0u || t.fmt == 4u)) return byteTexel((n << 4) | n, (n << 4) | n, (n << 4) | n, (n << 4) | n);
    if (t.siz == 0u && t.fmt == 3u) {
        uint i3 = n & 14u, v = (i3 << 4) | (i3 << 1) | (i3 >> 2);
        return byteTexel(v, v, v, (n & 1u) * 255u);
    }
    if (t.siz == 0u && t.fmt == 2u) {
        uint v = min((t.palette << 4) | n, 255u);
        return byteTexel(v, v, v, v);
    }
    return ivec4(0, 0, 0, 255);
}

ivec4 decodeTMEM(TmemTile t, uvec2 p) {
    bool rgba32 = t.fmt == 0u && t.siz == 3u;
    uint mask = (rgba32 || t.tlut > 0u) ? 2047u : 4095u;
    bool oddRow = (p.y & 1u) != 0u, oddColumn = (p.x & 1u) != 0u;
    uint o0 = p.y * t.stride + ((p.x << (rgba32 ? 2u : t.siz)) >> 1);
    uint b0 = tmemFetch(t, o0, 0u, oddRow, mask), b1 = tmemFetch(t, o0 + 1u, 0u, oddRow, mask);
    uint n = oddColumn ? (b0 & 15u) : (b0 >> 4);
    if (t.tlut > 0u) return paletteTexel(t, b0, n);
    uint o2 = rgba32 ? o0 : o0 + 2u;
    uint b2 = tmemFetch(t, o2, rgba32 ? 2048u : 0u, oddRow, mask), b3 = tmemFetch(t, o2 + 1u, rgba32 ? 2048u : 0u, oddRow, mask);
    if (t.siz == 3u && t.fmt == 0u) return byteTexel(b0, b1, b2, b3);
    if (t.siz == 3u && t.fmt >= 2u && t.fmt <= 4u) return oddColumn ? byteTexel(b0, b1, b0, b1) : byteTexel(b2, b3, b2, b3);
    if (t.siz == 2u && t.fmt == 0u) return rgba16Texel((b0 << 8) | b1);
    if (t.siz == 2u && t.fmt == 3u) return byteTexel(b0, b0, b0, b1);
    if (t.siz == 2u && (t.fmt == 2u || t.fmt == 4u)) return byteTexel(b0, b1, b0, b1);
    if (t.siz <= 1u) return smallTexel(t, b0, n);
    return ivec4(0, 0, 0, 255);
}
