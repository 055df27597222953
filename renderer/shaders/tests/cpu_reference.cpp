/*
 * Carries out on the CPU the arithmetic of texel packing, dithering, depth encoding, texture
 * decoding, framebuffer reinterpretation and vertex processing, one texel or vertex per call. The
 * converters at the top feed textureDecode() and fbReinterpret(), while rspProcess() rests on the
 * two matrix helpers. The functions keep no state between calls. Format combinations that are not
 * handled give a fixed value or pass the input through, and do not raise an error.
 */
#include "cpu_reference.h"

#include <algorithm>
#include <cmath>

#include "renderer/shaders/init_rand_keys.h"

namespace reference {

// Each round mixes b into a and then the new a into b, so the two lines cannot be swapped.
// Unsigned overflow wraps and is part of the result; with zero rounds val0 comes back unchanged.
uint32_t initRand(uint32_t val0, uint32_t val1, uint32_t rounds) {
    uint32_t a = val0, b = val1, s = 0;
    for (uint32_t n = 0; n < rounds; n++) {
        s += 0x9E3779B9u;
        a += ((b << 4) + PRISMO_INIT_RAND_K0) ^ (b + s) ^ ((b >> 5) + PRISMO_INIT_RAND_K1);
        b += ((a << 4) + PRISMO_INIT_RAND_K2) ^ (a + s) ^ ((a >> 5) + PRISMO_INIT_RAND_K3);
    }
    return a;
}

// Returns an offset from 0 to 7 that is added to an 8-bit channel before its low three bits are
// dropped. The tables repeat every 4 by 4 pixels: x = 5, y = 2 gives index 2 * 4 + 1 = 9, which is
// 5 in the first table and 7 in the second.
uint32_t ditherPatternValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed) {
    static const uint32_t magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static const uint32_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    const uint32_t index = ((y & 3) << 2) + (x & 3);
    switch (pattern) {
        case 0:
            return magic[index];
        case 1:
            return bayer[index];
        case 2:
            return seed & 7;
        default:
            return 0;
    }
}

// Size 2 swaps the low two bytes and drops the rest, so 0x1234 becomes 0x3412. Size 3 reverses all
// four bytes, smaller sizes pass through and larger ones give 0.
uint32_t endianSwap(uint32_t w, uint32_t siz) {
    if (siz == 2) return ((w << 8) & 0xFF00) | ((w >> 8) & 0xFF);
    if (siz == 3) return __builtin_bswap32(w);
    return siz < 2 ? w : 0;
}

// Under the default rounding mode ties go to the even neighbour, so 2.5 becomes 2, where
// std::round would give 3.
float roundEven(float v) { return std::nearbyint(v); }

uint32_t floatToUINT8(float v) { return uint32_t(roundEven(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Packs red into bits 11 to 15, green into 6 to 10, blue into 1 to 5 and one alpha bit into bit 0.
uint32_t float4ToRGBA16(const Color& c, uint32_t dither, bool usesHDR) {
    auto channel = [&](float v) {
        const uint32_t x8 = uint32_t(roundEven(std::clamp(v * 255.0f, 0.0f, 255.0f)));
        // The cap stops a bright channel from spilling into its neighbour: 250 + 7 is held at 255
        // and gives 31.
        return std::min(x8 + dither, 255u) >> 3;
    };
    const float k = usesHDR ? 65535.0f : 255.0f;
    // The alpha bit is bit 2 of the scaled alpha, not a half-way threshold. Full alpha leaves 7
    // with either scale and sets the bit, whereas 128 of 255 leaves 0 and clears it.
    const int m = int(std::fmod(roundEven(c[3] * k), 8.0f));
    return (channel(c[0]) << 11) | (channel(c[1]) << 6) | (channel(c[2]) << 1) | (m >= 4 ? 1u : 0u);
}

uint32_t float4ToRGBA32(const Color& c) {
    return (floatToUINT8(c[0]) << 24) | (floatToUINT8(c[1]) << 16) | (floatToUINT8(c[2]) << 8) | floatToUINT8(c[3]);
}

// Repeats the top bits in the low ones so that the range ends exactly at 1: 31 becomes 255, and 16
// becomes 132.
static float widen5(uint32_t x) { return float((x << 3) | (x >> 2)) / 255.0f; }

Color rgba16ToFloat4(uint32_t w) {
    return {widen5((w >> 11) & 31), widen5((w >> 6) & 31), widen5((w >> 1) & 31), float(w & 1)};
}

Color rgba32ToFloat4(uint32_t w) {
    return {float(w >> 24) / 255.0f, float((w >> 16) & 255) / 255.0f, float((w >> 8) & 255) / 255.0f,
            float(w & 255) / 255.0f};
}

Color ia16ToFloat4(uint32_t w) {
    const float i = float((w >> 8) & 255) / 255.0f;
    return {i, i, i, float(w & 255) / 255.0f};
}

// For 8-bit pixels, even columns are taken from red and odd columns from green. Unsupported pairs
// of size and format return 0.
uint32_t float4ToUINT(const Color& c, uint32_t siz, uint32_t fmt, bool oddColumn, uint32_t dither, bool usesHDR) {
    switch (siz) {
        case 1:
            return (fmt == 4 || fmt == 2) ? floatToUINT8(oddColumn ? c[1] : c[0]) : 0;
        case 2:
            return fmt == 0 ? float4ToRGBA16(c, dither, usesHDR) : 0;
        case 3:
            return fmt == 0 ? float4ToRGBA32(c) : 0;
        default:
            return 0;
    }
}

// An 8-bit value fills all four channels and is expected to be at most 255, since it is not
// masked.
Color uintToFloat4(uint32_t w, uint32_t siz, uint32_t fmt) {
    if (siz == 1) {
        const float v = float(w) / 255.0f;
        return {v, v, v, v};
    }
    if (siz == 2 && fmt == 0) return rgba16ToFloat4(w);
    if (siz == 3 && fmt == 0) return rgba32ToFloat4(w);
    return {0, 0, 0, 0};
}

// Encodes an 18-bit depth as a 3-bit count of leading ones and an 11-bit mantissa, leaving the low
// two bits zero. A depth of 0.5 rounds to 0x20000, which has one leading one and a zero mantissa,
// giving 0x2000; a depth of 1 gives 0xFFFC. The input must lie between 0 and 1, as it is not
// clamped.
uint32_t floatToDepth16(float depth) {
    const uint32_t z18 = uint32_t(roundEven(depth * 262143.0f));
    uint32_t e = 0;
    while (e < 7 && (z18 & (0x20000u >> e)) != 0) e++;
    // Counts 6 and 7 share a shift of 0, because at 7 no terminating zero bit follows the ones.
    const uint32_t m = (z18 >> (6 - std::min(6u, e))) & 0x7FF;
    return (e << 13) | (m << 2);
}

float depth16ToFloat(uint32_t w) {
    const uint32_t e = (w & 0xE000) >> 13;
    const uint32_t m = (w & 0x1FFC) >> 2;
    // The second term puts the leading ones back: for e = 3 it is 262144 - 32768 = 0x38000.
    const uint32_t z18 = (m << (6 - std::min(6u, e))) + (262144u - (262144u >> e));
    return float(z18) / 262143.0f;
}

std::array<uint8_t, 4> toUnorm8(const Color& c) {
    std::array<uint8_t, 4> bytes;
    for (int i = 0; i < 4; i++) bytes[i] = uint8_t(roundEven(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
    return bytes;
}

// Decodes one texel from a 4096-byte memory. It computes the byte offset, fetches up to four bytes
// and then interprets them by size and format, or looks the colour up in a palette held in the
// upper half.
Color textureDecode(const uint8_t* tmem, const interop::TextureDecodeCB& cb, uint32_t x, uint32_t y) {
    const bool rgba32 = cb.fmt == 0 && cb.siz == 3;
    const bool paletted = cb.tlut > 0;
    // 32-bit RGBA and paletted texels wrap within the lower 2048 bytes, as the upper half holds
    // the blue and alpha bytes or the palette.
    const uint32_t mask = (rgba32 || paletted) ? 2047 : 4095;
    // Each half holds two bytes of a 32-bit RGBA texel, so its offset advances like that of a
    // 16-bit one.
    const uint32_t shift = rgba32 ? 2 : cb.siz;
    const bool oddRow = (y & 1) != 0;
    const bool oddColumn = (x & 1) != 0;
    auto fetch = [&](uint32_t o, uint32_t half) -> uint32_t {
        uint32_t a;
        if (oddRow) {
            // On odd rows the two 4-byte words of each 8-byte group are swapped, counted from the
            // row start. With a stride of 8, offset 13 has row start 8 and is read from 9. The
            // zero test avoids a division by zero.
            const uint32_t rowStart = cb.stride == 0 ? 0 : (o / cb.stride) * cb.stride;
            a = cb.address + rowStart + ((((o - rowStart) / 4) ^ 1) * 4) + (o & 3);
        } else {
            a = cb.address + o;
        }
        // The half is added after masking, since the 2047 mask would otherwise remove it.
        return tmem[((a & mask) | half) & 4095];
    };
    // The shift counts in half bytes: a 4-bit texel at x = 5 lies in byte 2 of its row, and being
    // odd it uses the low half of that byte.
    const uint32_t o0 = y * cb.stride + ((x << shift) >> 1);
    const uint32_t b0 = fetch(o0, 0), b1 = fetch(o0 + 1, 0);
    const uint32_t n = oddColumn ? (b0 & 15) : (b0 >> 4);
    auto bytes = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    };
    if (paletted) {
        // Palette entries lie 8 bytes apart and a 4-bit palette spans 128 bytes, so palette 2 with
        // index 3 starts at 2048 + 256 + 24 = 2328.
        const uint32_t pa = cb.siz == 0 ? 2048 + (cb.palette << 7) + (n << 3) : 2048 + (b0 << 3);
        const uint32_t entry = tmem[(pa + 1) & 4095] | (uint32_t(tmem[pa & 4095]) << 8);
        if (cb.tlut == 0x8000) return rgba16ToFloat4(entry);
        if (cb.tlut == 0xC000) return ia16ToFloat4(entry);
        return {0, 0, 0, 1};
    }
    // Blue and alpha of 32-bit RGBA sit at the same offset in the upper half; other formats
    // continue with the next two bytes.
    const uint32_t o2 = rgba32 ? o0 : o0 + 2;
    const uint32_t half2 = rgba32 ? 2048 : 0;
    const uint32_t b2 = fetch(o2, half2), b3 = fetch(o2 + 1, half2);
    const uint32_t fmt = cb.fmt;
    switch (cb.siz) {
        case 3:
            if (fmt == 0) return bytes(b0, b1, b2, b3);
            if (fmt >= 2 && fmt <= 4) return oddColumn ? bytes(b0, b1, b0, b1) : bytes(b2, b3, b2, b3);
            break;
        case 2:
            if (fmt == 0) return rgba16ToFloat4((b0 << 8) | b1);
            if (fmt == 3) return bytes(b0, b0, b0, b1);
            if (fmt == 2 || fmt == 4) return bytes(b0, b1, b0, b1);
            break;
        case 1:
            if (fmt == 0 || fmt == 2 || fmt == 4) return bytes(b0, b0, b0, b0);
            if (fmt == 3) {
                const uint32_t i = b0 >> 4, a = b0 & 15;
                return bytes((i << 4) | i, (i << 4) | i, (i << 4) | i, (a << 4) | a);
            }
            break;
        case 0:
            if (fmt == 0 || fmt == 4) return bytes((n << 4) | n, (n << 4) | n, (n << 4) | n, (n << 4) | n);
            if (fmt == 3) {
                // Three intensity bits are repeated to fill eight, and the lowest bit is alpha: n
                // = 11 gives intensity 182 and alpha 1.
                const uint32_t i3 = n & 14, v = (i3 << 4) | (i3 << 1) | (i3 >> 2);
                Color c = bytes(v, v, v, 0);
                c[3] = float(n & 1);
                return c;
            }
            if (fmt == 2) {
                // The palette number supplies the upper four bits, so palette 3 with n = 5 gives
                // 0x35.
                const uint32_t v = (cb.palette << 4) | n;
                return bytes(v, v, v, v);
            }
            break;
    }
    return {0, 0, 0, 1};
}

// Reads one source texel through the callback and converts it as if its stored bits were read in
// the destination format. The cases are tried in order, and a pair that matches none returns the
// source colour unchanged.
Color fbReinterpret(const interop::FbReinterpretCB& cb, const uint8_t* tlut, uint32_t x, uint32_t y,
                    Color (*input)(void* context, int32_t x, int32_t y), void* context) {
    // Only the column is scaled: with a scale of 0.5, columns 6 and 7 both read source column 3.
    const uint32_t sx = uint32_t(std::floor(float(x) * cb.sampleScale));
    const Color s = input(context, int32_t(sx), int32_t(y));
    if (cb.srcFmt == 0 && cb.srcSiz == 2 && cb.dstSiz == 1 && cb.tlutFormat > 0) {
        const uint32_t qx = sx + cb.ditherOffset[0], qy = y + cb.ditherOffset[1];
        const uint32_t seed = initRand(cb.ditherRandomSeed, qy * cb.resolution[0] + qx);
        const uint32_t w = float4ToRGBA16(s, ditherPatternValue(cb.ditherPattern, qx, qy, seed), cb.usesHDR != 0);
        // One 16-bit source pixel covers two 8-bit ones, so the destination column picks the high
        // byte when even and the low byte when odd.
        const uint32_t index = (x & 1) == 0 ? (w >> 8) & 255 : w & 255;
        const uint32_t a = index * 8;
        const uint32_t entry = tlut[(a + 2049) & 4095] | (uint32_t(tlut[(a + 2048) & 4095]) << 8);
        // The format is stored plus one, which leaves 0 to mean that no palette is used.
        if (cb.tlutFormat - 1 == 0x8000) return rgba16ToFloat4(entry);
        if (cb.tlutFormat - 1 == 0xC000) return ia16ToFloat4(entry);
        return {0, 0, 0, 1};
    }
    if (cb.srcSiz == 1 && cb.dstSiz == 1 && (cb.dstFmt == 2 || cb.dstFmt == 4 || cb.dstFmt == 3)) {
        const uint32_t v = floatToUINT8((sx & 1) != 0 ? s[1] : s[0]);
        if (cb.dstFmt == 3) {
            const uint32_t i = v >> 4, a = v & 15;
            const float fi = float((i << 4) | i) / 255.0f;
            return {fi, fi, fi, float((a << 4) | a) / 255.0f};
        }
        const float f = float(v) / 255.0f;
        return {f, f, f, f};
    }
    if (cb.srcFmt == 0 && cb.srcSiz == 2 && cb.dstFmt == 3 && cb.dstSiz == 2) {
        auto c10 = [](float v) { return uint32_t(roundEven(std::clamp(v * 1023.0f, 0.0f, 1023.0f))); };
        // Packs the colour as 10, 10, 10 and 2 bits, then reads the upper 16 bits as intensity and
        // the lower 16 as alpha. Full white packs to 0xFFFFFFFF and stays white.
        const uint32_t w = (c10(s[0]) << 22) | (c10(s[1]) << 12) | (c10(s[2]) << 2) | (c10(s[3]) > 0 ? 3 : 0);
        const float i = float(w >> 16) / 65535.0f;
        return {i, i, i, float(w & 0xFFFF) / 65535.0f};
    }
    return s;
}

// Multiplies a row vector by the matrix, the direction used to take positions from model to world
// and on to clip space.
interop::float4 rowTimes(const interop::float4& x, const interop::float4x4& m) {
    const float v[4] = {x.x, x.y, x.z, x.w};
    float r[4];
    for (int c = 0; c < 4; c++) r[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
    return {r[0], r[1], r[2], r[3]};
}

// Multiplies the matrix by a column, which equals rowTimes() with the transpose. For a pure
// rotation this undoes rowTimes(), so rspProcess() uses it to bring world directions to the
// model-space normal.
interop::float4 timesColumn(const interop::float4x4& m, const interop::float4& x) {
    const float v[4] = {x.x, x.y, x.z, x.w};
    float r[4];
    for (int row = 0; row < 4; row++) {
        r[row] = m.m[row][0] * v[0] + m.m[row][1] * v[1] + m.m[row][2] * v[2] + m.m[row][3] * v[3];
    }
    return {r[0], r[1], r[2], r[3]};
}

namespace {

struct V3 {
    float x, y, z;
};
V3 xyz(const interop::float4& v) { return {v.x, v.y, v.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector is returned as it is, which avoids a division by zero.
V3 normalizeIfLong(V3 v) {
    const float len = std::sqrt(dot(v, v));
    return len > 0 ? V3{v.x / len, v.y / len, v.z / len} : v;
}

}  // namespace

// Takes one vertex from model space to screen space and works out its fog alpha, texture
// coordinates and lit colour. The index arrays select the matrices, fog, look-at and lights for
// each vertex.
RSPVertex rspProcess(const RSPInputs& in, const interop::RSPProcessCB& cb, uint32_t v) {
    const uint32_t vp = in.viewProjIndices[v];
    const interop::float4x4& VP = in.viewProj[vp];
    const interop::float4x4& W = in.world[in.worldIndices[v]];
    const V3 n{in.norm[4 * v] / 127.0f, in.norm[4 * v + 1] / 127.0f, in.norm[4 * v + 2] / 127.0f};
    const V3 P{float(in.pos[3 * v]), float(in.pos[3 * v + 1]), float(in.pos[3 * v + 2])};
    const V3 V{float(in.vel[3 * v]), float(in.vel[3 * v + 1]), float(in.vel[3 * v + 2])};
    // Moves the position back along its velocity: a weight of 1 uses the current position, and 0
    // uses the position minus the whole velocity.
    const float k = 1.0f - cb.curFrameWeight;
    const interop::float4 clip = rowTimes(rowTimes({P.x - V.x * k, P.y - V.y * k, P.z - V.z * k, 1}, W), VP);

    float alpha = in.col[4 * v + 3] / 255.0f;
    // Fog indices are stored plus one, so 0 keeps the vertex's own alpha.
    if (in.fogIndices[v] > 0) {
        const interop::RSPFog& F = in.fogs[in.fogIndices[v] - 1];
        alpha = std::clamp((std::max(clip.z, 0.0f) / clip.w * F.mul + F.offset) / 255.0f, 0.0f, 1.0f);
    }

    interop::float2 tc{in.tc[2 * v], in.tc[2 * v + 1]};
    const uint32_t L = in.lookAtIndices[v];
    // Bit 0 turns texture generation on, bit 1 selects the arc-cosine mapping and the remaining
    // bits are the index: 13 means on, plain mapping, entry 3.
    if (L & 1) {
        const interop::RSPLookAt& A = in.lookAts[L >> 2];
        const V3 X = normalizeIfLong(xyz(timesColumn(W, {A.x.x, A.x.y, A.x.z, 0})));
        const V3 Y = normalizeIfLong(xyz(timesColumn(W, {A.y.x, A.y.y, A.y.z, 0})));
        // Rounding can push the dot product slightly past 1, for which acos would return NaN.
        const float d[2] = {std::clamp(dot(n, X), -1.0f, 1.0f), std::clamp(dot(n, Y), -1.0f, 1.0f)};
        float s[2];
        // Both mappings cover about 0 to 1024, and the incoming coordinates then act as scale
        // factors.
        for (int i = 0; i < 2; i++) s[i] = (L & 2) ? std::acos(-d[i]) * 325.94931f : (d[i] + 1.0f) * 512.0f;
        tc = {tc.x * (1.0f / 65536.0f) * s[0], tc.y * (1.0f / 65536.0f) * s[1]};
    }

    V3 color;
    const uint32_t li = in.lightIndices[v], lc = in.lightCounts[v];
    if (lc == 0) {
        color = {in.col[4 * v] / 255.0f, in.col[4 * v + 1] / 255.0f, in.col[4 * v + 2] / 255.0f};
    } else {
        // The last light of the range is added without a direction, as the base colour. With li =
        // 4 and lc = 3, light 6 is the base and lights 4 and 5 are directional or positional.
        const uint32_t last = li + lc - 1;
        color = {in.lights[last].col.x, in.lights[last].col.y, in.lights[last].col.z};
        for (uint32_t l = li; l < last; l++) {
            const interop::RSPLight& G = in.lights[l];
            float factor;
            V3 dir;
            // A positive kc marks a positional light; otherwise posDir is a direction.
            if (G.kc > 0) {
                const V3 Pw = xyz(rowTimes({P.x, P.y, P.z, 1}, W));
                V3 d{G.posDir.x - Pw.x, G.posDir.y - Pw.y, G.posDir.z - Pw.z};
                const float dist = std::sqrt(d.x * d.x + d.y * d.y + 2 * d.z * d.z);
                if (dist > 0) d = {d.x / dist, d.y / dist, d.z / dist};
                dir = xyz(timesColumn(W, {d.x, d.y, d.z, 0}));
                const float term = 1.0f / (0.5f + 0.0625f * float(G.kc) + (1.0f / 32768.0f) * float(G.kl) * dist +
                                           (1.0f / 524288.0f) * float(G.kq) * dist * dist);
                // A term above 1 wraps instead of saturating: kc = 4 at distance 0 gives 1 / 0.75
                // = 1.333, which becomes about 0.333.
                const float att = std::fmod(term, 1.00000095367431640625f);
                factor = std::clamp(dot(n, dir) * 4.0f, 0.0f, 1.0f) * att;
            } else {
                dir = normalizeIfLong(xyz(timesColumn(W, {G.posDir.x, G.posDir.y, G.posDir.z, 0})));
                factor = std::max(dot(n, dir), 0.0f);
            }
            color = {color.x + G.col.x * factor, color.y + G.col.y * factor, color.z + G.col.z * factor};
        }
        // Capped only after all lights are summed, so the order of the lights does not change
        // where clipping sets in.
        color = {std::min(color.x, 1.0f), std::min(color.y, 1.0f), std::min(color.z, 1.0f)};
    }

    // A zero w is replaced by a tiny value to keep the divisions below finite, and the replacement
    // is also what the output carries.
    const float w = clip.w == 0.0f ? 0.000001f : clip.w;
    const interop::RSPViewport& R = in.viewports[vp];
    RSPVertex out;
    // Dividing y by -w flips the vertical axis, since clip space points up and screen rows run
    // down.
    out.pos = {clip.x / w * R.scale.x + R.translate.x, clip.y / -w * R.scale.y + R.translate.y,
               clip.z / w * R.scale.z + R.translate.z, w};
    out.tc = tc;
    out.col = {color.x, color.y, color.z, alpha};
    return out;
}

}  // namespace reference
