// The six built-in presets on lavapipe: ScaleFX's passes, MMPX against the CPU reference written from its paper,
// Sharp Bilinear at whole factors, and each preset's picture of the test scene against a golden looked at.
// Regenerate the goldens with PRISMO_UPDATE_GOLDENS=1 build/tests/prismo_postprocess_gpu_tests
// --gtest_filter='BuiltinPresetPictures*'.
#include <gtest/gtest.h>

#include <set>

#include "gpu_fixture.h"

namespace postprocess_test {
namespace {

using namespace PRISMO;

class BuiltinGpuTest : public PostProcessGpuTest {
protected:
    std::unique_ptr<PostProcessChain> builtin(const std::string& id) {
        return makeChain(SlangFX::getBuiltinFiles(), "@builtin/" + id + "/" + id + ".slangp");
    }
};

TEST_F(BuiltinGpuTest, ScaleFxRunsFivePassesAtTheSourceSizeThenTriples) {
    auto chain = builtin("scalefx");
    ASSERT_NE(chain, nullptr);
    auto texture = upload(testPicture());
    PostProcessOutput output;
    ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 1920.0f, 1080.0f, output));
    ASSERT_EQ(chain->passes.size(), 6u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(chain->passes[i].width, 320u) << i;
        EXPECT_EQ(chain->passes[i].height, 240u) << i;
        const bool half = i == 1 || i == 2;
        EXPECT_EQ(chain->passes[i].format, half ? RenderFormat::R16G16B16A16_FLOAT : RenderFormat::R8G8B8A8_UNORM) << i;
    }
    EXPECT_EQ(output.width, 960u);
    EXPECT_EQ(output.height, 720u);
    EXPECT_FALSE(output.exactSize);
    ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 960.0f, 720.0f, output));
    EXPECT_TRUE(output.exactSize);

    // Only colours of the original appear, and the middle of every 3 x 3 block is its pixel's own.
    const RGBAImage picture = testPicture();
    const RGBAImage result = read(output);
    std::set<uint32_t> palette;
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) palette.insert(picture.at(x, y));
    }
    for (uint32_t y = 0; y < 720; y++) {
        for (uint32_t x = 0; x < 960; x++) ASSERT_TRUE(palette.count(result.at(x, y))) << x << "," << y;
    }
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++)
            ASSERT_EQ(result.at(3 * x + 1, 3 * y + 1), picture.at(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(validationMessages().empty());
}

// The reference pictures and their magnifications are made by tests/tools/make_mmpx_reference.py.
TEST_F(BuiltinGpuTest, MmpxEqualsTheCpuReferenceByteForByte) {
    auto chain = builtin("mmpx");
    ASSERT_NE(chain, nullptr);
    for (const char* name : {"shapes", "slopes", "odd_size", "busy"}) {
        SCOPED_TRACE(name);
        const std::string base = std::string(POSTPROCESS_TEST_DATA) + "/mmpx/" + name;
        const RGBAImage picture = loadPng(base + ".png");
        const RGBAImage expected = loadPng(base + "_2x.png");
        auto texture = upload(picture);
        PostProcessOutput output;
        ASSERT_TRUE(present(*chain, texture.get(), picture.width, picture.height, 1000.0f, 700.0f, output));
        EXPECT_TRUE(output.exactSize);
        const RGBAImage magnified = read(chain->passes[0].outputTexture.get(), 2 * picture.width, 2 * picture.height);
        EXPECT_EQ(magnified.rgba, expected.rgba);
    }
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(BuiltinGpuTest, SharpBilinearAtWholeFactorsIsANearestUpscale) {
    auto chain = builtin("sharp-bilinear");
    ASSERT_NE(chain, nullptr);
    const RGBAImage picture = testPicture();
    auto texture = upload(picture);
    for (auto [fx, fy] : {std::pair{3u, 3u}, std::pair{2u, 3u}, std::pair{1u, 1u}}) {
        SCOPED_TRACE(std::to_string(fx) + "x" + std::to_string(fy));
        PostProcessOutput output;
        ASSERT_TRUE(present(*chain, texture.get(), 320, 240, float(320 * fx), float(240 * fy), output));
        EXPECT_EQ(read(output).rgba, nearestUpscale(picture, fx, fy).rgba);
    }
    EXPECT_TRUE(validationMessages().empty());
}

struct PixelCheck {
    uint32_t x, y, rgba;
    int tolerance;
};

struct PictureCase {
    const char* id;
    uint32_t width, height;  // of the chain's result for a 1920 x 1080 output
    std::vector<PixelCheck> pixels;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.id; }

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    }
    return true;
}

class BuiltinPresetPictures : public BuiltinGpuTest, public ::testing::WithParamInterface<PictureCase> {};

// Sky band 0 at source pixel (100, 6); every preset keeps a flat area's colour where it does not darken it.
constexpr uint32_t Sky = 0x3050A0FF;
constexpr uint32_t Black = 0x000000FF;
// The hill at source pixel (50, 190).
constexpr uint32_t Hill = 0x30A040FF;

TEST_P(BuiltinPresetPictures, TestSceneAt1920x1080MatchesItsGolden) {
    const PictureCase& c = GetParam();
    auto chain = builtin(c.id);
    ASSERT_NE(chain, nullptr);
    auto texture = upload(testPicture());
    PostProcessOutput output;
    ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 1920.0f, 1080.0f, output));
    ASSERT_EQ(output.width, c.width);
    ASSERT_EQ(output.height, c.height);
    const RGBAImage result = read(output);
    // lavapipe is deterministic; the tolerance covers rounding of transcendental functions between LLVM versions.
    EXPECT_EQ(compareGolden(result, std::string("builtin_") + c.id, 2, 0.001), "");
    for (const PixelCheck& p : c.pixels) {
        EXPECT_TRUE(near(result.at(p.x, p.y), p.rgba, p.tolerance))
            << p.x << "," << p.y << ": " << std::hex << result.at(p.x, p.y) << " expected " << p.rgba;
    }
    EXPECT_TRUE(validationMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Builtins, BuiltinPresetPictures,
    ::testing::Values(
        // 6 output pixels per source column, 4.5 per row; a flat texel interior is shown unblended.
        PictureCase{"sharp-bilinear", 1920, 1080, {{600, 30, Sky, 0}, {303, 857, Hill, 0}}},
        // Whole columns per texel: no horizontal blending; colours pass through linear light and back.
        PictureCase{"pixel-aa", 1920, 1080, {{600, 30, Sky, 1}, {303, 857, Hill, 1}}},
        // The 3x result; the caller scales it to the screen.
        PictureCase{"scalefx", 960, 720, {{301, 19, Sky, 0}}},
        // 2x, then a bilinear resample between equal texels.
        PictureCase{"mmpx", 1920, 1080, {{600, 30, Sky, 0}}},
        // Outside the rounded corner of the tube face.
        PictureCase{"crt-lottes-fast", 1920, 1080, {{0, 0, Black, 0}, {1919, 1079, Black, 0}}},
        // 224 lines over 1080 rows at phase one half: row 2 lies in a gap, row 4 at a line's full brightness.
        PictureCase{"scanlines", 1920, 1080, {{600, 2, Black, 0}, {600, 4, Sky, 0}}}),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
        std::string name = info.param.id;
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace postprocess_test
