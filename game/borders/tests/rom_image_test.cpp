// The cartridge image's byte orders and size checks, and the RGBA image value.
#include <gtest/gtest.h>

#include <numeric>

#include "border_test_support.h"
#include "game/borders/image.h"

namespace qvcws {
namespace {

// The bytes count 0, 1, 2 and on, wrapping to 0 after 255, and the head then replaces the first
// ones. Neighbouring bytes after the head differ, so a wrong swap shows up.
std::vector<std::uint8_t> counting(std::size_t size, std::initializer_list<std::uint8_t> head) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(0));
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

TEST(BorderRom, ByteOrdersAreNormalisedToBigEndian) {
    struct Case {
        std::initializer_list<std::uint8_t> head;
        std::size_t group;  // bytes reversed within each group of this size; 1 means none
    };
    for (const Case& c :
         {Case{{0x80, 0x37, 0x12, 0x40}, 1}, Case{{0x37, 0x80, 0x40, 0x12}, 2}, Case{{0x40, 0x12, 0x37, 0x80}, 4}}) {
        const std::vector<std::uint8_t> input = counting(4096, c.head);
        Rom rom;
        std::string error;
        ASSERT_TRUE(rom.assign(input.data(), input.size(), error)) << error;
        ASSERT_EQ(rom.bytes.size(), input.size());
        for (std::size_t i = 0; i < input.size(); i++) {
            // Mirrors the index inside its group: with groups of 4, byte 5 has offset 1, so it
            // comes from 4 + (3 - 1) = 6. With groups of 1 the index stays as it is.
            const std::size_t from = i - i % c.group + (c.group - 1 - i % c.group);
            ASSERT_EQ(rom.bytes[i], input[from]) << "group " << c.group << " byte " << i;
        }
        EXPECT_EQ(rom.bytes[0], 0x80);
        EXPECT_EQ(rom.bytes[3], 0x40);
    }
}

TEST(BorderRom, BadSizesKeepTheOldBytesAndUnknownOrdersEmptyThem) {
    Rom rom;
    std::string error;
    const std::vector<std::uint8_t> good = counting(8192, {0x80, 0x37, 0x12, 0x40});
    ASSERT_TRUE(rom.assign(good.data(), good.size(), error));
    // 4092 is a multiple of 4 but below 4096, 4098 is large enough but not a multiple of 4, and
    // 4095 breaks both rules.
    for (std::size_t size : {4095u, 4092u, 4098u}) {
        const std::vector<std::uint8_t> bad = counting(size, {0x80, 0x37, 0x12, 0x40});
        EXPECT_FALSE(rom.assign(bad.data(), bad.size(), error));
        EXPECT_EQ(error, "ROM is too small or not a multiple of 4 bytes");
        EXPECT_EQ(rom.bytes, good);
    }
    EXPECT_FALSE(rom.assign(nullptr, 4096, error));
    EXPECT_EQ(rom.bytes, good);

    // The size is acceptable here, so the refusal comes from the first word, and this kind of
    // refusal also drops the image held before.
    const std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_FALSE(rom.assign(zeros.data(), zeros.size(), error));
    EXPECT_EQ(error, "not an N64 ROM image");
    EXPECT_TRUE(rom.bytes.empty());

    EXPECT_FALSE(rom.load("/nonexistent/cart.z64", error));
    EXPECT_EQ(error, "cannot open /nonexistent/cart.z64");
}

TEST(BorderImage, ResizeClearsToTransparentBlack) {
    Image image;
    image.resize(3, 2);
    // Dirties the 24 bytes of the 3 x 2 image, so old values left in the 40 bytes of the 2 x 5
    // image would be seen.
    std::fill(image.pixels.begin(), image.pixels.end(), 0xAB);
    image.resize(2, 5);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(2 * 5 * 4, 0));
    image.resize(-1, 5);
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
}  // namespace qvcws
