// Texel fetch from a draw call's tile records (rules in raster_design.md): the shift, the tile's origin, then per
// axis clamp, mask and mirror in texel units; point sampling or bilinear filtering with 5-bit fractions, in
// integers. Needs raster_records.glsl and raster_tmem.glsl.

// One axis of a tile: clamp bit 1 of cm clamps to the tile's extent, mask (a width, 0 for none) wraps, mirror bit
// 0 of cm reflects every other repetition.
int wrapAxis(int i, uint mask, uint cm, int extent) {
    if ((cm & 2u) != 0u) i = clamp(i, 0, extent);
    if (mask != 0u) {
        bool mirrored = (cm & 1u) != 0u && (i & int(mask)) != 0;
        i &= int(mask) - 1;
        if (mirrored) i = int(mask) - 1 - i;
    }
    return i;
}

float tileFloat(uint tile, uint word) { return uintBitsToFloat(RDPTiles.words[tile * RDP_TILE_WORDS + word]); }
uint tileWord(uint tile, uint word) { return RDPTiles.words[tile * RDP_TILE_WORDS + word]; }
uint gpuWord(uint tile, uint word) { return GPUTiles.words[tile * GPU_TILE_WORDS + word]; }

TmemTile tmemTile(uint tile) {
    return TmemTile(gpuWord(tile, GPU_TEXTURE_INDEX), tileWord(tile, RDP_TILE_FMT), tileWord(tile, RDP_TILE_SIZ),
                    tileWord(tile, RDP_TILE_STRIDE), tileWord(tile, RDP_TILE_ADDRESS), tileWord(tile, RDP_TILE_PALETTE),
                    RP_OMH & 0xC000u);
}

// Tile texel (i, j) after the tile's clamp, mask and mirror.
ivec2 wrapTexel(uint tile, ivec2 ij) {
    ivec2 extent = ivec2(floor(vec2(tileFloat(tile, TILE_LRS) - tileFloat(tile, TILE_ULS),
                                    tileFloat(tile, TILE_LRS + 1u) - tileFloat(tile, TILE_ULS + 1u)) / 4.0));
    return ivec2(wrapAxis(ij.x, tileWord(tile, TILE_MASKS), tileWord(tile, TILE_CMS), extent.x),
                 wrapAxis(ij.y, tileWord(tile, TILE_MASKS + 1u), tileWord(tile, TILE_CMS + 1u), extent.y));
}

// Raw texture memory only for keys that say a tile reads it (flags bit 8), so other keys drop the decoder.
bool readsRawTMEM(uint tile) { return (RP_FLAGS & 0x100u) != 0u && (gpuWord(tile, GPU_FLAGS) & 8u) != 0u; }

// The texel at tile texel (i, j), wrapped, then placed in the tile's texture.
ivec4 tileTexel(uint tile, ivec2 ij) {
    ivec2 wrapped = wrapTexel(tile, ij);
    vec2 tcScale = vec2(uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE + 1u)));
    vec2 ulScale = vec2(uintBitsToFloat(gpuWord(tile, GPU_UL_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_UL_SCALE + 1u)));
    vec2 origin = vec2(tileFloat(tile, TILE_ULS), tileFloat(tile, TILE_ULS + 1u)) / 4.0;
    // A texture whose origin is not scaled with it (ulScale below tcScale) sits that much further in.
    precise vec2 scaled = (vec2(wrapped) + 0.5) * tcScale + origin * (tcScale - ulScale);
    uvec2 shifted = (uvec2(ivec2(floor(scaled))) + uvec2(gpuWord(tile, GPU_TEXEL_SHIFT), gpuWord(tile, GPU_TEXEL_SHIFT + 1u))) &
                    uvec2(gpuWord(tile, GPU_TEXEL_MASK), gpuWord(tile, GPU_TEXEL_MASK + 1u));
    ivec2 size = max(ivec2(uintBitsToFloat(gpuWord(tile, GPU_TEXTURE_DIMENSIONS)),
                           uintBitsToFloat(gpuWord(tile, GPU_TEXTURE_DIMENSIONS + 1u))), ivec2(1));
    ivec2 c = clamp(ivec2(shifted), ivec2(0), size - 1);
    uint index = gpuWord(tile, GPU_TEXTURE_INDEX);
    precise vec4 texel = clamp(texelFetch(sampler2D(gTextures[index], gNearestClampClampSampler), c, 0), 0.0, 1.0);
    precise vec4 scaledTexel = texel * 255.0 + 0.5;
    return ivec4(scaledTexel);
}

// Texel `which` (0 or 1) of the draw call at texture coordinate uv; 0 without that tile.
ivec4 sampleTile(uint which, vec2 uv, bool bilinear) {
    if (which >= tileCount()) return ivec4(0);
    uint tile = firstTileIndex() + which;
    precise vec2 st = uv * vec2(tileFloat(tile, TILE_SHIFTS), tileFloat(tile, TILE_SHIFTS + 1u)) -
                      vec2(tileFloat(tile, TILE_ULS), tileFloat(tile, TILE_ULS + 1u)) / 4.0;
    // Raw texture memory is point sampled: decoding four taps per tile makes the module too big for the driver.
    if (readsRawTMEM(tile)) return decodeTMEM(tmemTile(tile), uvec2(wrapTexel(tile, ivec2(floor(st)))));
    // Point sampling takes the same four taps with zero fractions, so the texel fetches exist once in the code.
    precise vec2 fixed5 = floor((st - 0.5) * 32.0);
    ivec2 f = ivec2(fixed5);
    ivec2 i0 = bilinear ? f >> 5 : ivec2(floor(st)), frac = bilinear ? f & 31 : ivec2(0);
    ivec4 t00 = tileTexel(tile, i0), t10 = tileTexel(tile, i0 + ivec2(1, 0));
    ivec4 t01 = tileTexel(tile, i0 + ivec2(0, 1)), t11 = tileTexel(tile, i0 + ivec2(1, 1));
    return (t00 * (32 - frac.x) * (32 - frac.y) + t10 * frac.x * (32 - frac.y) + t01 * (32 - frac.x) * frac.y +
            t11 * frac.x * frac.y + 512) >> 10;
}
