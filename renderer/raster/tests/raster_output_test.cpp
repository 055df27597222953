#include <gtest/gtest.h>

#include <vector>

#include "raster_draw_fixture.h"

namespace prismo_test {
namespace {

using RasterOutputTest = RasterDrawTest;

// Alpha as coverage at 4 samples (other-mode low bits 12 and 13, key sample count 4): a white pixel with alpha a
// keeps (4 a + 127) / 255 of its samples over the fill (51, 102, 153, 128). By hand: alpha 204 keeps 3, so red
// (3 x 255 + 51) / 4 = 204, green 216.75, blue 229.5, alpha (3 x 204 + 128) / 4 = 185; alpha 64 keeps 1; without
// the bits every sample is white.
TEST_F(RasterOutputTest, AlphaAsCoverageKeepsSamples) {
    const Scene scene = flatTriangleScene();
    struct Case {
        const char* name;
        uint32_t omL;
        float alpha;
        std::array<int, 4> expected;
    };
    const Case cases[] = {{"alpha 204 keeps three samples", 0x3000u, 204, {204, 217, 230, 185}},
                          {"alpha 64 keeps one sample", 0x3000u, 64, {102, 140, 178, 112}},
                          {"coverage times alpha alone keeps all", 0x1000u, 204, {255, 255, 255, 204}},
                          {"no coverage bits keeps all", 0, 64, {255, 255, 255, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Colour ONE, alpha the primitive alpha.
        ShaderDescription key = combinerKey(15, 15, 31, 6, 7, 7, 7, 3);
        key.omL = c.omL;
        key.flags |= 2u << 30;
        rdp.primColor = {0, 0, 0, c.alpha / 255.0f};
        auto pipeline = specialised(key, 4);
        ASSERT_NE(pipeline, nullptr);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 4)}) {
            const uint32_t pixel = pixelAt(draw(scene, drawn, key, 4), kSize, 10, 10);
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(int((pixel >> (8 * ch)) & 0xFF), c.expected[ch], 1) << "channel " << ch;
            }
        }
    }
}

// Colour dither happens where a target is written back as 16-bit words, not here: the four colour-dither patterns
// (other-mode high bits 6-7) draw the same bytes, both forms.
TEST_F(RasterOutputTest, ColourDitherPatternsLeaveTheRasterOutput) {
    const Scene scene = flatTriangleScene();
    ShaderDescription key = combinerKey(1, 4, 8, 2, 1, 4, 6, 2);  // (TEXEL0 - SHADE) x TEXEL0 alpha + TEXEL1
    key.omH = kFilterOnly | (1u << 13);
    std::vector<uint8_t> first;
    for (uint32_t pattern = 0; pattern < 4; ++pattern) {
        key.omH = (key.omH & ~0xC0u) | (pattern << 6);
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        auto pipeline = specialised(key, 1);
        ASSERT_NE(pipeline, nullptr);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
            const std::vector<uint8_t> pixels = draw(scene, drawn, key, 1);
            if (first.empty()) first = pixels;
            EXPECT_EQ(pixels, first);
        }
    }
}

}  // namespace
}  // namespace prismo_test
