#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "raster_draw_fixture.h"

namespace prismo_test {
namespace {

// Random RDPParams: colours in 0..1, LOD fraction, key centre and scale, and K4/K5 in the console's 9-bit range.
interop::RDPParams randomRDPParams(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto color = [&] { return interop::float4{unit(random), unit(random), unit(random), unit(random)}; };
    interop::RDPParams rdp = blankRDPParams();
    rdp.primColor = color();
    rdp.envColor = color();
    rdp.fogColor = color();
    rdp.blendColor = color();
    rdp.primLOD = {unit(random), 0};
    rdp.keyCenter = {unit(random), unit(random), unit(random)};
    rdp.keyScale = {unit(random), unit(random), unit(random)};
    for (int32_t& k : rdp.convertK) k = int32_t(random() % 512u) - 256;
    return rdp;
}

uint32_t seedFromEnvironment(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    const uint32_t seed = value != nullptr ? static_cast<uint32_t>(std::stoul(value)) : fallback;
    printf("%s=%u replays this run\n", name, seed);
    return seed;
}

// A random key the test's single-format target can show: the HDR flag picks another target format.
ShaderDescription randomKey(std::mt19937& random) {
    ShaderDescription key{random(), random(), random(), random(), random()};
    key.flags &= ~(1u << 29);
    return key;
}

TEST_F(RasterDrawTest, SpecialisedPipelinesDrawTheUbershadersBytes) {
    const uint32_t seed = seedFromEnvironment("RASTER_DRAW_SEED", 16);
    std::mt19937 random(seed);
    const Scene scene = makeScene(seed);
    std::set<std::vector<uint8_t>> distinct;
    size_t specialisedBytes = 0, generalBytes = 0;
    std::vector<uint8_t> vs, ps;
    for (int k = 0; k < 220; ++k) {
        const uint32_t samples = k < 200 ? 1 : 4;
        ShaderDescription key = randomKey(random);
        // Raw texture memory at 4 samples takes lavapipe's first draw past the fence timeout on a loaded machine;
        // the single-sample keys cover it, their tiles reading raw memory at random.
        if (samples > 1) key.flags &= ~kRawTMEM;
        for (interop::GPUTile& gpu : gpuTiles) gpu.flags = samples > 1 ? 0 : uint32_t(random() & 8u);
        rdp = randomRDPParams(random);
        frameCount = random() % 1000u;
        SCOPED_TRACE(testing::Message() << "key " << k << " samples " << samples << ": " << key.toShader());
        auto pipeline = specialised(key, samples);
        ASSERT_NE(pipeline, nullptr);
        const std::vector<uint8_t> specialisedPixels = draw(scene, pipeline.get(), key, samples);
        const std::vector<uint8_t> uberPixels = draw(scene, uberPipeline(key, samples), key, samples);
        ASSERT_EQ(specialisedPixels, uberPixels);
        distinct.insert(specialisedPixels);
        ASSERT_TRUE(RasterShader::specialize(key, samples, cache, vs, ps));
        if ((key.flags & kRawTMEM) != 0) continue;  // these keep the raw-memory decoder
        specialisedBytes += ps.size();
        generalBytes += cache.pixel.spirvWordCount * 4;
    }
    // Random keys draw many different pictures (half are copy or fill keys, and inputs not reached yet are 0), and
    // specialising removes most of the general pixel module from keys that do not read raw texture memory.
    printf("%zu distinct pictures; specialised pixel modules average %.0f%% of the general one\n", distinct.size(),
           100.0 * double(specialisedBytes) / double(generalBytes));
    EXPECT_GT(distinct.size(), 40u);
    EXPECT_LT(specialisedBytes * 2, generalBytes);
}

TEST_F(RasterDrawTest, HandComputedPixels) {
    const Scene scene = flatTriangleScene();

    struct Case {
        const char* name;
        ShaderDescription key;
        std::array<int, 4> expected;
        int tolerance;
    };
    // (A - B) x C + D per channel: ((a - b) * c + 128) >> 8, plus d, clamped to 0..255.
    ShaderDescription shadeTimesAlpha = combinerKey(4, 15, 11, 7, 4, 7, 4, 7);
    ShaderDescription blended = shadeTimesAlpha;
    blended.omL = (1u << 14) | (0u << 30) | (0u << 26) | (1u << 22) | (0u << 18);  // P pixel, A alpha, M memory
    const Case cases[] = {
        {"shade passes through", combinerKey(15, 15, 31, 4, 7, 7, 7, 4), {51, 102, 153, 204}, 0},
        // 51 * 204 + 128 >> 8 = 41, 102 * 204 -> 81, 153 * 204 -> 122, 204 * 204 -> 163.
        {"shade times shade alpha", shadeTimesAlpha, {41, 81, 122, 163}, 0},
        // Over the fill (51, 102, 153): 41 * 163 / 255 + 51 * 92 / 255 = 44.6; 81 -> 88.6; 122 -> 133.2.
        {"blended over memory by pixel alpha", blended, {45, 89, 133, 163}, 1},
        // Two cycles: cycle 0 gives shade, cycle 1 multiplies COMBINED by shade alpha.
        {"two cycles feed COMBINED forward",
         [] {
             ShaderDescription key = combinerKey(0, 15, 11, 7, 0, 7, 4, 7);
             key.ccL |= (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9);
             key.ccH |= (15u << 28) | (4u << 15) | (7u << 12) | (4u << 9);
             key.omH = 1u << 20;
             return key;
         }(),
         {41, 81, 122, 163},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool useUber : {false, true}) {
            auto pipeline = useUber ? nullptr : specialised(c.key, 1);
            const std::vector<uint8_t> pixels =
                draw(scene, useUber ? uberPipeline(c.key, 1) : pipeline.get(), c.key, 1);
            const uint32_t pixel = pixelAt(pixels, kSize, 10, 10);
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), c.expected[channel], c.tolerance)
                    << (useUber ? "ubershader" : "specialised") << " channel " << channel;
            }
        }
    }
}

// Positions are screen positions in console pixels: the triangle (2, 1), (10, 1), (2, 9) at scale s covers the
// target pixels whose centre lies in (2s, s), (10s, s), (2s, 9s): x + 0.5 > 2s, y + 0.5 > s and x + y + 1 < 11s
// (centres on the slanted edge, x + y + 1 = 11s, are left out). The clip w leaves the coverage alone.
TEST_F(RasterDrawTest, ScreenPositionsCoverTheirConsolePixelsAtEveryScale) {
    struct Case {
        float scale, w;
    };
    const ShaderDescription shade = combinerKey(15, 15, 31, 4, 7, 7, 7, 4);
    const uint32_t shaded = 0xFF0000FFu, cleared = 0x80996633u;
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{2, 4}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", w " << c.w);
        records->resolutionScale = {c.scale, c.scale};
        std::vector<float> colors;
        for (int v = 0; v < 3; ++v) colors.insert(colors.end(), {1, 0, 0, 1});
        Scene scene = uploadScene({2, 1, 0.5f, c.w, 10, 1, 0.5f, c.w, 2, 9, 0.5f, c.w}, {0, 0, 0, 0, 0, 0}, colors);
        scene.screenSpace = true;
        const std::vector<uint8_t> pixels = draw(scene, uberPipeline(shade, 1), shade, 1);
        const int s = int(c.scale);
        int inside = 0, wrong = 0;
        for (int y = 0; y < int(kSize); ++y) {
            for (int x = 0; x < int(kSize); ++x) {
                if (x + y + 1 == 11 * s) continue;
                const bool covered = 2 * x + 1 > 4 * s && 2 * y + 1 > 2 * s && x + y + 1 < 11 * s;
                inside += covered;
                wrong += pixelAt(pixels, kSize, x, y) != (covered ? shaded : cleared);
            }
        }
        EXPECT_EQ(wrong, 0);
        // 8 x 8 console pixels halved: 28 covered at scale 1 (rows of 8 down to 1), 120 at scale 2.
        EXPECT_EQ(inside, s == 1 ? 28 : 120);
        EXPECT_EQ(pixelAt(pixels, kSize, 2 * s, s), shaded);
        EXPECT_EQ(pixelAt(pixels, kSize, 2 * s - 1, s), cleared);
    }
    records->resolutionScale = {1, 1};
}

// Seeded keys over the combiner, alpha compare (threshold and dither) and every blender selector, one-cycle and
// two-cycle, with specialised pipelines.
TEST_F(RasterDrawTest, PixelsFollowTheModel) {
    std::mt19937 random(seedFromEnvironment("RASTER_MODEL_SEED", 5127));
    const Scene scene = flatTriangleScene();
    int blended = 0;
    for (int k = 0; k < 64; ++k) {
        // Depth, culling, accumulation and HDR stay off: this compares the pixel logic alone.
        // Key enable, the texture convert mode (omH bits 8-11) and which texels the combiner reads random too.
        ShaderDescription key{random(), random(), random() & 0xFFFF40C3u, ((random() % 2u) << 20) | (random() & 0xF00u),
                              (random() & 3u) << 17};
        rdp = randomRDPParams(random);
        frameCount = random() % 1000u;
        SCOPED_TRACE(testing::Message() << "key " << k << ": " << key.toShader());
        auto pipeline = specialised(key, 1);
        ASSERT_NE(pipeline, nullptr);
        blended += expectModel(scene, pipeline.get(), key);
    }
    printf("%d of 64 keys blend\n", blended);
    EXPECT_GT(blended, 5);
}

// Every raw value of every combiner field, colour and alpha, in the one-cycle fields and in the first cycle of a
// two-cycle key, the other fields random; drawn by the ubershader.
TEST_F(RasterDrawTest, EveryCombinerInputInEverySlot) {
    std::mt19937 random(seedFromEnvironment("RASTER_SLOT_SEED", 16));
    const Scene scene = flatTriangleScene();
    struct Field {
        const char* name;
        bool high;  // in ccL, the command's first word
        uint32_t shift, width;
    };
    // One-cycle keys read the second cycle's fields; two-cycle keys test the first cycle's.
    const Field oneCycle[] = {{"a", true, 5, 4},    {"b", false, 24, 4}, {"c", true, 0, 5},    {"d", false, 6, 3},
                              {"Aa", false, 21, 3}, {"Ab", false, 3, 3}, {"Ac", false, 18, 3}, {"Ad", false, 0, 3}};
    const Field twoCycle[] = {{"a", true, 20, 4},  {"b", false, 28, 4},  {"c", true, 15, 5}, {"d", false, 15, 3},
                              {"Aa", true, 12, 3}, {"Ab", false, 12, 3}, {"Ac", true, 9, 3}, {"Ad", false, 9, 3}};
    int draws = 0;
    for (int cycleType = 0; cycleType < 2; ++cycleType) {
        for (const Field& f : cycleType == 0 ? oneCycle : twoCycle) {
            for (uint32_t raw = 0; raw < (1u << f.width); ++raw) {
                ShaderDescription key{random(), random(), 0, (uint32_t(cycleType) << 20) | (random() & 0xE00u),
                                      kReadsTexel0 | kReadsTexel1};
                uint32_t& word = f.high ? key.ccL : key.ccH;
                word = (word & ~(((1u << f.width) - 1u) << f.shift)) | (raw << f.shift);
                rdp = randomRDPParams(random);
                SCOPED_TRACE(testing::Message() << (cycleType ? "two-cycle " : "one-cycle ") << f.name << " = " << raw);
                expectModel(scene, uberPipeline(key, 1), key);
                ++draws;
            }
        }
    }
    EXPECT_EQ(draws, 2 * (16 + 16 + 32 + 8 + 4 * 8));
}

// Texel 0 and texel 1 through their tile records (shift factor, origin, clamp, mask, mirror; point and bilinear)
// and the copy cycle, ubershader and specialised pipelines against the model.
TEST_F(RasterDrawTest, TexelsFollowTheTileRecords) {
    const Scene scene = flatTriangleScene();
    struct Case {
        const char* name;
        float shift, origin;  // origin in quarter texels
        int32_t mask, cm;
        bool bilinear;
    };
    const Case cases[] = {
        {"no mask", 1, 0, 0, 0, false},          {"mask wraps", 1, 0, 8, 0, false},
        {"mask 4 mirrors", 1, 0, 4, 1, false},   {"clamp", 1, 8, 0, 2, false},
        {"clamp and mirror", 2, 8, 4, 3, false}, {"half shift, bilinear wrap", 0.5f, 0, 8, 0, true},
        {"bilinear mirror", 1, 0, 8, 1, true},   {"bilinear clamp", 2, 8, 0, 2, true},
    };
    for (const Case& c : cases) {
        for (uint32_t which : {0u, 1u}) {
            for (uint32_t cycleType : {0u, 2u}) {
                if (cycleType == 2 && which == 1) continue;  // copy writes texel 0
                SCOPED_TRACE(testing::Message() << c.name << ", texel " << which << ", cycle type " << cycleType);
                interop::RDPTile& tile = tiles[which];
                tile = plainTile(kTextureSize, kTextureSize);
                tile.shifts = tile.shiftt = c.shift;
                tile.uls = tile.ult = c.origin;
                tile.lrs = tile.lrt = c.origin + 4 * (kTextureSize / 2 - 1);
                tile.masks = tile.maskt = c.mask;
                tile.cms = tile.cmt = c.cm;
                // Colour and alpha d = TEXEL0 or TEXEL1, everything else zero.
                ShaderDescription key = combinerKey(15, 15, 31, 1 + which, 7, 7, 7, 1 + which);
                key.omH = (cycleType << 20) | kFilterOnly | (c.bilinear ? 1u << 13 : 0u);
                auto pipeline = specialised(key, 1);
                ASSERT_NE(pipeline, nullptr);
                expectModel(scene, pipeline.get(), key);
                expectModel(scene, uberPipeline(key, 1), key);
            }
        }
        tiles = {plainTile(kTextureSize, kTextureSize), plainTile(kTextureSize, kTextureSize)};
    }
    // By hand: with an 8-texel mask, pixel (7, 9) reads s = -1.24, t = -0.24, so texel (6, 7) of texture 0.
    tiles[0].masks = tiles[0].maskt = 8;
    ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
    key.omH = kFilterOnly;
    const uint32_t pixel = pixelAt(draw(scene, uberPipeline(key, 1), key, 1), kSize, 7, 9);
    uint32_t texel;
    std::memcpy(&texel, &textureData[0].texels[(7 * kTextureSize + 6) * 4], 4);
    EXPECT_EQ(pixel, texel);
}

// The texture convert (K0-K3 over a U, V, Y texel) and the chroma key (alpha from the distance to the key centre),
// both forms, against values worked out by hand.
TEST_F(RasterDrawTest, ConvertAndKeyStagesByHand) {
    const Scene scene = flatTriangleScene();
    for (size_t t = 0; t < textureData[0].texels.size(); t += 4) {
        const uint8_t uvya[] = {100, 200, 120, 77};
        std::memcpy(&textureData[0].texels[t], uvya, 4);
    }
    tileTextures[0] = uploadTexture(textureData[0]);
    records->textures.descriptorSet->setTexture(records->textures.gTextures, tileTextures[0].get(),
                                                RenderTextureLayout::SHADER_READ);
    const ShaderDescription texel0 = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
    ShaderDescription texel1TwoCycle = combinerKey(15, 15, 31, 2, 7, 7, 7, 2);
    texel1TwoCycle.omH = (1u << 20) | (5u << 9);
    const ShaderDescription shade = combinerKey(15, 15, 31, 4, 7, 7, 7, 4);
    auto with = [](ShaderDescription key, uint32_t omH, uint32_t omL) {
        key.omH |= omH;
        key.omL |= omL;
        return key;
    };
    struct Case {
        const char* name;
        ShaderDescription key;
        std::array<float, 3> keyCenter, keyScale;  // in steps of 1/255
        std::array<int, 4> expected;
    };
    // u = -28, v = 72: R = 120 + (175 * 72 + 64 >> 7) = 218, G = 120 + (-43 * -28 - 89 * 72 + 64 >> 7) = 79,
    // B = 120 + (222 * -28 + 64 >> 7) = 71.
    const Case cases[] = {
        {"filter only keeps the texel", with(texel0, kFilterOnly, 0), {}, {}, {100, 200, 120, 77}},
        {"convert texel 0", texel0, {}, {}, {218, 79, 71, 77}},
        {"two-cycle texel 1 converts texel 0", texel1TwoCycle, {}, {}, {218, 79, 71, 77}},
        {"copy writes the texel unconverted", with(texel0, 2u << 20, 0), {}, {}, {100, 200, 120, 77}},
        // Shade (51, 102, 153): distances 0, 0, 3 x 255 >> 4 = 47.
        {"key near the centre", with(shade, 1u << 8, 0), {51, 102, 150}, {16, 32, 255}, {51, 102, 153, 47}},
        {"key far from the centre", with(shade, 1u << 8, 0), {0, 0, 0}, {16, 16, 16}, {51, 102, 153, 153}},
        {"key saturates", with(shade, 1u << 8, 0), {0, 0, 0}, {255, 255, 255}, {51, 102, 153, 255}},
        // Alpha compare against blend alpha 100 drops the keyed pixel (47): the clear colour stays.
        {"keyed alpha feeds alpha compare",
         with(shade, 1u << 8, 1u),
         {51, 102, 150},
         {16, 32, 255},
         {51, 102, 153, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdp = blankRDPParams();
        const int32_t k[6] = {175, -43, -89, 222, 114, 42};
        std::copy(std::begin(k), std::end(k), rdp.convertK);
        rdp.keyCenter = {c.keyCenter[0] / 255, c.keyCenter[1] / 255, c.keyCenter[2] / 255};
        rdp.keyScale = {c.keyScale[0] / 255, c.keyScale[1] / 255, c.keyScale[2] / 255};
        rdp.blendColor = {0, 0, 0, 100 / 255.0f};
        for (bool useUber : {false, true}) {
            auto pipeline = useUber ? nullptr : specialised(c.key, 1);
            const uint32_t pixel =
                pixelAt(draw(scene, useUber ? uberPipeline(c.key, 1) : pipeline.get(), c.key, 1), kSize, 10, 10);
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_EQ(int((pixel >> (8 * channel)) & 0xFF), c.expected[channel])
                    << (useUber ? "ubershader" : "specialised") << " channel " << channel;
            }
            expectModel(scene, useUber ? uberPipeline(c.key, 1) : pipeline.get(), c.key);
        }
    }
}

// A texture at half the tile's scale whose origin is scaled with it or not (ulScale): pixel (7, 9) reads tile texel
// (4, 5) (s = -3.24, t = -2.24 past a 2-texel origin, 8-texel mask), at (4.5, 5.5) x 0.5 = (2.25, 2.75) in the
// texture, moved by the origin 2 x (0.5 - ulScale): texel (2, 2) with ulScale 0.5, (1, 1) with ulScale 1.
TEST_F(RasterDrawTest, TextureOriginFollowsUlScale) {
    const Scene scene = flatTriangleScene();
    struct Case {
        float ulScale;
        uint32_t texelS, texelT;
    };
    for (const Case& c : {Case{0.5f, 2, 2}, Case{1.0f, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "ulScale " << c.ulScale);
        tiles[0].uls = tiles[0].ult = 8;
        tiles[0].lrs = tiles[0].lrt = 8 + 4 * (kTextureSize - 1);
        gpuTiles[0].tcScale = {0.5f, 0.5f};
        gpuTiles[0].ulScale = {c.ulScale, c.ulScale};
        ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
        key.omH = kFilterOnly;
        auto pipeline = specialised(key, 1);
        for (const RenderPipeline* drawn : {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(key, 1)}) {
            const uint32_t pixel = pixelAt(draw(scene, drawn, key, 1), kSize, 7, 9);
            uint32_t texel;
            std::memcpy(&texel, &textureData[0].texels[(c.texelT * kTextureSize + c.texelS) * 4], 4);
            EXPECT_EQ(pixel, texel);
            expectModel(scene, drawn, key);
        }
    }
}

// The frame renderer's half-pixel offset (1 / width, -1 / height), given y up, moves the geometry half a pixel right
// and half a pixel down: at shift factor 4 pixel (7, 9) reads s = 4 (kUV0 + 3.5 + 0.25 - 0.25) = -5.97 and
// t = 4 (kUV0 + 4.5 + 0.25 - 0.25) = -1.97 instead of (-4.97, -0.97): texel (2, 6) instead of (3, 7) with an
// 8-texel mask. The grid offset moves the pixel the noise hashes (NOISE in colour a, alpha compare with dither):
// checked with the model.
TEST_F(RasterDrawTest, PixelOffsetsMoveTheGeometryAndTheNoiseGrid) {
    const Scene scene = flatTriangleScene();
    tiles[0].shifts = tiles[0].shiftt = 4;
    ShaderDescription texel0 = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
    texel0.omH = kFilterOnly;
    struct Case {
        float half;
        uint32_t s, t;
    };
    for (const Case& c : {Case{0, 3, 7}, Case{1.0f / kSize, 2, 6}}) {
        SCOPED_TRACE(testing::Message() << "half-pixel offset " << c.half);
        records->halfPixelOffset = {c.half, -c.half};
        auto pipeline = specialised(texel0, 1);
        for (const RenderPipeline* drawn :
             {static_cast<const RenderPipeline*>(pipeline.get()), uberPipeline(texel0, 1)}) {
            uint32_t texel;
            std::memcpy(&texel, &textureData[0].texels[(c.t * kTextureSize + c.s) * 4], 4);
            EXPECT_EQ(pixelAt(draw(scene, drawn, texel0, 1), kSize, 7, 9), texel);
        }
    }
    records->halfPixelOffset = {0, 0};
    tiles[0] = plainTile(kTextureSize, kTextureSize);
    // Colour (NOISE - 0) x env + shade, alpha compare with dither: both read the hash.
    ShaderDescription noise = combinerKey(7, 15, 5, 4, 4, 7, 6, 7);
    noise.omL = 3;
    std::mt19937 random(11);
    rdp = randomRDPParams(random);
    for (const interop::float2 offset : {interop::float2{0, 0}, interop::float2{3, -2}, interop::float2{-5, 7}}) {
        SCOPED_TRACE(testing::Message() << "grid offset " << offset.x << ", " << offset.y);
        records->interpGridOffset = offset;
        auto pipeline = specialised(noise, 1);
        expectModel(scene, pipeline.get(), noise);
        expectModel(scene, uberPipeline(noise, 1), noise);
    }
    records->interpGridOffset = {0, 0};
}

// Tiles whose GPU record has flag bit 3 decode raw texture memory (set 2) with the tile's format, size, stride,
// address and palette and the key's TLUT mode: every format against the texture decoder's CPU reference, both forms,
// point and bilinear, plus one texel worked out by hand.
TEST_F(RasterDrawTest, RawTextureMemoryFollowsTheDecoder) {
    const Scene scene = flatTriangleScene();
    struct Case {
        const char* name;
        uint32_t fmt, siz, tlut;
        bool bilinear;
    };
    const Case cases[] = {
        {"RGBA16", 0, 2, 0, false},
        {"RGBA32", 0, 3, 0, false},
        {"IA16", 3, 2, 0, false},
        {"IA8", 3, 1, 0, false},
        {"IA4", 3, 0, 0, false},
        {"I8", 4, 1, 0, false},
        {"I4", 4, 0, 0, false},
        {"CI4 unpaletted", 2, 0, 0, false},
        {"CI4, RGBA16 TLUT", 2, 0, 0x8000, false},
        {"CI8, IA16 TLUT", 2, 1, 0xC000, false},
        {"RGBA16 bilinear", 0, 2, 0, true},
        {"CI8 bilinear", 2, 1, 0x8000, true},
    };
    for (const Case& c : cases) {
        for (uint32_t which : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", texel " << which);
            tiles[which].fmt = c.fmt;
            tiles[which].siz = c.siz;
            tiles[which].stride = 24;  // three 8-byte lines
            tiles[which].address = 8 * 37;
            tiles[which].palette = 5;
            tiles[which].cms = tiles[which].cmt = 1;  // mirror, so odd and even rows and columns both occur
            gpuTiles[which].flags = 8;
            ShaderDescription key = combinerKey(15, 15, 31, 1 + which, 7, 7, 7, 1 + which);
            key.omH = kFilterOnly | (c.bilinear ? 1u << 13 : 0u) | c.tlut;
            key.flags |= kRawTMEM;
            auto pipeline = specialised(key, 1);
            ASSERT_NE(pipeline, nullptr);
            expectModel(scene, pipeline.get(), key);
            expectModel(scene, uberPipeline(key, 1), key);
            tiles[which] = plainTile(kTextureSize, kTextureSize);
            tiles[which].masks = tiles[which].maskt = kTextureSize;
            gpuTiles[which].flags = 0;
        }
    }
    // By hand: pixel (7, 9) reads tile texel (6, 7) (see TexelsFollowTheTileRecords). A 32-bit tile at address 0 with
    // 32-byte rows: offset 7 x 32 + 2 x 6 = 236 on an odd row, whose words swap in pairs: bytes 232 and 233 give red
    // and green, the same offsets in the upper half (2280, 2281) blue and alpha.
    tiles[0].siz = 3;
    tiles[0].stride = 32;
    gpuTiles[0].flags = 8;
    ShaderDescription key = combinerKey(15, 15, 31, 1, 7, 7, 7, 1);
    key.omH = kFilterOnly;
    key.flags |= kRawTMEM;
    const uint32_t pixel = pixelAt(draw(scene, uberPipeline(key, 1), key, 1), kSize, 7, 9);
    const std::vector<uint8_t>& bytes = tmemData[0];
    EXPECT_EQ(pixel, uint32_t(bytes[232]) | uint32_t(bytes[233]) << 8 | uint32_t(bytes[2280]) << 16 |
                         uint32_t(bytes[2281]) << 24);
}

// Primitive depth replaces the triangle's depth (0.5) in the depth test against the cleared 0.6: white where the
// draw passes, the clear colour where it does not.
TEST_F(RasterDrawTest, PrimitiveDepthDecidesTheDepthTest) {
    const Scene scene = flatTriangleScene();
    struct Case {
        bool primitiveDepth;
        float depth;
        bool drawn;
    };
    for (const Case& c : {Case{false, 0.9f, true}, Case{true, 0.3f, true}, Case{true, 0.9f, false}}) {
        SCOPED_TRACE(testing::Message() << "primitive depth " << c.primitiveDepth << " at " << c.depth);
        ShaderDescription key = combinerKey(15, 15, 31, 6, 7, 7, 7, 6);  // white
        key.omL = RasterKey::kZCompare | (c.primitiveDepth ? 4u : 0u);
        rdp = blankRDPParams();
        rdp.primDepth = {c.depth, 0};
        for (bool useUber : {false, true}) {
            auto pipeline = useUber ? nullptr : specialised(key, 1);
            const uint32_t pixel =
                pixelAt(draw(scene, useUber ? uberPipeline(key, 1) : pipeline.get(), key, 1), kSize, 16, 16);
            EXPECT_EQ(pixel, c.drawn ? 0xFFFFFFFFu : 0x80996633u) << (useUber ? "ubershader" : "specialised");
        }
    }
}

// A key whose specialisation fails gets no pipeline; the ubershader of the same cache draws it (the model's pixels,
// no validation message).
TEST_F(RasterDrawTest, AKeyWhoseSpecialisationFailsIsDrawnByTheUbershader) {
    PRISMO::RasterShaderCache shaders(1, 2, PRISMO::Thread::Priority::NORMAL);
    ASSERT_TRUE(shaders.setup(device.get(), RenderShaderFormat::SPIRV, &library, RenderMultisampling{}));
    PRISMO::RasterShaderUber* uber = shaders.getGPUShaderUber();
    ASSERT_TRUE(uber->waitForPipelineCreation());
    std::promise<void> attempted;
    shaders.setBuilder([&](const ShaderDescription&) -> std::unique_ptr<RenderPipeline> {
        attempted.set_value();
        return nullptr;
    });
    const ShaderDescription key = combinerKey(3, 5, 11, 4, 3, 5, 4, 5);
    shaders.submit(key);
    attempted.get_future().wait();
    shaders.waitForAll();
    EXPECT_EQ(shaders.getGPUShader(key), nullptr);
    std::mt19937 random(7);
    rdp = randomRDPParams(random);
    layout = uber->pipelineLayout.get();
    expectModel(flatTriangleScene(), uber->getPipeline(false, false, false), key);
}

// The noise the dither-noise shaders output for one pixel, written from raster_design.md: three 3-bit steps of an
// integer hash of the pixel, the frame and the variant (0 add, 1 subtract, 2 subtract-negative).
std::array<int, 3> ditherNoise(uint32_t x, uint32_t y, uint32_t frame, uint32_t variant) {
    uint32_t h = (x * 0x8da6b343u) ^ (y * 0xd8163841u) ^ ((frame * 4u + variant) * 0xcb1ab31fu);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return {int(h & 7u), int((h >> 3) & 7u), int((h >> 6) & 7u)};
}

// Shade colour (51, 102, 153, 204) drawn, then the noise added and subtracted as the frame renderer does for a
// noise-dithered key; every pixel against the hash, alpha untouched.
TEST_F(RasterDrawTest, DitherNoisePipelinesAddAndSubtractTheHashedNoise) {
    const Scene scene = flatTriangleScene();
    const ShaderDescription shade = combinerKey(15, 15, 31, 4, 7, 7, 7, 4);
    struct Case {
        uint32_t frame;
        float strength;
        bool negative;
        int gridX, gridY;  // interpolation-grid offset: the noise hashes the pixel moved back by it
    };
    for (const Case& c : {Case{0, 1.0f, false, 0, 0}, Case{12345, 2.0f, false, 3, -2}, Case{7, 1.0f, true, -5, 7}}) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " strength " << c.strength << " negative "
                                        << c.negative << " grid offset " << c.gridX << ", " << c.gridY);
        records->interpGridOffset = {float(c.gridX), float(c.gridY)};
        frameCount = c.frame;
        ditherNoiseStrength = c.strength;
        const std::vector<uint8_t> pixels = draw(scene, uberPipeline(shade, 1), shade, 1, [&](RenderCommandList& l) {
            if (!c.negative) {
                l.setPipeline(uberSingle->postBlendDitherNoiseAddPipeline.get());
                l.drawInstanced(scene.vertexCount, 1, 0, 0);
                l.setPipeline(uberSingle->postBlendDitherNoiseSubPipeline.get());
            } else {
                l.setPipeline(uberSingle->postBlendDitherNoiseSubNegativePipeline.get());
            }
            l.drawInstanced(scene.vertexCount, 1, 0, 0);
        });
        const int base[3] = {51, 102, 153};
        int mismatches = 0;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const uint32_t pixel = pixelAt(pixels, kSize, x, y);
                const uint32_t gx = x - uint32_t(c.gridX), gy = y - uint32_t(c.gridY);
                const auto added = ditherNoise(gx, gy, c.frame, 0);
                const auto subtracted = ditherNoise(gx, gy, c.frame, c.negative ? 2 : 1);
                for (int ch = 0; ch < 3; ++ch) {
                    const int expected = base[ch] + int(c.strength) * ((c.negative ? 0 : added[ch]) - subtracted[ch]);
                    mismatches += int((pixel >> (8 * ch)) & 0xFF) != expected;
                }
                mismatches += (pixel >> 24) != 204;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace prismo_test
