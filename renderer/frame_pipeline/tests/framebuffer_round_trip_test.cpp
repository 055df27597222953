// RDRAM -> change image -> render target -> native pixels -> RDRAM on lavapipe at scale 1: bit-exact without
// dithering for every 16-bit value, random 32-bit and 8-bit images and depth words; with dithering the bytes equal
// the shader library's CPU encoder. Bytes outside the framebuffer, the neighbours in a shared word included, keep
// their values.
#include <gtest/gtest.h>

#include <random>

#include "cpu_reference.h"
#include "frame_gpu_fixture.h"
#include "renderer/frame_pipeline/emulated_framebuffer.h"

namespace prismo_test {
namespace {

constexpr uint32_t RamSize = 1 << 19;
constexpr uint32_t Address = 0x1000;
constexpr uint8_t DepthFmt = 5;

uint8_t consoleByte(const std::vector<uint8_t>& ram, uint32_t address) { return ram[address ^ 3]; }
void setConsoleByte(std::vector<uint8_t>& ram, uint32_t address, uint8_t value) { ram[address ^ 3] = value; }
// The framebuffer's pixel i as a console (big-endian) value of 1, 2 or 4 bytes.
uint32_t pixelValue(const std::vector<uint8_t>& ram, uint32_t i, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < bytes; b++) value = value << 8 | consoleByte(ram, Address + i * bytes + b);
    return value;
}
void setPixelValue(std::vector<uint8_t>& ram, uint32_t i, uint32_t bytes, uint32_t value) {
    for (uint32_t b = 0; b < bytes; b++)
        setConsoleByte(ram, Address + i * bytes + b, uint8_t(value >> (8 * (bytes - 1 - b))));
}

class RoundTripTest : public RenderTargetTest {
protected:
    // Uploads the framebuffer's rows into a change, draws it into a fresh target, encodes the target back with the
    // dither pattern and writes the rows into `ram`, scribbled over in between so only the copy can restore it.
    void roundTrip(std::vector<uint8_t>& ram, uint8_t siz, uint8_t fmt, uint32_t width, uint32_t height,
                   uint32_t ditherPattern, uint32_t seed = 0) {
        EmulatedFramebuffer fb;
        fb.record.addressStart = Address;
        fb.record.siz = siz;
        fb.record.width = width;
        fb.record.height = height;
        fb.record.ditherPatterns = {};
        if (ditherPattern < 4) fb.record.ditherPatterns[ditherPattern] = 1;
        const bool depth = fmt == DepthFmt;
        auto target = makeTarget(depth ? FramebufferType::Depth : FramebufferType::Color, width, height);
        FramebufferChangePool pool;
        const RdramView rdram(ram.data(), ram.size());
        record([&](RenderWorker* w) {
            if (depth) {
                target->clearDepthTarget(w);
            } else {
                target->clearColorTarget(w);
            }
            FramebufferChange* change =
                fb.readChangeFromBytes(w, pool, depth ? Framebuffer::Type::Depth : Framebuffer::Type::Color, fmt, rdram,
                                       0, height, library.get());
            ASSERT_NE(change, nullptr);
            ASSERT_TRUE(target->copyFromChanges(w, *change, width, height, 0, library.get()));
            fb.copyRenderTargetToNative(w, target.get(), width, 0, height, fmt, seed, library.get());
        });
        const uint32_t bytes = fb.record.imageRowBytes(width) * height;
        for (uint32_t a = Address; a < Address + bytes; a++) setConsoleByte(ram, a, 0xA5);
        ASSERT_TRUE(fb.copyNativeToRAM(rdram, width, 0, height));
        EXPECT_FALSE(fb.copyNativeToRAM(rdram, width, 0, height)) << "one read-back per encoding";
        for (const std::string& m : validationMessages()) ADD_FAILURE() << m;
    }

    std::vector<uint8_t> randomRam(uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> ram(RamSize);
        for (uint8_t& b : ram) b = uint8_t(random());
        return ram;
    }
};

TEST_F(RoundTripTest, UnditheredImagesComeBackBitExact) {
    struct Case {
        const char* name;
        uint8_t siz, fmt;
        uint32_t width, height;
        // Value of pixel i, or random when null.
        uint32_t (*value)(uint32_t i);
    };
    const Case cases[] = {
        {"every 16-bit value", 2, 0, 256, 256, [](uint32_t i) { return i; }},
        {"random 32-bit", 3, 0, 40, 24, nullptr},
        {"random 8-bit intensity", 1, 4, 64, 16, nullptr},
        {"depth words with the low bits clear", 2, DepthFmt, 128, 128, [](uint32_t i) { return i << 2; }},
        {"16-bit width 3 in a shared word", 2, 0, 3, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> ram = randomRam(2020);
        const uint32_t bytes = 1u << c.siz >> 1;
        if (c.value != nullptr) {
            for (uint32_t i = 0; i < c.width * c.height; i++) setPixelValue(ram, i, bytes, c.value(i));
        }
        const std::vector<uint8_t> before = ram;
        roundTrip(ram, c.siz, c.fmt, c.width, c.height, 3);
        for (uint32_t a = 0; a < RamSize; a++) {
            ASSERT_EQ(consoleByte(ram, a), consoleByte(before, a)) << std::hex << "console byte 0x" << a;
        }
    }
}

// Patterns 0 (magic square), 1 (Bayer) and 2 (noise): each pixel equals the CPU encoder applied to the colour the
// 8-bit target held.
TEST_F(RoundTripTest, DitheredPixelsMatchTheCpuEncoder) {
    constexpr uint32_t W = 48, H = 20, Seed = 77;
    for (uint32_t pattern : {0u, 1u, 2u}) {
        SCOPED_TRACE(pattern);
        std::vector<uint8_t> ram = randomRam(100 + pattern);
        const std::vector<uint8_t> before = ram;
        roundTrip(ram, 2, 0, W, H, pattern, Seed);
        for (uint32_t i = 0; i < W * H; i++) {
            const uint32_t x = i % W, y = i / W;
            const auto stored = reference::toUnorm8(reference::rgba16ToFloat4(pixelValue(before, i, 2)));
            const reference::Color color{stored[0] / 255.0f, stored[1] / 255.0f, stored[2] / 255.0f,
                                         stored[3] / 255.0f};
            const uint32_t dither = reference::ditherPatternValue(pattern, x, y, reference::initRand(Seed, i));
            ASSERT_EQ(pixelValue(ram, i, 2), reference::float4ToRGBA16(color, dither, false)) << x << "," << y;
        }
        EXPECT_EQ(consoleByte(ram, Address + W * H * 2), consoleByte(before, Address + W * H * 2));
    }
}

}  // namespace
}  // namespace prismo_test
