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

// The texel at tile texel (i, j), wrapped, then placed in the tile's texture at `within` (0..1 inside the tile
// texel; its centre unless a replaced texture shows its finer texels).
ivec4 tileTexel(uint tile, ivec2 ij, vec2 within) {
    ivec2 wrapped = wrapTexel(tile, ij);
    vec2 tcScale = vec2(uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE + 1u)));
    vec2 ulScale = vec2(uintBitsToFloat(gpuWord(tile, GPU_UL_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_UL_SCALE + 1u)));
    vec2 origin = vec2(tileFloat(tile, TILE_ULS), tileFloat(tile, TILE_ULS + 1u)) / 4.0;
    // A texture whose origin is not scaled with it (ulScale below tcScale) sits that much further in.
    precise vec2 scaled = (vec2(wrapped) + within) * tcScale + origin * (tcScale - ulScale);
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

vec2 tileTcScale(uint tile) {
    return vec2(uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE + 1u)));
}

// Tap k of the filter: tile texel k read at `within`, or, on a replaced texture's own grid, that texture's texel k
// read inside the tile texel holding it, so wrap, mirror and clamp stay per tile texel.
ivec4 filterTap(uint tile, ivec2 k, bool onTextureGrid, vec2 gridScale, vec2 within) {
    precise vec2 u = (vec2(k) + 0.5) / gridScale;
    vec2 cell = floor(u);
    return tileTexel(tile, onTextureGrid ? ivec2(cell) : k, onTextureGrid ? u - cell : within);
}

// A tile the frame pipeline marked for a native sampler n (1 + 3 x class S + class T; class 0 wrap, 1 mirror, 2
// clamp) samples its texture with that hardware sampler: linear when the key filters, else nearest. Zero
// gradients read level 0; a texture with its own levels passes the coordinate's real gradients.
#define NATIVE_CASE(n, name)                                                                                          \
    case n:                                                                                                            \
        return linear ? textureGrad(sampler2D(gTextures[index], gLinear##name##Sampler), coord, dx, dy)               \
                      : textureGrad(sampler2D(gTextures[index], gNearest##name##Sampler), coord, dx, dy);
vec4 nativeSample(uint n, bool linear, uint index, vec2 coord, vec2 dx, vec2 dy) {
    switch (n) {
        NATIVE_CASE(1u, WrapWrap)
        NATIVE_CASE(2u, WrapMirror)
        NATIVE_CASE(3u, WrapClamp)
        NATIVE_CASE(4u, MirrorWrap)
        NATIVE_CASE(5u, MirrorMirror)
        NATIVE_CASE(6u, MirrorClamp)
        NATIVE_CASE(7u, ClampWrap)
        NATIVE_CASE(8u, ClampMirror)
        default:
            break;
    }
    return linear ? textureGrad(sampler2D(gTextures[index], gLinearClampClampSampler), coord, dx, dy)
                  : textureGrad(sampler2D(gTextures[index], gNearestClampClampSampler), coord, dx, dy);
}

// The tile texel coordinate st placed in the tile's texture (scale, unscaled origin, shift) and normalised, so the
// hardware sampler wraps, mirrors or clamps at the texture's edges. `uvDx`, `uvDy`: the texture coordinate's change
// per pixel, used when the texture has levels of its own (GPU flags bit 4).
ivec4 nativeTexel(uint tile, uint n, bool linear, vec2 st, vec2 uvDx, vec2 uvDy) {
    vec2 tcScale = vec2(uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_TC_SCALE + 1u)));
    vec2 ulScale = vec2(uintBitsToFloat(gpuWord(tile, GPU_UL_SCALE)), uintBitsToFloat(gpuWord(tile, GPU_UL_SCALE + 1u)));
    vec2 origin = vec2(tileFloat(tile, TILE_ULS), tileFloat(tile, TILE_ULS + 1u)) / 4.0;
    vec2 size = max(vec2(uintBitsToFloat(gpuWord(tile, GPU_TEXTURE_DIMENSIONS)),
                         uintBitsToFloat(gpuWord(tile, GPU_TEXTURE_DIMENSIONS + 1u))), vec2(1.0));
    vec2 shift = vec2(uvec2(gpuWord(tile, GPU_TEXEL_SHIFT), gpuWord(tile, GPU_TEXEL_SHIFT + 1u)));
    precise vec2 coord = (st * tcScale + origin * (tcScale - ulScale) + shift) / size;
    bool levels = (gpuWord(tile, GPU_FLAGS) & 16u) != 0u;
    vec2 perTexel = vec2(tileFloat(tile, TILE_SHIFTS), tileFloat(tile, TILE_SHIFTS + 1u)) * tcScale / size;
    vec2 dx = levels ? uvDx * perTexel : vec2(0.0), dy = levels ? uvDy * perTexel : vec2(0.0);
    vec4 sampled = nativeSample(n, linear, gpuWord(tile, GPU_TEXTURE_INDEX), coord, dx, dy);
    precise vec4 scaledTexel = clamp(sampled, 0.0, 1.0) * 255.0 + 0.5;
    return ivec4(scaledTexel);
}

// Texel `which` (0 or 1) of the draw call from the call's tile `level` at texture coordinate uv; 0 without that
// tile. The key's native sampler bits of texel `which` (flags 19-22, 23-26) switch to a hardware sampler.
ivec4 sampleTile(uint which, uint level, vec2 uv, bool bilinear, vec2 uvDx, vec2 uvDy) {
    if (level >= tileCount()) return ivec4(0);
    uint tile = firstTileIndex() + level;
    precise vec2 st = uv * vec2(tileFloat(tile, TILE_SHIFTS), tileFloat(tile, TILE_SHIFTS + 1u)) -
                      vec2(tileFloat(tile, TILE_ULS), tileFloat(tile, TILE_ULS + 1u)) / 4.0;
    // Raw texture memory is point sampled: decoding four taps per tile makes the module too big for the driver.
    if (readsRawTMEM(tile)) return decodeTMEM(tmemTile(tile), uvec2(wrapTexel(tile, ivec2(floor(st)))));
    uint native = bitsOf(RP_FLAGS, 19u + 4u * which, 4u);
    if (native != 0u) return nativeTexel(tile, native, bilinear, st, uvDx, uvDy);
    // A replaced texture (GPU flags bit 1) is sampled at its own resolution. Point sampled, the position inside the
    // tile texel picks its finer texel; filtered, the taps and fractions come from its own texel grid (tcScale
    // texels per tile texel). One made half a texel toward the origin (bit 5) is read half a tile texel earlier.
    uint gpuFlags = gpuWord(tile, GPU_FLAGS);
    bool replaced = (gpuFlags & 2u) != 0u, onTextureGrid = replaced && bilinear;
    vec2 halfBack = replaced && (gpuFlags & 32u) != 0u ? vec2(0.5) : vec2(0.0);
    vec2 gridScale = onTextureGrid ? tileTcScale(tile) : vec2(1.0);
    precise vec2 grid = onTextureGrid ? (st - halfBack) * gridScale : st;
    // Point sampling takes the same four taps with zero fractions, so the texel fetches exist once in the code.
    precise vec2 fixed5 = floor((grid - 0.5) * 32.0);
    ivec2 f = ivec2(fixed5);
    ivec2 i0 = bilinear ? f >> 5 : ivec2(floor(st)), frac = bilinear ? f & 31 : ivec2(0);
    vec2 within = replaced && !bilinear ? fract(st) - halfBack : vec2(0.5);
    ivec4 t00 = filterTap(tile, i0, onTextureGrid, gridScale, within);
    ivec4 t10 = filterTap(tile, i0 + ivec2(1, 0), onTextureGrid, gridScale, within);
    ivec4 t01 = filterTap(tile, i0 + ivec2(0, 1), onTextureGrid, gridScale, within);
    ivec4 t11 = filterTap(tile, i0 + ivec2(1, 1), onTextureGrid, gridScale, within);
    // Unless the key asks for linear filtering (flags bit 4) the console's three-point filter interpolates in the
    // triangle of the three taps nearest the sample.
    if (bilinear && (RP_FLAGS & 16u) == 0u) {
        if (frac.x + frac.y < 32) return t00 + (((t10 - t00) * frac.x + (t01 - t00) * frac.y + 16) >> 5);
        return t11 + (((t01 - t11) * (32 - frac.x) + (t10 - t11) * (32 - frac.y) + 16) >> 5);
    }
    return (t00 * (32 - frac.x) * (32 - frac.y) + t10 * frac.x * (32 - frac.y) + t01 * (32 - frac.x) * frac.y +
            t11 * frac.x * frac.y + 512) >> 10;
}

// Texture LOD (omH bit 16): the call's tiles are levels; lod is the largest texture-coordinate change per pixel.
// Returns the tiles texel 0 and texel 1 read and the LOD fraction (rules in raster_design.md). Without LOD the
// texels read tiles 0 and 1 and the fraction is 0.
ivec3 lodSelect(float lod) {
    uint omH = RP_OMH;
    if ((omH & (1u << 16)) == 0u) return ivec3(0, 1, 0);
    bool sharpen = (omH & (1u << 17)) != 0u, detail = (omH & (1u << 18)) != 0u;
    int first = detail ? 1 : 0, last = max(int(tileCount()) - 1, first);
    precise float fraction256 = clamp(lod, 0.0, 1.0) * 256.0;
    if (lod < 1.0) {
        // Magnifying: detail blends the detail tile toward level 0, sharpen extrapolates past level 0.
        int frac = detail ? int(fraction256) : (sharpen ? int(fraction256) - 256 : 0);
        return ivec3(0, 1, frac);
    }
    int level = findMSB(uint(min(lod, 32768.0)));
    if (first + level >= last) return ivec3(last, last, 255);
    precise float above = (lod / exp2(float(level)) - 1.0) * 256.0;
    return ivec3(first + level, first + level + 1, min(int(above), 255));
}
