// Texel formats, palettes and the pixel blend, against values worked out by hand.
#include "game/borders/texels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "border_test_support.h"

namespace qvcws {
namespace {

using testing::pixel;
using testing::rgba;

// Red rises while green falls with the index, so up to 256 entries are all different and a wrong
// palette index cannot pass unnoticed.
Palette rampPalette(int count) {
    Palette p;
    for (int i = 0; i < count; i++) p.push_back(rgba(std::uint8_t(i), std::uint8_t(255 - i), 7, 255));
    return p;
}

TEST(BorderTexels, EveryFormatConverts) {
    struct Case {
        TexelFormat format;
        std::vector<std::uint8_t> bytes;
        int w;
        std::vector<std::uint32_t> pixels;
    };
    const Palette ramp = rampPalette(256);
    const Case cases[] = {
        {TexelFormat::RGBA16,
         {0xFF, 0xFF, 0x08, 0x42, 0xF8, 0x01},
         3,
         {rgba(255, 255, 255, 255), rgba(8, 8, 8, 0), rgba(255, 0, 0, 255)}},
        {TexelFormat::RGBA16, {0x84, 0x20}, 1, {rgba(131, 131, 131, 0)}},  // 16 -> floor(16 * 255 / 31)
        {TexelFormat::RGBA32, {1, 2, 3, 4, 250, 251, 252, 253}, 2, {rgba(1, 2, 3, 4), rgba(250, 251, 252, 253)}},
        {TexelFormat::CI4, {0x12, 0x3F}, 3, {ramp[1], ramp[2], ramp[3]}},
        {TexelFormat::CI8, {200, 0}, 2, {ramp[200], ramp[0]}},
        {TexelFormat::I4, {0xA0}, 2, {rgba(170, 170, 170, 170), rgba(0, 0, 0, 0)}},
        {TexelFormat::I8, {0x80}, 1, {rgba(128, 128, 128, 128)}},
        {TexelFormat::IA4,
         {0xFE, 0x30},
         4,
         {rgba(255, 255, 255, 255), rgba(255, 255, 255, 0), rgba(36, 36, 36, 255), rgba(0, 0, 0, 0)}},
        {TexelFormat::IA8, {0xF0, 0x5A}, 2, {rgba(255, 255, 255, 0), rgba(85, 85, 85, 170)}},
        {TexelFormat::IA16, {0x40, 0x80}, 1, {rgba(64, 64, 64, 128)}},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(decodeTexels(c.bytes.data(), c.bytes.size(), c.format, c.w, 1, &ramp, image)) << int(c.format);
        ASSERT_EQ(image.width, c.w);
        for (int x = 0; x < c.w; x++) EXPECT_EQ(pixel(image, x, 0), c.pixels[x]) << int(c.format) << " x " << x;
    }
}

TEST(BorderTexels, PalettesSizesAndRefusals) {
    // Each entry is two bytes, high byte first, with five bits per colour and one alpha bit:
    // 0x003E has blue 31 and alpha 0, which gives opaque-scale blue 255 with alpha 0.
    const std::uint8_t entries[] = {0xF8, 0x01, 0x00, 0x3E, 0x08, 0x42};
    const Palette p = decodePalette(entries, 3);
    EXPECT_EQ(p, (Palette{rgba(255, 0, 0, 255), rgba(0, 0, 255, 0), rgba(8, 8, 8, 0)}));
    EXPECT_TRUE(decodePalette(entries, 0).empty());

    EXPECT_EQ(texelBytes(TexelFormat::CI4, 3, 1), 2u);
    // Half bytes are rounded up once for the whole image, not per row: 25 texels of 4 bits take
    // 12.5, so 13 bytes, where rounding each row would give 15.
    EXPECT_EQ(texelBytes(TexelFormat::IA4, 5, 5), 13u);
    EXPECT_EQ(texelBytes(TexelFormat::I8, 5, 5), 25u);
    EXPECT_EQ(texelBytes(TexelFormat::IA16, 4096, 4096), 2u * 4096 * 4096);
    EXPECT_EQ(texelBytes(TexelFormat::RGBA32, 2, 2), 16u);

    for (const FormatName& f : Formats) {
        TexelFormat format{};
        EXPECT_TRUE(parseTexelFormat(f.word, format));
        EXPECT_EQ(format, f.format);
    }
    TexelFormat format{};
    EXPECT_FALSE(parseTexelFormat("RGBA16", format));
    EXPECT_FALSE(parseTexelFormat("", format));

    const std::vector<std::uint8_t> bytes(64, 0x11);
    const Palette fifteen = rampPalette(15), sixteen = rampPalette(16);
    Image image;
    image.resize(1, 1);
    EXPECT_FALSE(decodeTexels(bytes.data(), bytes.size(), TexelFormat::I8, 0, 1, nullptr, image));
    // One texel more than the 64 bytes can supply.
    EXPECT_FALSE(decodeTexels(bytes.data(), bytes.size(), TexelFormat::I8, 65, 1, nullptr, image));
    // The palette must cover the format's indices even if the texels use few of them: these bytes
    // only name entry 1, yet 15 entries are refused for CI4 and 16 for CI8.
    EXPECT_FALSE(decodeTexels(bytes.data(), bytes.size(), TexelFormat::CI4, 4, 1, &fifteen, image));
    EXPECT_FALSE(decodeTexels(bytes.data(), bytes.size(), TexelFormat::CI8, 4, 1, nullptr, image));
    EXPECT_FALSE(decodeTexels(bytes.data(), bytes.size(), TexelFormat::CI8, 4, 1, &sixteen, image));
    // The claimed length is far larger than the buffer, so that only the width of 4097 can cause
    // the refusal; the decoder must refuse before it reads any texel.
    EXPECT_FALSE(decodeTexels(bytes.data(), std::uint64_t(1) << 40, TexelFormat::I8, 4097, 1, nullptr, image));
    EXPECT_EQ(image.width, 1) << "a refused decode leaves the image alone";
    EXPECT_TRUE(decodeTexels(bytes.data(), bytes.size(), TexelFormat::CI4, 4, 1, &sixteen, image));
}

TEST(BorderTexels, BlendOverTable) {
    struct Case {
        std::uint32_t dst, src;
        double opacity;
        std::uint32_t result;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Colours are not premultiplied: half-transparent red over a fully transparent pixel stays 255
    // red with alpha 128. Opacity 2 is not cut to 1 beforehand: over opaque 100 grey, red comes to
    // 200 * 2 + 100 * (1 - 2) = 300 and green to -100, which end as 255 and 0. Zero, negative and
    // NaN opacities leave the destination untouched.
    const Case cases[] = {
        {rgba(0, 0, 255), rgba(255, 0, 0), 1, rgba(255, 0, 0)},
        {rgba(0, 0, 255), rgba(255, 0, 0, 128), 1, rgba(128, 0, 127)},
        {rgba(0, 0, 0, 0), rgba(255, 0, 0, 128), 1, rgba(255, 0, 0, 128)},
        {rgba(0, 0, 0, 0), rgba(255, 0, 0), 0.5, rgba(255, 0, 0, 128)},  // 127.5 rounds away from zero
        {rgba(9, 9, 9, 9), rgba(255, 0, 0, 0), 1, rgba(9, 9, 9, 9)},
        {rgba(9, 9, 9, 9), rgba(255, 0, 0), 0, rgba(9, 9, 9, 9)},
        {rgba(9, 9, 9, 9), rgba(255, 0, 0), -1, rgba(9, 9, 9, 9)},
        {rgba(9, 9, 9, 9), rgba(255, 0, 0), nan, rgba(9, 9, 9, 9)},
        {rgba(100, 100, 100), rgba(200, 0, 0), 2, rgba(255, 0, 0)},  // clamped, never wrapped
        {rgba(0, 0, 0, 0), rgba(200, 0, 0), 2, rgba(200, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        std::uint8_t dst[4], src[4];
        // Splits each packed colour from its low byte upwards, so that index 0 is red, the order
        // in which the result is packed again for the comparison.
        for (int i = 0; i < 4; i++) {
            dst[i] = std::uint8_t(c.dst >> (8 * i));
            src[i] = std::uint8_t(c.src >> (8 * i));
        }
        blendOver(dst, src, c.opacity);
        EXPECT_EQ(rgba(dst[0], dst[1], dst[2], dst[3]), c.result)
            << std::hex << c.dst << " " << c.src << " " << c.opacity;
    }
}

}  // namespace
}  // namespace qvcws
