// The TMEM hash against golden vectors of an independent Python model (tools/tmem_hash_model.py, python3-xxhash),
// plus the properties that tie the versions together.
#include "renderer/texture_cache/tmem_hasher.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using PRISMO::TextureTile;
using PRISMO::TMEMHasher;

namespace {

// The model's TMEM image: splitmix64 words, little-endian; mode 1 keeps only the nibbles 0 and 15.
std::vector<uint8_t> modelTmem(uint64_t seed, int mode) {
    std::vector<uint8_t> out(4096);
    uint64_t state = seed;
    for (size_t i = 0; i < out.size(); i += 8) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int b = 0; b < 8; b++) out[i + b] = static_cast<uint8_t>(z >> (8 * b));
    }
    if (mode == 1) {
        static constexpr uint8_t kNibbles[4] = {0x00, 0x0F, 0xF0, 0xFF};
        for (uint8_t& b : out) b = kNibbles[b & 3];
    }
    return out;
}

TextureTile tileOf(int fmt, int siz, int line, int tmem, int palette) {
    TextureTile t;
    t.fmt = static_cast<uint8_t>(fmt);
    t.siz = static_cast<uint8_t>(siz);
    t.line = static_cast<uint16_t>(line);
    t.tmem = static_cast<uint16_t>(tmem);
    t.palette = static_cast<uint8_t>(palette);
    return t;
}

}  // namespace

TEST(TmemHash, EqualsTheModelsGoldenVectors) {
    std::ifstream in(TMEM_HASH_VECTORS);
    ASSERT_TRUE(in) << TMEM_HASH_VECTORS;
    std::string text;
    int count = 0, versionsSeen = 0;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        uint64_t seed;
        int mode, fmt, siz, line, tmem, palette, width, height, version;
        uint32_t tlut;
        std::string hex;
        fields >> seed >> mode >> fmt >> siz >> line >> tmem >> palette >> width >> height >> tlut >> version >> hex;
        ASSERT_FALSE(fields.fail()) << text;
        const std::vector<uint8_t> image = modelTmem(seed, mode);
        const uint64_t got =
            TMEMHasher::hash(image.data(), tileOf(fmt, siz, line, tmem, palette), static_cast<uint16_t>(width),
                             static_cast<uint16_t>(height), tlut, static_cast<uint32_t>(version));
        ASSERT_EQ(got, std::stoull(hex, nullptr, 16)) << text;
        versionsSeen |= 1 << version;
        count++;
    }
    EXPECT_GT(count, 3000);
    EXPECT_EQ(versionsSeen, 0x3F);
}

TEST(TmemHash, VersionRelations) {
    std::mt19937_64 rng(77);
    for (int n = 0; n < 300; n++) {
        const std::vector<uint8_t> image = modelTmem(rng(), n % 3 == 0 ? 1 : 0);
        const TextureTile tile = tileOf(rng() % 5, rng() % 4, rng() % 40, rng() % 512, rng() % 16);
        const uint16_t w = static_cast<uint16_t>(1 + rng() % 64), h = static_cast<uint16_t>(1 + rng() % 40);
        const uint32_t tlut = (n % 2) ? 0x8000 : 0;
        // Versions 0 and 1 never differ.
        EXPECT_EQ(TMEMHasher::hash(image.data(), tile, w, h, tlut, 0),
                  TMEMHasher::hash(image.data(), tile, w, h, tlut, 1));
    }
    // Stride equal to the row bytes, no palette: one range in every version, so one hash.
    const std::vector<uint8_t> image = modelTmem(5, 0);
    const TextureTile contiguous = tileOf(0, 2, 4, 17, 0);  // 16 texels of 16 bits = 32 bytes = 4 words
    const uint64_t v0 = TMEMHasher::hash(image.data(), contiguous, 16, 9, 0, 0);
    for (uint32_t v = 1; v <= 5; v++) EXPECT_EQ(TMEMHasher::hash(image.data(), contiguous, 16, 9, 0, v), v0);
    // A 4-bit palette tile using every nibble hashes the same palette bytes in versions 4 and 5.
    std::vector<uint8_t> allNibbles = modelTmem(6, 0);
    for (int i = 0; i < 64; i++) allNibbles[i] = static_cast<uint8_t>(i * 17);
    const TextureTile fourBit = tileOf(2, 0, 1, 0, 3);
    EXPECT_EQ(TMEMHasher::hash(allNibbles.data(), fourBit, 16, 8, 0x8000, 4),
              TMEMHasher::hash(allNibbles.data(), fourBit, 16, 8, 0x8000, 5));
}

// The byte stream spelled out by hand for one case, hashed in one call, as xxhsum would over the same bytes.
TEST(TmemHash, FourBitPaletteOfTwoNibblesHashesTwoPaletteWords) {
    std::vector<uint8_t> image = modelTmem(9, 0);
    const TextureTile tile = tileOf(2, 0, 1, 0, 2);  // one word per row, palette 2
    for (int i = 0; i < 16; i++) image[i] = (i & 1) ? 0xF0 : 0x0F;
    std::vector<uint8_t> stream;
    // 16 texels wide = 8 bytes per row, stride 8: contiguous rows 0 and 1 = 16 bytes.
    stream.insert(stream.end(), image.begin(), image.begin() + 16);
    const size_t base = 2048 + 128 * 2;
    stream.insert(stream.end(), image.begin() + base, image.begin() + base + 8);
    stream.insert(stream.end(), image.begin() + base + 120, image.begin() + base + 128);
    const uint8_t trailer[12] = {16, 0, 2, 0, 0x00, 0x80, 0, 0, 1, 0, 0, 2};
    stream.insert(stream.end(), trailer, trailer + 12);
    EXPECT_EQ(TMEMHasher::hash(image.data(), tile, 16, 2, 0x8000, 5), XXH3_64bits(stream.data(), stream.size()));
}

// Heights of 0, the widest tiles, stray size and palette fields: ASan checks nothing is read outside the image.
TEST(TmemHash, HostileTilesStayInsideTheImage) {
    auto image = std::make_unique<std::array<uint8_t, 4096>>();
    std::mt19937_64 rng(3);
    for (uint8_t& b : *image) b = static_cast<uint8_t>(rng());
    for (uint32_t version = 0; version <= 6; version++) {
        for (int siz : {0, 3, 255}) {
            for (int fmt : {0, 255}) {
                for (uint16_t height : {0, 1, 40}) {
                    for (uint16_t width : {0, 1, 65535}) {
                        for (int line : {0, 1, 65535}) {
                            const TextureTile tile = tileOf(fmt, siz, line, 0xFFFF, 255);
                            (void)TMEMHasher::hash(image->data(), tile, width, height, 0x8000, version);
                            (void)TMEMHasher::hash(image->data(), tile, width, height, 0, version);
                        }
                    }
                }
            }
        }
    }
    SUCCEED();
}
