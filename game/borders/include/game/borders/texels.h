#pragma once
// The console's texel formats, 16-bit palettes and LZ16 streams, turned into RGBA8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/borders/image.h"

namespace qvcws {

enum class TexelFormat : std::int32_t { RGBA16, RGBA32, CI4, CI8, I4, I8, IA4, IA8, IA16 };

struct FormatName {
    std::string_view word;
    TexelFormat format;
};
inline constexpr FormatName Formats[] = {
    {"rgba16", TexelFormat::RGBA16}, {"rgba32", TexelFormat::RGBA32}, {"ci4", TexelFormat::CI4},
    {"ci8", TexelFormat::CI8},       {"i4", TexelFormat::I4},         {"i8", TexelFormat::I8},
    {"ia4", TexelFormat::IA4},       {"ia8", TexelFormat::IA8},       {"ia16", TexelFormat::IA16},
};

// Largest width and height a decoder produces, and so the largest LZ16 output it asks for.
inline constexpr std::int32_t kMaxTexelSide = 4096;
inline constexpr std::uint64_t kMaxLz16Output = std::uint64_t(kMaxTexelSide) * kMaxTexelSide;

using Palette = std::vector<std::uint32_t>;  // RGBA8 colours in Image byte order

// Decodes one stream into `out`, at most `outSize` bytes (up to kMaxLz16Output). A stream that ends early with
// its end marker succeeds with the shorter output; `out` keeps what was decoded when it fails.
bool lz16Decompress(const std::uint8_t* src, std::uint64_t srcSize, std::uint64_t outSize,
                    std::vector<std::uint8_t>& out);

bool parseTexelFormat(std::string_view word, TexelFormat& format);
std::uint64_t texelBytes(TexelFormat format, std::int32_t w, std::int32_t h);
// `count` big-endian RGBA 5-5-5-1 entries.
Palette decodePalette(const std::uint8_t* data, std::int32_t count);
// w x h texels (each side 1..kMaxTexelSide) from `size` bytes; CI4 needs 16 palette entries, CI8 256.
bool decodeTexels(const std::uint8_t* data, std::uint64_t size, TexelFormat format, std::int32_t w, std::int32_t h,
                  const Palette* palette, Image& image);
// Lays pixel `src` over `dst` at `opacity` (source alpha / 255 x opacity), both RGBA8, not premultiplied.
void blendOver(std::uint8_t* dst, const std::uint8_t* src, double opacity);

}  // namespace qvcws
