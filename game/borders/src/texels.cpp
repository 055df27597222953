// Texel formats and palettes of the console, to RGBA8.
#include "game/borders/texels.h"

#include <algorithm>
#include <cmath>

namespace qvcws {

namespace {

constexpr std::uint32_t kOpaque = 255;

// Red goes into the lowest byte and alpha into the highest; decodeTexels takes the word apart in
// the same order, whatever the host's byte order.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// Scales 0..31 to 0..255, rounding down: 16 becomes 4080 / 31 = 131, and 31 reaches 255 exactly.
std::uint32_t expand5(std::uint32_t v) { return v * 255 / 31; }
std::uint32_t expand3(std::uint32_t v) { return v * 255 / 7; }
// 255 / 15 is exactly 17, so this repeats the digit: 0xA becomes 0xAA.
std::uint32_t expand4(std::uint32_t v) { return v * 17; }

// Big-endian 5-5-5-1: red in bits 15..11, green 10..6, blue 5..1, alpha bit 0.
std::uint32_t rgba5551(const std::uint8_t* p) {
    // 0xF801 has red 31, green 0, blue 0 and the alpha bit set, which gives opaque red.
    const std::uint32_t v = std::uint32_t(p[0]) << 8 | p[1];
    return rgba(expand5(v >> 11 & 31), expand5(v >> 6 & 31), expand5(v >> 1 & 31), (v & 1) ? kOpaque : 0);
}

// The even texel sits in the high half of the byte: 0x4B holds 4, then 11.
std::uint32_t nibble(const std::uint8_t* data, std::size_t i) {
    return (i % 2 == 0) ? data[i / 2] >> 4 : data[i / 2] & 15;
}

// Does no bounds or null checks; decodeTexels has to verify the data size and the palette before
// calling it.
std::uint32_t texel(const std::uint8_t* data, std::size_t i, TexelFormat format, const Palette* palette) {
    switch (format) {
        case TexelFormat::RGBA16:
            return rgba5551(data + 2 * i);
        case TexelFormat::RGBA32:
            return rgba(data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]);
        case TexelFormat::CI4:
            return (*palette)[nibble(data, i)];
        case TexelFormat::CI8:
            return (*palette)[data[i]];
        // Intensity formats copy the value into alpha as well, so black texels are fully
        // transparent.
        case TexelFormat::I4: {
            const std::uint32_t v = expand4(nibble(data, i));
            return rgba(v, v, v, v);
        }
        case TexelFormat::I8:
            return rgba(data[i], data[i], data[i], data[i]);
        // Three bits of intensity and one of alpha: 0xB is 101 and 1, giving 5 * 255 / 7 = 182,
        // opaque.
        case TexelFormat::IA4: {
            const std::uint32_t n = nibble(data, i);
            const std::uint32_t v = expand3(n >> 1);
            return rgba(v, v, v, (n & 1) ? kOpaque : 0);
        }
        case TexelFormat::IA8: {
            const std::uint32_t v = expand4(data[i] >> 4);
            return rgba(v, v, v, expand4(data[i] & 15));
        }
        case TexelFormat::IA16:
            return rgba(data[2 * i], data[2 * i], data[2 * i], data[2 * i + 1]);
    }
    return 0;
}

// The sizes cover the full range of a 4-bit or 8-bit index, which is why texel can index without a
// check. 0 means the format uses no palette.
std::size_t paletteNeeded(TexelFormat format) {
    if (format == TexelFormat::CI4) return 16;
    if (format == TexelFormat::CI8) return 256;
    return 0;
}

// Clamping comes first because converting a double outside the range of a byte is undefined.
std::uint8_t roundByte(double v) { return std::uint8_t(std::round(std::clamp(v, 0.0, 255.0))); }

}  // namespace

bool parseTexelFormat(std::string_view word, TexelFormat& format) {
    for (const FormatName& entry : Formats) {
        if (entry.word == word) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

// The product is formed in 64 bits, so large sides do not overflow before they are compared with
// the data size.
std::uint64_t texelBytes(TexelFormat format, std::int32_t w, std::int32_t h) {
    const std::uint64_t n = std::uint64_t(std::int64_t(w) * std::int64_t(h));
    switch (format) {
        case TexelFormat::CI4:
        case TexelFormat::I4:
        case TexelFormat::IA4:
            // An odd number of 4-bit texels still occupies its last byte: 3 x 1 needs 2 bytes.
            // Rows are packed without padding.
            return (n + 1) / 2;
        case TexelFormat::CI8:
        case TexelFormat::I8:
        case TexelFormat::IA8:
            return n;
        case TexelFormat::RGBA16:
        case TexelFormat::IA16:
            return 2 * n;
        case TexelFormat::RGBA32:
            return 4 * n;
    }
    return n;
}

// The caller must guarantee 2 * count readable bytes at data. A count of 0 or less gives an empty
// palette.
Palette decodePalette(const std::uint8_t* data, std::int32_t count) {
    Palette palette;
    for (std::int32_t i = 0; i < count; i++) palette.push_back(rgba5551(data + 2 * i));
    return palette;
}

bool decodeTexels(const std::uint8_t* data, std::uint64_t size, TexelFormat format, std::int32_t w, std::int32_t h,
                  const Palette* palette, Image& image) {
    // The checks all come before the resize, so a refused call leaves image untouched. Bounding
    // the sides also bounds the allocation.
    if (w < 1 || h < 1 || w > kMaxTexelSide || h > kMaxTexelSide) return false;
    if (size < texelBytes(format, w, h)) return false;
    const std::size_t needed = paletteNeeded(format);
    if (needed != 0 && (palette == nullptr || palette->size() < needed)) return false;
    image.resize(w, h);
    const std::size_t count = std::size_t(w) * std::size_t(h);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t i = 0; i < count; i++) {
        const std::uint32_t c = texel(data, i, format, palette);
        out[4 * i] = std::uint8_t(c);
        out[4 * i + 1] = std::uint8_t(c >> 8);
        out[4 * i + 2] = std::uint8_t(c >> 16);
        out[4 * i + 3] = std::uint8_t(c >> 24);
    }
    return true;
}

// Draws src over dst with straight, not premultiplied, alpha. An opaque 200 at opacity 0.5 over an
// opaque 100 gives a = 0.5, t = 1 and a result of 150.
void blendOver(std::uint8_t* dst, const std::uint8_t* src, double opacity) {
    const double a = src[3] / 255.0 * opacity;
    if (!(a > 0)) return;  // also refuses a NaN opacity
    const double d = dst[3] / 255.0;
    // Equals d + a * (1 - d), which stays above 0 once a is, so the division below cannot be by
    // zero.
    const double t = d * (1 - a) + a;
    // Weights each colour by its own coverage and divides by the combined alpha, since the stored
    // colour is not premultiplied.
    for (int c = 0; c < 3; c++) dst[c] = roundByte((src[c] * a + dst[c] * d * (1 - a)) / t);
    dst[3] = roundByte(t * 255);
}

}  // namespace qvcws
