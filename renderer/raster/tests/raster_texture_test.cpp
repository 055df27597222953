#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster_draw_fixture.h"

namespace prismo_test {
namespace {

// Draws flat scenes whose texture coordinates step evenly per pixel.
class RasterTextureTest : public RasterDrawTest {
protected:
    // A triangle over the whole target whose texture coordinate grows by `step` texels per pixel on both axes, so
    // the LOD is `step`: pixel (x, y) reads (kUV0 + step (x + 0.5), kUV0 + step (y + 0.5)).
    Scene lodScene(float step) {
        const float far = kUV0 + 64.0f * step;
        return uploadScene({-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1}, {kUV0, kUV0, far, kUV0, kUV0, far},
                           std::vector<float>(12, 1.0f));
    }
};

// Texture LOD bits of the other-mode high word.
constexpr uint32_t kTextureLOD = 1u << 16, kSharpen = 1u << 17, kDetail = 1u << 18;

// The combiner blends texel 0 toward texel 1 by the LOD fraction, and the alpha shows the fraction:
// colour (TEXEL1 - TEXEL0) x LOD_FRACTION + TEXEL0, alpha (1 - 0) x LOD_FRACTION + 0.
ShaderDescription lodKey(uint32_t omH) {
    ShaderDescription key = combinerKey(2, 1, 13, 1, 6, 7, 0, 7);
    key.omH = kFilterOnly | omH;
    return key;
}

// Level tiles and the LOD fraction for texel-per-pixel steps chosen away from fraction boundaries, three tiles
// (level 2 reads texture 0 moved by (3, 5), so every level looks different). Both forms against the model; the
// alpha (255 x fraction + 128) >> 8 worked out by hand.
TEST_F(RasterTextureTest, LodPicksLevelsAndFraction) {
    struct Case {
        const char* name;
        float step;
        uint32_t omH;
        uint32_t tile0, tile1;
        int fraction, alpha;  // by hand
        float resolutionScale = 1;
        uint32_t flags = 0;
    };
    const Case cases[] = {
        {"magnified", 0.77f, kTextureLOD, 0, 1, 0, 0},
        {"magnified, detail", 0.77f, kTextureLOD | kDetail, 0, 1, 197, 196},
        {"magnified, sharpen", 0.77f, kTextureLOD | kSharpen, 0, 1, -59, 0},
        {"level 0", 1.51f, kTextureLOD, 0, 1, 130, 129},
        {"level 1", 2.6f, kTextureLOD, 1, 2, 76, 76},
        {"level 1, upper half", 3.1f, kTextureLOD, 1, 2, 140, 139},
        {"past the last level", 12.3f, kTextureLOD, 2, 2, 255, 254},
        {"detail, level 0", 1.51f, kTextureLOD | kDetail, 1, 2, 130, 129},
        {"detail, past the last level", 5.2f, kTextureLOD | kDetail, 2, 2, 255, 254},
        {"no texture LOD", 3.1f, 0, 0, 1, 0, 0},
        // At twice the console's resolution the LOD is measured per console pixel unless the key scales it.
        {"twice the resolution", 1.55f, kTextureLOD, 1, 2, 140, 139, 2},
        {"twice the resolution, scaled LOD", 1.55f, kTextureLOD, 0, 1, 140, 139, 2, 1u << 28},
    };
    tileCount = 3;
    gpuTiles[2].texelShift[0] = 3;
    gpuTiles[2].texelShift[1] = 5;
    const std::array<uint32_t, 3> slot{0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float lod = (c.flags & (1u << 28)) != 0 ? c.step : c.step * c.resolutionScale;
        const raster_model::Levels levels = raster_model::lodSelect(c.omH, lod, tileCount);
        EXPECT_EQ(levels.tile0, c.tile0);
        EXPECT_EQ(levels.tile1, c.tile1);
        EXPECT_EQ(levels.fraction, c.fraction);
        const Scene scene = lodScene(c.step);
        ShaderDescription key = lodKey(c.omH);
        key.flags |= c.flags;
        records->resolutionScale = {c.resolutionScale, c.resolutionScale};
        auto pipeline = specialised(key, 1);
        ASSERT_NE(pipeline, nullptr);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
            const std::vector<uint8_t> pixels = draw(scene, drawn, key, 1);
            for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{7, 9}, {20, 3}, {13, 26}}) {
                const float u = kUV0 + c.step * (float(x) + 0.5f), v = kUV0 + c.step * (float(y) + 0.5f);
                raster_model::Inputs in = raster_model::inputsFrom({255, 255, 255, 255}, rdp, x, y, frameCount);
                const raster_model::Tmem none{};
                in.texel0 = raster_model::sampleTile(textureData[slot[c.tile0]], none, tiles[c.tile0],
                                                     gpuTiles[c.tile0], u, v, raster_model::Filter::Point);
                in.texel1 = raster_model::sampleTile(textureData[slot[c.tile1]], none, tiles[c.tile1],
                                                     gpuTiles[c.tile1], u, v, raster_model::Filter::Point);
                in.lodFrac = c.fraction;
                bool blends = false;
                const raster_model::Rgba expected = raster_model::pixel(key, in, {0, 0, 0, 0}, blends);
                const uint32_t pixel = pixelAt(pixels, kSize, x, y);
                for (int channel = 0; channel < 4; ++channel) {
                    EXPECT_EQ(int((pixel >> (8 * channel)) & 0xFF), expected[channel])
                        << "pixel " << x << "," << y << " channel " << channel;
                }
                EXPECT_EQ(int(pixel >> 24), c.alpha);
            }
        }
    }
}

// Native samplers 1-9 are the hardware's wrap, mirror and clamp per axis. Nearest sampling of a tile whose mask is
// its texture's size reads the same texel as the console's wrap, mirror and clamp (the model's tile path); linear
// sampling follows the hardware's filter. Texel 0 and texel 1, both forms.
TEST_F(RasterTextureTest, NativeSamplersFollowTheAddressModes) {
    const Scene scene = flatTriangleScene();
    struct Case {
        const char* name;
        uint32_t sampler;  // 1 + 3 x class S + class T
        bool linear;
    };
    const Case cases[] = {{"wrap, wrap", 1, false},          {"mirror, mirror", 5, false},
                          {"clamp, clamp", 9, false},        {"wrap, clamp", 3, false},
                          {"clamp, mirror", 8, false},       {"wrap, wrap, linear", 1, true},
                          {"mirror, clamp, linear", 6, true}};
    for (const Case& c : cases) {
        for (uint32_t which : {0u, 1u}) {
            if (which == 1 && c.sampler != 5) continue;
            SCOPED_TRACE(testing::Message() << c.name << ", texel " << which);
            interop::RDPTile& tile = tiles[which];
            const uint32_t classS = (c.sampler - 1) / 3, classT = (c.sampler - 1) % 3;
            // Console clamp-and-mirror bits: mirror 1, clamp 2.
            tile.cms = int32_t(classS == 0 ? 0 : (classS == 1 ? 1 : 2));
            tile.cmt = int32_t(classT == 0 ? 0 : (classT == 1 ? 1 : 2));
            ShaderDescription key = combinerKey(15, 15, 31, 1 + which, 7, 7, 7, 1 + which);
            key.omH = kFilterOnly | (c.linear ? 1u << 13 : 0u);
            key.flags |= c.sampler << (19 + 4 * which);
            auto pipeline = specialised(key, 1);
            ASSERT_NE(pipeline, nullptr);
            for (const RenderPipeline* drawn :
                 {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
                const std::vector<uint8_t> pixels = draw(scene, drawn, key, 1);
                for (uint32_t x = 0; x < kSize; x += 3) {
                    for (uint32_t y : {2u, 17u, 30u}) {
                        const float u = kUV0 + 0.5f * float(x) + 0.25f, v = kUV0 + 0.5f * float(y) + 0.25f;
                        const raster_model::Rgba hardware = raster_model::sampleNative(
                            textureData[which], tile, gpuTiles[which], c.sampler, u, v, c.linear);
                        const uint32_t pixel = pixelAt(pixels, kSize, x, y);
                        for (int channel = 0; channel < 4; ++channel) {
                            EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), hardware[channel], c.linear ? 1 : 0)
                                << "pixel " << x << "," << y << " channel " << channel;
                        }
                        if (c.linear) continue;
                        const raster_model::Rgba console =
                            raster_model::sampleTile(textureData[which], raster_model::Tmem{}, tile, gpuTiles[which], u,
                                                     v, raster_model::Filter::Point);
                        EXPECT_EQ(hardware, console) << "pixel " << x << "," << y;
                    }
                }
            }
            tile.cms = tile.cmt = 0;
        }
    }
}

// Filtering without flag bit 4 is the console's three-point filter, with it four-tap linear. Two pixels of the flat
// scene by hand (mask 8 wraps): (7, 9) samples s - 0.5 = -1.742, t - 0.5 = -0.742, so 5-bit fractions (8, 8) below
// the diagonal from tap (6, 7) toward (7, 7) and (6, 0); (8, 10) has fractions (24, 24), above it, from tap (7, 0)
// toward (6, 0) and (7, 7).
TEST_F(RasterTextureTest, ThreePointAndLinearFilters) {
    const Scene scene = flatTriangleScene();
    const auto texel = [&](int i, int j, int ch) {
        return int(textureData[0].texels[(j * kTextureSize + i) * 4 + ch]);
    };
    for (bool linear : {false, true}) {
        ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
        key.omH = kFilterOnly | (1u << 13);
        if (linear) key.flags |= 1u << 4;
        auto pipeline = specialised(key, 1);
        ASSERT_NE(pipeline, nullptr);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
            const std::vector<uint8_t> pixels = draw(scene, drawn, key, 1);
            const uint32_t low = pixelAt(pixels, kSize, 7, 9), high = pixelAt(pixels, kSize, 8, 10);
            for (int ch = 0; ch < 4; ++ch) {
                SCOPED_TRACE(testing::Message() << (linear ? "linear" : "three-point") << " channel " << ch);
                int expectLow, expectHigh;
                if (linear) {
                    expectLow = (texel(6, 7, ch) * 24 * 24 + texel(7, 7, ch) * 8 * 24 + texel(6, 0, ch) * 24 * 8 +
                                 texel(7, 0, ch) * 8 * 8 + 512) >>
                                10;
                    expectHigh = (texel(6, 7, ch) * 8 * 8 + texel(7, 7, ch) * 24 * 8 + texel(6, 0, ch) * 8 * 24 +
                                  texel(7, 0, ch) * 24 * 24 + 512) >>
                                 10;
                } else {
                    expectLow =
                        texel(6, 7, ch) +
                        (((texel(7, 7, ch) - texel(6, 7, ch)) * 8 + (texel(6, 0, ch) - texel(6, 7, ch)) * 8 + 16) >> 5);
                    expectHigh =
                        texel(7, 0, ch) +
                        (((texel(6, 0, ch) - texel(7, 0, ch)) * 8 + (texel(7, 7, ch) - texel(7, 0, ch)) * 8 + 16) >> 5);
                }
                EXPECT_EQ(int((low >> (8 * ch)) & 0xFF), expectLow);
                EXPECT_EQ(int((high >> (8 * ch)) & 0xFF), expectHigh);
            }
        }
    }
}

// A replaced texture (GPU flags bit 1) four times finer than its 2 x 2 tile shows its own texels when point sampled;
// one made half a texel early (bit 5) is read half a console texel earlier. By hand: pixel (12, 11) samples
// st = (1.258, 0.758), so texture texel floor(4 st) = (5, 3), or (3, 1) half a texel earlier, where an unreplaced
// texture reads the tile texel's centre (6, 2); pixel (16, 11) samples s = 3.258, which the mask of 2 wraps to
// 1.258 with the same fine position.
TEST_F(RasterTextureTest, ReplacedTexturesShowTheirFinerTexels) {
    const Scene scene = flatTriangleScene();
    tiles[0] = plainTile(2, 2);
    tiles[0].masks = tiles[0].maskt = 2;
    gpuTiles[0].tcScale = gpuTiles[0].ulScale = {4.0f, 4.0f};
    struct Case {
        const char* name;
        uint32_t gpuFlags, x, y, texelS, texelT;
    };
    const Case cases[] = {{"replaced", 2, 12, 11, 5, 3},
                          {"replaced, wrapped", 2, 16, 11, 5, 3},
                          {"replaced, shifted by half", 2 | 32, 12, 11, 3, 1},
                          {"not replaced", 0, 12, 11, 6, 2},
                          {"shifted by half alone does nothing", 32, 12, 11, 6, 2}};
    ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
    key.omH = kFilterOnly;
    auto pipeline = specialised(key, 1);
    ASSERT_NE(pipeline, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpuTiles[0].flags = c.gpuFlags;
        uint32_t texel;
        std::memcpy(&texel, &textureData[0].texels[(c.texelT * kTextureSize + c.texelS) * 4], 4);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
            EXPECT_EQ(pixelAt(draw(scene, drawn, key, 1), kSize, c.x, c.y), texel);
        }
        const float u = kUV0 + 0.5f * float(c.x) + 0.25f, v = kUV0 + 0.5f * float(c.y) + 0.25f;
        const raster_model::Rgba model = raster_model::sampleTile(textureData[0], raster_model::Tmem{}, tiles[0],
                                                                  gpuTiles[0], u, v, raster_model::Filter::Point);
        EXPECT_EQ(uint32_t(model[0] | model[1] << 8 | model[2] << 16 | model[3] << 24), texel);
    }
}

// Filtered, a replaced texture three times finer than its 2 x 2 tile (mask 2) filters on its own texel grid. By
// hand, g = 3 st - 0.5 (st - 0.5 with bit 5): pixel (12, 11) has st = (1.2578125, 0.7578125), g = (3.273, 1.773),
// taps from texture texel (3, 1), fractions (8, 24) (in 1/32); pixel (12, 10) taps (3, 0), fractions (8, 8), below
// the diagonal; pixel (16, 11) wraps s = 3.258 to the same taps as (12, 11) (texture texel 9 lies in tile texel 3,
// which the mask makes 1); half a texel early, pixel (12, 11) taps (1, 0), fractions (24, 8).
TEST_F(RasterTextureTest, ReplacedTexturesFilterAtTheirOwnResolution) {
    const Scene scene = flatTriangleScene();
    tiles[0] = plainTile(2, 2);
    tiles[0].masks = tiles[0].maskt = 2;
    gpuTiles[0].tcScale = gpuTiles[0].ulScale = {3.0f, 3.0f};
    const auto texel = [&](int i, int j, int ch) {
        return int(textureData[0].texels[(j * kTextureSize + i) * 4 + ch]);
    };
    struct Case {
        const char* name;
        uint32_t gpuFlags, x, y;
        int i, j, fx, fy;
    };
    const Case cases[] = {{"replaced", 2, 12, 11, 3, 1, 8, 24},
                          {"below the diagonal", 2, 12, 10, 3, 0, 8, 8},
                          {"wrapped", 2, 16, 11, 3, 1, 8, 24},
                          {"shifted by half", 2 | 32, 12, 11, 1, 0, 24, 8}};
    for (bool linear : {false, true}) {
        ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
        key.omH = kFilterOnly | (1u << 13);
        if (linear) key.flags |= 1u << 4;
        auto pipeline = specialised(key, 1);
        ASSERT_NE(pipeline, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (linear ? ", linear" : ", three-point"));
            gpuTiles[0].flags = c.gpuFlags;
            uint32_t expected = 0;
            for (int ch = 0; ch < 4; ++ch) {
                const int t00 = texel(c.i, c.j, ch), t10 = texel(c.i + 1, c.j, ch), t01 = texel(c.i, c.j + 1, ch),
                          t11 = texel(c.i + 1, c.j + 1, ch);
                int value;
                if (linear) {
                    value = (t00 * (32 - c.fx) * (32 - c.fy) + t10 * c.fx * (32 - c.fy) + t01 * (32 - c.fx) * c.fy +
                             t11 * c.fx * c.fy + 512) >>
                            10;
                } else if (c.fx + c.fy < 32) {
                    value = t00 + (((t10 - t00) * c.fx + (t01 - t00) * c.fy + 16) >> 5);
                } else {
                    value = t11 + (((t01 - t11) * (32 - c.fx) + (t10 - t11) * (32 - c.fy) + 16) >> 5);
                }
                expected |= uint32_t(value) << (8 * ch);
            }
            for (const RenderPipeline* drawn :
                 {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
                EXPECT_EQ(pixelAt(draw(scene, drawn, key, 1), kSize, c.x, c.y), expected);
            }
            const float u = kUV0 + 0.5f * float(c.x) + 0.25f, v = kUV0 + 0.5f * float(c.y) + 0.25f;
            const raster_model::Rgba model =
                raster_model::sampleTile(textureData[0], raster_model::Tmem{}, tiles[0], gpuTiles[0], u, v,
                                         linear ? raster_model::Filter::Bilinear : raster_model::Filter::ThreePoint);
            EXPECT_EQ(uint32_t(model[0] | model[1] << 8 | model[2] << 16 | model[3] << 24), expected);
        }
    }
}

// A natively sampled texture with levels of its own (GPU flags bit 4) takes the hardware's level choice from the
// coordinate's gradients, with the samplers' bias of -0.25 and linear blending between levels. Four solid levels
// of an 8 x 8 texture, nearest sampler, by hand: 2 texels per pixel gives level 1 - 0.25, so 1/4 of level 0 and
// 3/4 of level 1 = (80, 160, 60); 8 texels per pixel 1/4 of level 2 and 3/4 of level 3 = (180, 180, 60); without
// the flag level 0 alone.
TEST_F(RasterTextureTest, NativeTexturesWithLevelsFollowTheGradients) {
    const std::array<std::array<uint8_t, 4>, 4> levelColors{
        {{200, 40, 0, 255}, {40, 200, 80, 255}, {0, 0, 240, 255}, {240, 240, 0, 255}}};
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(kTextureSize, kTextureSize, 4, RenderFormat::R8G8B8A8_UNORM);
    auto texture = device->createTexture(desc);
    ASSERT_NE(texture, nullptr);
    std::vector<std::unique_ptr<RenderBuffer>> staging;
    for (uint32_t level = 0; level < 4; ++level) {
        const uint32_t size = kTextureSize >> level;
        std::vector<uint8_t> texels;
        for (uint32_t i = 0; i < size * size; ++i)
            texels.insert(texels.end(), levelColors[level].begin(), levelColors[level].end());
        staging.push_back(uploadBuffer(texels.data(), texels.size()));
    }
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toDest{texture.get(), RenderTextureLayout::COPY_DEST};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
        for (uint32_t level = 0; level < 4; ++level) {
            const uint32_t size = kTextureSize >> level;
            l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), level),
                                RenderTextureCopyLocation::PlacedFootprint(
                                    staging[level].get(), RenderFormat::R8G8B8A8_UNORM, size, size, 1, size));
        }
        const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    records->textures.descriptorSet->setTexture(records->textures.gTextures, texture.get(),
                                                RenderTextureLayout::SHADER_READ);
    struct Case {
        const char* name;
        float step;
        uint32_t gpuFlags;
        std::array<int, 4> expected;
    };
    const Case cases[] = {{"2 texels per pixel", 2.0f, 16, {80, 160, 60, 255}},
                          {"8 texels per pixel", 8.0f, 16, {180, 180, 60, 255}},
                          {"no levels of its own", 8.0f, 0, {200, 40, 0, 255}}};
    ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
    key.omH = kFilterOnly;
    key.flags |= 1u << 19;  // wrap, wrap
    auto pipeline = specialised(key, 1);
    ASSERT_NE(pipeline, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpuTiles[0].flags = c.gpuFlags;
        const Scene scene = lodScene(c.step);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
            const uint32_t pixel = pixelAt(draw(scene, drawn, key, 1), kSize, 9, 14);
            for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(int((pixel >> (8 * ch)) & 0xFF), c.expected[ch], 2) << ch;
        }
    }
    records->textures.descriptorSet->setTexture(records->textures.gTextures, tileTextures[0].get(),
                                                RenderTextureLayout::SHADER_READ);
}

}  // namespace
}  // namespace prismo_test
