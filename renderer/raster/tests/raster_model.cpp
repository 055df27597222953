/*
 * Works out, from its arguments alone and with no shared state, the 8-bit colour a shader key
 * gives one pixel. inputsFrom turns the draw parameters into Inputs but leaves texel0, texel1 and
 * lodFrac at zero for the caller to fill, for example from sampleTile or sampleNative and
 * lodSelect. pixel then works on its own copy: it converts the texels, runs one or two combiner
 * cycles, may replace alpha by the chroma key, compares alpha and blends last. Since pixel calls
 * convertTexels itself, the texels handed to it must still be unconverted.
 */
#include "raster_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cpu_reference.h"

namespace raster_model {
namespace {

// count must stay below 32, because shifting 1u by 32 is undefined. Example: bits(0x00A00000, 20,
// 4) gives 0xA.
uint32_t bits(uint32_t word, int shift, int count) { return (word >> shift) & ((1u << count) - 1u); }

struct Fields {
    uint32_t ca, cb, cc, cd, aa, ab, ac, ad;
};

// The second set also serves one-cycle keys, for which pixel runs that set alone. The braces fill
// Fields by position, so their order must match its members.
Fields fields(const PRISMO::ShaderDescription& k, bool second) {
    if (!second) {
        return {bits(k.ccL, 20, 4), bits(k.ccH, 28, 4), bits(k.ccL, 15, 5), bits(k.ccH, 15, 3),
                bits(k.ccL, 12, 3), bits(k.ccH, 12, 3), bits(k.ccL, 9, 3),  bits(k.ccH, 9, 3)};
    }
    return {bits(k.ccL, 5, 4),  bits(k.ccH, 24, 4), bits(k.ccL, 0, 5),  bits(k.ccH, 6, 3),
            bits(k.ccH, 21, 3), bits(k.ccH, 3, 3),  bits(k.ccH, 18, 3), bits(k.ccH, 0, 3)};
}

// Clamping first keeps the product within 0 to 255, and the added 0.5 makes the truncating cast
// round to nearest: 0.5 gives 128.
int to8(float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
Rgba to8(const interop::float4& c) { return {to8(c.x), to8(c.y), to8(c.z), to8(c.w)}; }
Rgba to8(const interop::float3& c) { return {to8(c.x), to8(c.y), to8(c.z), 0}; }

// Raw field values 0-5 name the same inputs in every colour slot.
int sharedColor(uint32_t raw, const Rgba& combined, const Inputs& in, int ch) {
    switch (raw) {
        case 0:
            return combined[ch];
        case 1:
            return in.texel0[ch];
        case 2:
            return in.texel1[ch];
        case 3:
            return in.prim[ch];
        case 4:
            return in.shade[ch];
        case 5:
            return in.env[ch];
        default:
            return 0;
    }
}

// Slot c, raw 6-15: key scale, then the alphas and fractions in order, then K5.
int colorC(uint32_t raw, const Rgba& combined, const Inputs& in, int ch) {
    switch (raw) {
        case 6:
            return in.keyScale[ch];
        case 7:
            return combined[3];
        case 8:
            return in.texel0[3];
        case 9:
            return in.texel1[3];
        case 10:
            return in.prim[3];
        case 11:
            return in.shade[3];
        case 12:
            return in.env[3];
        case 13:
            return in.lodFrac;
        case 14:
            return in.primLodFrac;
        case 15:
            return in.k5;
        default:
            return 0;  // 16-31
    }
}

// Slots 0 to 3 are a, b, c and d of (a - b) * c + d. Values 0 to 5 are settled first, so the slots
// differ only from 6 up. The noise byte does not depend on ch, so it is the same in red, green and
// blue.
int colorChannel(int slot, uint32_t raw, const Rgba& combined, const Inputs& in, int ch) {
    if (raw <= 5) return sharedColor(raw, combined, in, ch);
    switch (slot) {
        case 0:
            return raw == 6 ? 255 : (raw == 7 ? int(in.noise & 0xFF) : 0);
        case 1:
            return raw == 6 ? in.keyCenter[ch] : (raw == 7 ? in.k4 : 0);
        case 2:
            return colorC(raw, combined, in, ch);
        default:
            return raw == 6 ? 255 : 0;
    }
}

// Slot c has no use for combined alpha or a constant one: there 0 and 6 select the two LOD
// fractions, so both must be caught before the shared switch.
int alphaValue(int slot, uint32_t raw, const Rgba& combined, const Inputs& in) {
    if (slot == 2 && raw == 0) return in.lodFrac;
    if (slot == 2 && raw == 6) return in.primLodFrac;
    switch (raw) {
        case 0:
            return combined[3];
        case 1:
            return in.texel0[3];
        case 2:
            return in.texel1[3];
        case 3:
            return in.prim[3];
        case 4:
            return in.shade[3];
        case 5:
            return in.env[3];
        case 6:
            return 255;
        default:
            return 0;
    }
}

// The product is rounded and divided by 256, not 255, so full scale times full scale loses a step:
// a = 255, b = 0, c = 255, d = 0 gives 65153 >> 8 = 254. c may be negative, as with a sharpen
// fraction from lodSelect, which pushes the result away from a; only the final sum is clamped.
int combine(int a, int b, int c, int d) { return std::clamp((((a - b) * c + 0x80) >> 8) + d, 0, 255); }

// Results go to a separate out, so all four channels read the same previous colour, including its
// alpha through colour slot c.
Rgba cycle(const Fields& f, const Rgba& combined, const Inputs& in) {
    Rgba out;
    for (int ch = 0; ch < 3; ++ch) {
        out[ch] = combine(colorChannel(0, f.ca, combined, in, ch), colorChannel(1, f.cb, combined, in, ch),
                          colorChannel(2, f.cc, combined, in, ch), colorChannel(3, f.cd, combined, in, ch));
    }
    out[3] = combine(alphaValue(0, f.aa, combined, in), alphaValue(1, f.ab, combined, in),
                     alphaValue(2, f.ac, combined, in), alphaValue(3, f.ad, combined, in));
    return out;
}

// P or M selector: 0 pixel, 1 memory (the blend unit's share, 0 here), 2 blend colour, 3 fog colour.
int selectColor(uint32_t sel, const Rgba& combined, const Inputs& in, int ch) {
    return sel == 0 ? combined[ch] : (sel == 2 ? in.blend[ch] : (sel == 3 ? in.fog[ch] : 0));
}

// Clamping comes before masking, so a clamped coordinate can still repeat inside the tile. extent
// is the last valid index, not a size, and must not be negative. mask is zero for no repeat or a
// power of two; with zero and no clamp, i passes through unchanged, even when negative.
int wrapAxis(int i, uint32_t mask, uint32_t cm, int extent) {
    if (cm & 2u) i = std::clamp(i, 0, extent);
    if (mask != 0) {
        // The bit just above the masked range tells odd repeats from even ones, so it is tested
        // before the mask removes it. Example: mask 8 and i = 9 is in an odd repeat, masks to 1
        // and mirrors to 6.
        const bool mirrored = (cm & 1u) && (i & int(mask)) != 0;
        i &= int(mask) - 1;
        if (mirrored) i = int(mask) - 1 - i;
    }
    return i;
}

Rgba tmemTexel(const Tmem& tmem, const interop::RDPTile& tile, int i, int j) {
    interop::TextureDecodeCB cb{};
    cb.fmt = uint32_t(tile.fmt);
    cb.siz = uint32_t(tile.siz);
    cb.address = uint32_t(tile.address);
    cb.stride = uint32_t(tile.stride);
    cb.tlut = tmem.tlut;
    cb.palette = uint32_t(tile.palette);
    const reference::Color c = reference::textureDecode(tmem.bytes, cb, uint32_t(i), uint32_t(j));
    Rgba out;
    for (int ch = 0; ch < 4; ++ch) out[ch] = to8(c[ch]);
    return out;
}

// Tile texel (i, j), read at (ws, wt) inside it (0..1) in the tile's texture.
Rgba tileTexel(const Texture& texture, const interop::RDPTile& tile, const interop::GPUTile& gpu, int i, int j,
               float withinS, float withinT) {
    // Tile corners are in quarter texels and the lower right one is inclusive: uls 0 and lrs 124
    // give 31, the last index of 32 texels.
    const int extentS = int(std::floor((tile.lrs - tile.uls) / 4.0f)),
              extentT = int(std::floor((tile.lrt - tile.ult) / 4.0f));
    const int ws = wrapAxis(i, uint32_t(tile.masks), uint32_t(tile.cms), extentS);
    const int wt = wrapAxis(j, uint32_t(tile.maskt), uint32_t(tile.cmt), extentT);
    const float xs = (ws + withinS) * gpu.tcScale.x + tile.uls / 4.0f * (gpu.tcScale.x - gpu.ulScale.x);
    const float xt = (wt + withinT) * gpu.tcScale.y + tile.ult / 4.0f * (gpu.tcScale.y - gpu.ulScale.y);
    // The unsigned cast lets a negative coordinate wrap modulo 2^32, so shift and mask act on it
    // as on any other. The clamp below then keeps the index inside the texture.
    const uint32_t cs = (uint32_t(int(std::floor(xs))) + gpu.texelShift[0]) & gpu.texelMask[0];
    const uint32_t ct = (uint32_t(int(std::floor(xt))) + gpu.texelShift[1]) & gpu.texelMask[1];
    const int x = std::clamp(int(cs), 0, int(texture.width) - 1), y = std::clamp(int(ct), 0, int(texture.height) - 1);
    const uint8_t* t = &texture.texels[(size_t(y) * texture.width + size_t(x)) * 4];
    return {t[0], t[1], t[2], t[3]};
}

// U, V, Y in red, green, blue (U and V biased by 128) to RGB, coefficients in 1/128 steps.
Rgba yuvToRgb(const Rgba& t, const std::array<int, 4>& k) {
    // A coefficient of 128 means one, and adding 64 before the shift rounds to nearest: k[0] = 128
    // and v = 10 adds 10 to red. Alpha passes through.
    const int u = t[0] - 128, v = t[1] - 128, y = t[2];
    return {std::clamp(y + ((k[0] * v + 64) >> 7), 0, 255), std::clamp(y + ((k[1] * u + k[2] * v + 64) >> 7), 0, 255),
            std::clamp(y + ((k[3] * u + 64) >> 7), 0, 255), t[3]};
}

// Chroma key: the largest channel distance from the centre times the scale (4.4 fixed point), at most 255.
int keyAlpha(const Rgba& c, const Inputs& in) {
    int alpha = 0;
    // A scale of 16 means one, so a distance of 20 with scale 32 gives 40. A colour at the centre
    // gets alpha 0.
    for (int ch = 0; ch < 3; ++ch) alpha = std::max(alpha, (std::abs(c[ch] - in.keyCenter[ch]) * in.keyScale[ch]) >> 4);
    return std::min(alpha, 255);
}

}  // namespace

void convertTexels(const PRISMO::ShaderDescription& key, Inputs& in) {
    if (bits(key.omH, 20, 2) >= 2) return;  // copy and fill
    // texel1 may be derived from texel0 as sampled, so that value is kept and texel0 is
    // overwritten last. A clear bit 10 or 11 is what asks for conversion.
    const Rgba texel0 = in.texel0;
    if (bits(key.omH, 20, 2) == 1 && bits(key.omH, 9, 1) != 0) {
        in.texel1 = yuvToRgb(texel0, in.convertK);
    } else if (bits(key.omH, 10, 1) == 0) {
        in.texel1 = yuvToRgb(in.texel1, in.convertK);
    }
    if (bits(key.omH, 11, 1) == 0) in.texel0 = yuvToRgb(texel0, in.convertK);
}

Filter filterOf(const PRISMO::ShaderDescription& key) {
    if (bits(key.omH, 13, 1) == 0) return Filter::Point;
    return bits(key.flags, 4, 1) != 0 ? Filter::Bilinear : Filter::ThreePoint;
}

Rgba sampleTile(const Texture& texture, const Tmem& tmem, const interop::RDPTile& tile, const interop::GPUTile& gpu,
                float u, float v, Filter filter) {
    // The shift fields act as multipliers here, and the tile origin is taken off in texels after
    // scaling.
    const float s = u * tile.shifts - tile.uls / 4.0f, t = v * tile.shiftt - tile.ult / 4.0f;
    if ((gpu.flags & 8u) != 0 && tmem.bytes != nullptr) {  // raw memory, point sampled
        const int extentS = int(std::floor((tile.lrs - tile.uls) / 4.0f)),
                  extentT = int(std::floor((tile.lrt - tile.ult) / 4.0f));
        return tmemTexel(tmem, tile, wrapAxis(int(std::floor(s)), uint32_t(tile.masks), uint32_t(tile.cms), extentS),
                         wrapAxis(int(std::floor(t)), uint32_t(tile.maskt), uint32_t(tile.cmt), extentT));
    }
    // A replaced texture is sampled at its own resolution; one made half a texel early is read half a tile texel
    // earlier.
    const bool replaced = (gpu.flags & 2u) != 0, half = replaced && (gpu.flags & 32u) != 0;
    if (filter == Filter::Point) {
        // Without replacement the middle of the tile texel is read. A replaced texture may hold
        // several texels per tile texel, so the fraction is kept to pick among them.
        const float ws = replaced ? s - std::floor(s) : 0.5f, wt = replaced ? t - std::floor(t) : 0.5f;
        return tileTexel(texture, tile, gpu, int(std::floor(s)), int(std::floor(t)), ws - (half ? 0.5f : 0.0f),
                         wt - (half ? 0.5f : 0.0f));
    }
    // Filtered, a replaced texture is filtered on its own texel grid; each tap is read inside its tile texel.
    const float scaleS = replaced ? gpu.tcScale.x : 1.0f, scaleT = replaced ? gpu.tcScale.y : 1.0f;
    const float gs = replaced ? (s - (half ? 0.5f : 0.0f)) * scaleS : s,
                gt = replaced ? (t - (half ? 0.5f : 0.0f)) * scaleT : t;
    // Texel centres lie at .5, hence the offset, and positions are cut to 1/32 texel. Example: s =
    // 2.75 gives 72, so tap 2 with fraction 8. Flooring also keeps negatives right: s = 0.25 gives
    // -8, so tap -1 with fraction 24, and wrapAxis then deals with the -1.
    const int fs = int(std::floor((gs - 0.5f) * 32.0f)), ft = int(std::floor((gt - 0.5f) * 32.0f));
    const int i0 = fs >> 5, j0 = ft >> 5, fx = fs & 31, fy = ft & 31;
    const auto tap = [&](int k, int l) {
        if (!replaced) return tileTexel(texture, tile, gpu, k, l, 0.5f, 0.5f);
        // Goes back from the finer grid to tile texels, so that wrapping still happens in tile
        // units. Example: scale 4 and k = 5 give 1.375, tile texel 1 read at 0.375.
        const float us = (float(k) + 0.5f) / scaleS, ut = (float(l) + 0.5f) / scaleT;
        return tileTexel(texture, tile, gpu, int(std::floor(us)), int(std::floor(ut)), us - std::floor(us),
                         ut - std::floor(ut));
    };
    const Rgba t00 = tap(i0, j0), t10 = tap(i0 + 1, j0), t01 = tap(i0, j0 + 1), t11 = tap(i0 + 1, j0 + 1);
    Rgba out;
    for (int ch = 0; ch < 4; ++ch) {
        if (filter == Filter::ThreePoint) {
            // The triangle of the three taps nearest the sample: below the diagonal from t00, above it from t11.
            out[ch] = fx + fy < 32
                          ? t00[ch] + (((t10[ch] - t00[ch]) * fx + (t01[ch] - t00[ch]) * fy + 16) >> 5)
                          : t11[ch] + (((t01[ch] - t11[ch]) * (32 - fx) + (t10[ch] - t11[ch]) * (32 - fy) + 16) >> 5);
            continue;
        }
        // The four weights add up to 32 * 32 = 1024, so adding 512 and shifting by 10 rounds to
        // nearest.
        out[ch] = (t00[ch] * (32 - fx) * (32 - fy) + t10[ch] * fx * (32 - fy) + t01[ch] * (32 - fx) * fy +
                   t11[ch] * fx * fy + 512) >>
                  10;
    }
    return out;
}

namespace {

// A texel coordinate under a hardware address mode: 0 wrap, 1 mirrored repeat, 2 clamp to edge.
int address(int i, int size, uint32_t mode) {
    if (mode == 2) return std::clamp(i, 0, size - 1);
    // A mirrored period holds the texture forwards and then backwards; the second modulo lifts
    // negative remainders. Example: size 4 mirrored sends 5 to 2 and -1 to 0.
    const int period = mode == 1 ? 2 * size : size;
    int r = ((i % period) + period) % period;
    return r < size ? r : period - 1 - r;
}

}  // namespace

Rgba sampleNative(const Texture& texture, const interop::RDPTile& tile, const interop::GPUTile& gpu, uint32_t n,
                  float u, float v, bool linear) {
    // n must be at least 1, as n - 1 is unsigned. Example: n = 6 gives mirror in S and clamp in T.
    // The tile's own masks and the record's texelMask play no part; the address modes do all the
    // wrapping, on the texture's size.
    const uint32_t modeS = (n - 1) / 3, modeT = (n - 1) % 3;
    // Texels of the tile's texture, before normalising: st scaled, the unscaled origin and the shift added.
    const float s = (u * tile.shifts - tile.uls / 4.0f) * gpu.tcScale.x +
                    tile.uls / 4.0f * (gpu.tcScale.x - gpu.ulScale.x) + float(gpu.texelShift[0]);
    const float t = (v * tile.shiftt - tile.ult / 4.0f) * gpu.tcScale.y +
                    tile.ult / 4.0f * (gpu.tcScale.y - gpu.ulScale.y) + float(gpu.texelShift[1]);
    const int w = int(texture.width), h = int(texture.height);
    auto at = [&](int i, int j, int ch) {
        return double(texture.texels[(size_t(address(j, h, modeT)) * w + size_t(address(i, w, modeS))) * 4 + ch]);
    };
    Rgba out;
    for (int ch = 0; ch < 4; ++ch) {
        if (!linear) {
            out[ch] = int(at(int(std::floor(s)), int(std::floor(t)), ch));
            continue;
        }
        // The weights keep their full fraction here, unlike the 1/32 steps of sampleTile, so the
        // two can differ slightly.
        const double fs = s - 0.5, ft = t - 0.5;
        const int i = int(std::floor(fs)), j = int(std::floor(ft));
        const double a = fs - i, b = ft - j;
        const double c = at(i, j, ch) * (1 - a) * (1 - b) + at(i + 1, j, ch) * a * (1 - b) +
                         at(i, j + 1, ch) * (1 - a) * b + at(i + 1, j + 1, ch) * a * b;
        out[ch] = int(std::lround(c));
    }
    return out;
}

Levels lodSelect(uint32_t omH, float lod, uint32_t tileCount) {
    if (bits(omH, 16, 1) == 0) return {0, 1, 0};
    const bool sharpen = bits(omH, 17, 1) != 0, detail = bits(omH, 18, 1) != 0;
    // With detail on, tile 0 is the detail tile and the regular levels start at 1. last never
    // falls below first, even for a tile count of 0 or 1.
    const int first = detail ? 1 : 0, last = std::max(int(tileCount) - 1, first);
    if (lod < 1.0f) {
        const int f = int(lod * 256.0f);
        // Detail wins over sharpen. Example: lod 0.25 gives 64 with detail, -192 with sharpen and
        // 0 with neither.
        return {0, 1, detail ? f : (sharpen ? f - 256 : 0)};
    }
    // Finds the power of two at or below lod. Example: lod 5 stops at level 2, and 5 / 4 - 1
    // leaves a fraction of 64 towards the next tile.
    int level = 0;
    while (level < 15 && lod >= float(2 << level)) ++level;
    if (first + level >= last) return {uint32_t(last), uint32_t(last), 255};
    return {uint32_t(first + level), uint32_t(first + level + 1),
            std::min(int((lod / float(1 << level) - 1.0f) * 256.0f), 255)};
}

// Unsigned overflow is part of the mixing. Equal arguments give equal noise, so a pixel can be
// reproduced.
uint32_t pixelNoise(uint32_t x, uint32_t y, uint32_t stream) {
    uint32_t h = (x * 0x8da6b343u) ^ (y * 0xd8163841u) ^ (stream * 0xcb1ab31fu);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

Inputs inputsFrom(const Rgba& shade, const interop::RDPParams& rdp, uint32_t x, uint32_t y, uint32_t frame) {
    Inputs in;
    in.shade = shade;
    in.prim = to8(rdp.primColor);
    in.env = to8(rdp.envColor);
    in.blend = to8(rdp.blendColor);
    in.fog = to8(rdp.fogColor);
    in.keyCenter = to8(rdp.keyCenter);
    in.keyScale = to8(rdp.keyScale);
    // This fraction is scaled by 256 and then capped, unlike the colours, which to8 scales by 255.
    in.primLodFrac = std::min(int(std::clamp(rdp.primLOD.x, 0.0f, 1.0f) * 256.0f + 0.5f), 255);
    in.k4 = rdp.convertK[4];
    in.k5 = rdp.convertK[5];
    for (int k = 0; k < 4; ++k) in.convertK[k] = rdp.convertK[k];
    in.noise = pixelNoise(x, y, frame * 4 + 3);
    return in;
}

Rgba pixel(const PRISMO::ShaderDescription& key, const Inputs& sampled, const Rgba& memory, bool& blends) {
    Inputs in = sampled;
    convertTexels(key, in);
    const uint32_t cycleType = bits(key.omH, 20, 2);
    Rgba combined{0, 0, 0, 0};
    // The first cycle sees zeros as its combined colour, and its result feeds the second.
    if (cycleType == 1) combined = cycle(fields(key, false), combined, in);
    combined = cycle(fields(key, true), combined, in);
    // The key measures the finished combiner colour, and must come before alpha compare and the
    // blender, which both use the new alpha.
    if (cycleType <= 1 && bits(key.omH, 8, 1) != 0) combined[3] = keyAlpha(combined, in);
    blends = false;
    if (cycleType == 2) return in.texel0;  // copy
    if (cycleType == 3) return {0, 0, 0, 0};
    if (cycleType <= 1 && (key.omL & 1u) != 0) {
        // Takes the second noise byte, while the combiner uses the lowest. An alpha equal to the
        // threshold passes.
        const int threshold = (key.omL & 2u) != 0 ? int((in.noise >> 8) & 0xFF) : in.blend[3];
        if (combined[3] < threshold) return memory;
    }

    // Two-cycle keys take their selectors two bits lower; the other set is not evaluated.
    const int shift = cycleType == 1 ? 2 : 0;
    const uint32_t p = bits(key.omL, 30 - shift, 2), a = bits(key.omL, 26 - shift, 2);
    const uint32_t m = bits(key.omL, 22 - shift, 2), b = bits(key.omL, 18 - shift, 2);
    const bool force = (key.omL >> 14) & 1u;
    const int av = a == 0 ? combined[3] : (a == 1 ? in.fog[3] : (a == 2 ? in.shade[3] : 0));
    // Selectors 1 and 2 both give full weight, so av + bv can exceed 255; that is why the mix
    // divides by the total.
    const int bv = b == 0 ? 255 - av : (b == 3 ? 0 : 255);
    // Memory whose weight selector is the constant zero does not count as read.
    const bool readsMemory = (p == 1 && a != 3) || (m == 1 && b != 3);
    blends = cycleType <= 1 && (force ? readsMemory : p == 1);
    Rgba out = combined;
    for (int ch = 0; ch < 3; ++ch) {
        const int pc = selectColor(p, combined, in, ch), mc = selectColor(m, combined, in, ch);
        int color = pc;
        // weight is the share of color, and memory gets the rest. Example: av 64 and bv 191 give
        // 64 / 255, so colour 200 over memory 100 becomes 125.
        double weight = 1.0;
        const int total = av + bv;
        if (cycleType <= 1 && (blends || force)) {
            if (total == 0) {
                color = pc;
            } else if (p == 1 && m == 1) {
                weight = 0.0;
            } else if (m == 1) {
                weight = double(av) / total;
            } else if (p == 1) {
                color = mc;
                weight = double(bv) / total;
            } else {
                // With no memory involved the mix is done in integers, and the division truncates.
                color = (pc * av + mc * bv) / total;
            }
        }
        // Without blending, weight is ignored and color is written whole. Alpha is not blended:
        // out[3] stays the combined alpha.
        out[ch] = blends ? int(std::lround(color * weight + memory[ch] * (1.0 - weight))) : color;
    }
    return out;
}

}  // namespace raster_model
