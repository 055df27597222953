// Framebuffer bytes between RDRAM (host-order words) and console order: partial words keep their neighbours,
// random images round-trip, and nothing is read or written outside the RDRAM window.
#include "renderer/frame_pipeline/framebuffer_ram.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>

using namespace PRISMO;

namespace {

// Console byte at address A as the host sees it, by shifting the host-order word rather than by indexing.
uint8_t consoleByte(const std::vector<uint8_t>& ram, uint64_t a) {
    // Loads the aligned word that holds `a`, so the RAM must extend to the end of that word; the
    // 2048-byte images here do. Console byte 0 is the top byte of the word: for `a` = 5 the word
    // at 4 is shifted right by 16.
    uint32_t word = 0;
    std::memcpy(&word, ram.data() + (a & ~3ull), 4);
    return uint8_t(word >> (24 - 8 * (a & 3)));
}

Framebuffer framebuffer(uint32_t address, uint32_t width, uint32_t height, uint8_t siz) {
    Framebuffer fb;
    fb.addressStart = address;
    fb.width = width;
    fb.height = height;
    fb.siz = siz;
    // The end is exclusive: address 16, width 3, height 4 and `siz` 2 give 6 bytes a row and an
    // end of 40.
    fb.addressEnd = address + fb.imageRowBytes(width) * height;
    return fb;
}

// Three 16-bit pixels take 6 bytes, one whole word and half of the next. Host bytes lie reversed
// within each word, so console bytes 20 and 21 are host bytes 23 and 22, which hold 0xB7 and 0xB6.
TEST(FramebufferRam, WidthThreeKeepsTheNeighbourBytes) {
    std::vector<uint8_t> ram(64);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(0xA0 + i);
    const RdramView view(ram.data(), ram.size());
    const Framebuffer fb = framebuffer(16, 3, 4, 2);
    std::vector<uint8_t> native;
    ASSERT_EQ(readFramebufferRows(view, fb, 0, 1, native), 6u);
    EXPECT_EQ(native, (std::vector<uint8_t>{0xB3, 0xB2, 0xB1, 0xB0, 0xB7, 0xB6}));

    const uint8_t written[6] = {1, 2, 3, 4, 5, 6};
    // Values 5 and 6 land in host bytes 23 and 22, while 0xB4 and 0xB5 in the same word must
    // survive, so the last word can't simply be overwritten whole.
    ASSERT_EQ(writeFramebufferRows(view, fb, 0, 1, written), 6u);
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 16, ram.begin() + 24),
              (std::vector<uint8_t>{4, 3, 2, 1, 0xB4, 0xB5, 6, 5}));
    EXPECT_EQ(ram[15], 0xAF);
}

TEST(FramebufferRam, RandomImagesRoundTripInConsoleOrder) {
    std::mt19937 rng(20);
    for (int round = 0; round < 200; ++round) {
        // Sizes 1 to 3 leave out the 4-bit size 0, where an odd width would end a row in the
        // middle of a byte.
        const uint8_t siz = uint8_t(1 + rng() % 3);
        const uint32_t width = 1 + rng() % 40, height = 1 + rng() % 8;
        // Addresses are often not word-aligned, which exercises partial words at the start as well
        // as the end. The highest is 126, so even the largest image stays inside the 2048 bytes
        // and the full length is expected back.
        const uint32_t address = (rng() % 64) * (siz == 1 ? 1u : 2u);
        std::vector<uint8_t> ram(2048);
        for (uint8_t& b : ram) b = uint8_t(rng());
        const std::vector<uint8_t> before = ram;
        const RdramView view(ram.data(), ram.size());
        const Framebuffer fb = framebuffer(address, width, height, siz);
        // The end row is exclusive and lies between `rowStart` + 1 and `height`, so the range is
        // never empty.
        const uint32_t rowStart = rng() % height, rowEnd = rowStart + 1 + rng() % (height - rowStart);
        const uint64_t start = address + uint64_t(rowStart) * fb.imageRowBytes(width);
        const uint64_t length = uint64_t(rowEnd - rowStart) * fb.imageRowBytes(width);

        std::vector<uint8_t> native;
        ASSERT_EQ(readFramebufferRows(view, fb, rowStart, rowEnd, native), length);
        for (uint64_t i = 0; i < length; ++i) ASSERT_EQ(native[i], consoleByte(ram, start + i)) << round << " " << i;

        std::vector<uint8_t> image(length);
        for (uint8_t& b : image) b = uint8_t(rng());
        ASSERT_EQ(writeFramebufferRows(view, fb, rowStart, rowEnd, image.data()), length);
        // Checks the whole RAM, not just the image, so a stray write to a neighbouring byte or row
        // fails too.
        for (uint64_t a = 0; a < ram.size(); ++a) {
            const bool inRange = a >= start && a < start + length;
            ASSERT_EQ(consoleByte(ram, a), inRange ? image[a - start] : consoleByte(before, a)) << round << " " << a;
        }
        std::vector<uint8_t> again;
        readFramebufferRows(view, fb, rowStart, rowEnd, again);
        again.resize(length);
        EXPECT_EQ(again, image) << round;
    }
}

TEST(FramebufferRam, ReadsWritesAndHashesStayInsideTheWindow) {
    // The window is the first 256 bytes; the rest guards what must never be touched.
    std::vector<uint8_t> ram(512, 0x5A);
    const RdramView view(ram.data(), 256);
    // Two rows of 32 bytes cover 240 to 304, of which only the first 16 bytes lie inside the
    // window.
    const Framebuffer straddling = framebuffer(240, 16, 2, 2);
    std::vector<uint8_t> native(4, 0xEE);
    EXPECT_EQ(readFramebufferRows(view, straddling, 0, 2, native), 16u);
    ASSERT_EQ(native.size(), 64u);
    // The return value counts the bytes really read, but the buffer still spans all requested
    // rows, with zeros for the part outside the window.
    for (size_t i = 16; i < 64; ++i) EXPECT_EQ(native[i], 0) << i;
    const std::vector<uint8_t> image(64, 0x11);
    EXPECT_EQ(writeFramebufferRows(view, straddling, 0, 2, image.data()), 16u);
    for (size_t i = 256; i < ram.size(); ++i) ASSERT_EQ(ram[i], 0x5A) << i;
    // The hash runs over the RAM bytes as stored, without reordering, and is cut at the window's
    // end.
    EXPECT_EQ(hashRamBytes(view, 240, 64), XXH3_64bits(ram.data() + 240, 16));

    // The image runs past the 32-bit address limit; an end wrapped to 32 bits would be 0x24800 and
    // make the range seem to lie low in memory.
    const Framebuffer outside = framebuffer(0xFFFFF000, 320, 240, 2);
    EXPECT_EQ(readFramebufferRows(view, outside, 0, 240, native), 0u);
    EXPECT_EQ(writeFramebufferRows(view, outside, 0, 240, native.data()), 0u);
    EXPECT_EQ(hashRamBytes(view, 0xFFFFF000, 640 * 240), XXH3_64bits(nullptr, 0));
    // Here the row offset carries even the first requested byte past the 32-bit limit, not just
    // the end.
    const Framebuffer rowsBeyond = framebuffer(0xFFFFFF00, 320, 240, 3);
    EXPECT_EQ(readFramebufferRows(view, rowsBeyond, 100, 240, native), 0u);
    for (size_t i = 256; i < ram.size(); ++i) ASSERT_EQ(ram[i], 0x5A) << i;
}

TEST(FramebufferRecord, RangesDitherAndLastWrite) {
    const Framebuffer fb = framebuffer(0x100000, 320, 240, 2);
    EXPECT_EQ(fb.imageRowBytes(320), 640u);
    EXPECT_EQ(framebuffer(0, 320, 1, 0).imageRowBytes(320), 160u);
    EXPECT_TRUE(framebufferContains(fb, fb.addressStart, fb.addressEnd));
    EXPECT_FALSE(framebufferContains(fb, fb.addressStart - 1, fb.addressEnd));
    // Ranges are half-open: one that starts at the framebuffer's end, or ends at its start, only
    // touches it. A single shared byte is enough to overlap.
    EXPECT_FALSE(framebufferOverlaps(fb, fb.addressEnd, fb.addressEnd + 16));
    EXPECT_FALSE(framebufferOverlaps(fb, fb.addressStart - 16, fb.addressStart));
    EXPECT_TRUE(framebufferOverlaps(fb, fb.addressStart - 16, fb.addressStart + 1));

    Framebuffer dither = fb;
    // The two counts of 9 tie and the lower index wins; with all counts zero the result is index
    // 0.
    dither.ditherPatterns = {5, 9, 9, 2};
    EXPECT_EQ(bestDitherPattern(dither), 1u);
    dither.ditherPatterns = {};
    EXPECT_EQ(bestDitherPattern(dither), 0u);

    Framebuffer written = fb;
    // A record with no write type set yet reports no difference, so a first colour write doesn't
    // count as a change of type.
    EXPECT_FALSE(isLastWriteDifferent(written, Framebuffer::Type::Color));
    written.lastWriteType = Framebuffer::Type::Color;
    EXPECT_FALSE(isLastWriteDifferent(written, Framebuffer::Type::Color));
    written.lastWriteType = Framebuffer::Type::Depth;
    EXPECT_TRUE(isLastWriteDifferent(written, Framebuffer::Type::Color));
}

}  // namespace
