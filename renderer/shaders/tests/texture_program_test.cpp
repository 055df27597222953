// Texture-memory decoding and framebuffer-word conversions on the GPU against the CPU reference.
#include <gtest/gtest.h>

#include "cpu_reference.h"
#include "program_harness.h"
#include "renderer/shaders/shader_records.h"

namespace prismo_test {
namespace {

using interop::TextureDecodeCB;

class TextureDecodeTest : public ProgramTest {
protected:
    // Decodes a tile and returns its RGBA8 texels.
    std::vector<uint8_t> decode(const std::vector<uint8_t>& tmem, const TextureDecodeCB& cb) {
        auto tmemTexture = texture(RenderTextureDimension::TEXTURE_1D, 4096, 1, RenderFormat::R8_UINT, tmem.data(),
                                   RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
        auto output = texture(RenderTextureDimension::TEXTURE_2D, cb.Resolution[0], cb.Resolution[1],
                              RenderFormat::R8G8B8A8_UNORM, nullptr, RenderTextureLayout::GENERAL);
        TextureDecodeDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL);
        dispatch(library->textureDecode, {set.descriptorSet.get()}, &cb, groups(cb.Resolution[0], 8),
                 groups(cb.Resolution[1], 8));
        return readTexture(output.get(), cb.Resolution[0], cb.Resolution[1], RenderFormat::R8G8B8A8_UNORM);
    }

    void expectMatchesReference(const std::vector<uint8_t>& tmem, const TextureDecodeCB& cb) {
        const std::vector<uint8_t> texels = decode(tmem, cb);
        for (uint32_t y = 0; y < cb.Resolution[1]; y++) {
            for (uint32_t x = 0; x < cb.Resolution[0]; x++) {
                const auto expected = reference::toUnorm8(reference::textureDecode(tmem.data(), cb, x, y));
                const uint8_t* got = &texels[(size_t(y) * cb.Resolution[0] + x) * 4];
                for (int c = 0; c < 4; c++) {
                    ASSERT_EQ(got[c], expected[c]) << "texel " << x << "," << y << " channel " << c;
                }
            }
        }
    }
};

// Every format and size with every palette mode, on seeded random texture memory; odd and even rows both occur.
TEST_F(TextureDecodeTest, AllFormatsSizesAndPalettesMatchTheReference) {
    std::mt19937 random(1501);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t& byte : tmem) byte = uint8_t(random());
    for (uint32_t fmt = 0; fmt <= 4; fmt++) {
        for (uint32_t siz = 0; siz <= 3; siz++) {
            for (uint32_t tlut : {0u, 0x8000u, 0xC000u, 0x4000u}) {
                for (uint32_t palette : {0u, 7u}) {
                    SCOPED_TRACE(testing::Message() << "fmt " << fmt << " siz " << siz << " tlut " << tlut
                                                    << " palette " << palette << " (seed 1501)");
                    TextureDecodeCB cb{};
                    cb.Resolution[0] = 13;
                    cb.Resolution[1] = 6;
                    cb.fmt = fmt;
                    cb.siz = siz;
                    cb.address = (random() % 512) * 8;
                    cb.stride = 8 * (1 + random() % 8);
                    cb.tlut = tlut;
                    cb.palette = palette;
                    expectMatchesReference(tmem, cb);
                }
            }
        }
    }
}

// Hand-built memory checked against the console's documented formats.
TEST_F(TextureDecodeTest, HandBuiltTexelsDecodeAsTheConsoleDocumentsThem) {
    std::vector<uint8_t> tmem(4096, 0);
    // RGBA5551 0xF801: red 31, alpha 1. IA16 0x80FF: intensity 0x80, alpha 0xFF. IA8 0x5A: i 5, a 10.
    tmem[0] = 0xF8;
    tmem[1] = 0x01;
    tmem[2] = 0x80;
    tmem[3] = 0xFF;
    // CI4 index 3 in palette 7 -> entry at 2048 + 7 * 128 + 3 * 8 holding RGBA5551 0x07C1 (green 31, alpha 1).
    tmem[8] = 0x30;
    tmem[2048 + 7 * 128 + 24] = 0x07;
    tmem[2048 + 7 * 128 + 25] = 0xC1;
    struct Case {
        uint32_t fmt, siz, address, tlut, palette, x;
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        {0, 2, 0, 0, 0, 0, {255, 0, 0, 255}},          // RGBA16 red
        {3, 2, 2, 0, 0, 0, {0x80, 0x80, 0x80, 255}},   // IA16
        {3, 1, 2, 0, 0, 1, {0xFF, 0xFF, 0xFF, 0xFF}},  // IA8 0xFF at byte 3 -> i 15 a 15
        {2, 0, 8, 0x8000, 7, 0, {0, 255, 0, 255}},     // CI4 through an RGBA16 palette
        {1, 2, 0, 0, 0, 0, {0, 0, 0, 255}},            // YUV without palette: opaque black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " siz " << c.siz);
        TextureDecodeCB cb{};
        cb.Resolution[0] = 2;
        cb.Resolution[1] = 1;
        cb.fmt = c.fmt;
        cb.siz = c.siz;
        cb.address = c.address;
        cb.stride = 8;
        cb.tlut = c.tlut;
        cb.palette = c.palette;
        const std::vector<uint8_t> texels = decode(tmem, cb);
        for (int i = 0; i < 4; i++) EXPECT_EQ(texels[c.x * 4 + i], c.expected[i]) << i;
    }
}

}  // namespace
}  // namespace prismo_test
