// Composition, post-processing and the debug view on the GPU against the CPU reference. Float targets compare within
// 1e-4 relative (powers), 8-bit targets within one step.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "cpu_reference.h"
#include "pixel_harness.h"
#include "renderer/shaders/shader_records.h"

namespace prismo_test::output_program {
namespace {

using namespace interop;
using reference::Color;

// Draws the compose, post-process and debug programs into offscreen targets, reads the pixels back
// and recomputes each one in C++ from the same texel arrays that were uploaded. Every test keeps
// its source data as flat float vectors, which serve both as texture contents and as input to the
// expected value. Compose is read back as floats because its sums can exceed 1; the other two are
// read as bytes, so their expected values go through the clamping and rounding of an 8-bit target.
// Textures and constant buffers have to outlive the draw that reads them, as the descriptor sets
// are given raw pointers.
constexpr RenderFormat RGBA32F = RenderFormat::R32G32B32A32_FLOAT;
constexpr RenderFormat RGBA8 = RenderFormat::R8G8B8A8_UNORM;

class OutputTest : public PixelTest {
protected:
    // Values are drawn from low up to, but not including, high. Each call advances the shared
    // generator, so reordering calls changes the data of every later texture.
    std::vector<float> randomFloats(std::mt19937& random, size_t count, float low = 0.0f, float high = 1.0f) {
        std::uniform_real_distribution<float> value(low, high);
        std::vector<float> values(count);
        for (float& v : values) v = value(random);
        return values;
    }
    // The texel pointer is passed on without a size check, so the vector has to hold w * h * 4
    // floats. The GENERAL layout is used for textures bound as storage images, which is why it
    // brings the STORAGE flag with it.
    std::unique_ptr<RenderTexture> floatTexture(uint32_t w, uint32_t h, const std::vector<float>& texels,
                                                RenderTextureLayout layout = RenderTextureLayout::SHADER_READ) {
        return texture(RenderTextureDimension::TEXTURE_2D, w, h, RGBA32F, texels.data(), layout,
                       layout == RenderTextureLayout::GENERAL ? RenderTextureFlag::STORAGE : RenderTextureFlag::NONE);
    }
};

// Reads one texel from a row-major array of four floats each: in a texture 8 wide, x = 3 and y = 2
// start at (2 * 8 + 3) * 4 = 76. Nothing is bounds-checked, so callers clamp their coordinates
// first.
Color at(const std::vector<float>& texels, uint32_t width, uint32_t x, uint32_t y) {
    const float* t = &texels[(size_t(y) * width + x) * 4];
    return {t[0], t[1], t[2], t[3]};
}

// Converts the expected value as an 8-bit normalized target does, clamping before scaling, then
// allows one step either way: 0.5 becomes 127.5, rounds to 128, and 127 to 129 pass.
void expectByte(uint8_t got, float expected, const char* what) {
    ASSERT_NEAR(float(got), std::round(std::clamp(expected, 0.0f, 1.0f) * 255.0f), 1.0f) << what;
}

TEST_F(OutputTest, ComposeLightsTheDiffuseLayer) {
    constexpr uint32_t W = 8, H = 8;
    std::mt19937 random(8101);
    std::vector<std::vector<float>> layers;
    std::vector<std::unique_ptr<RenderTexture>> textures;
    for (int i = 0; i < 6; i++) {
        layers.push_back(randomFloats(random, W * H * 4));
        if (i == 0) {
            // The width is even, so this clears the alpha of every even column and leaves random
            // alpha in the odd ones. It has to happen before the upload below, or the texture and
            // the expected values would disagree.
            for (uint32_t p = 0; p < W * H; p += 2) layers[0][p * 4 + 3] = 0.0f;  // unlit pixels
        }
        textures.push_back(floatTexture(W, H, layers.back()));
    }
    RaytracingComposeDescriptorSet set(library->samplerLibrary, device.get());
    // The order has to match the layer numbers used in the expected value: 0 is diffuse, 1 and 2
    // are the lights, 3 to 5 the layers added on top.
    const uint32_t bindings[] = {set.gDiffuse,    set.gDirectLight, set.gIndirectLight,
                                 set.gReflection, set.gRefraction,  set.gTransparent};
    for (int i = 0; i < 6; i++) {
        set.descriptorSet->setTexture(bindings[i], textures[i].get(), RenderTextureLayout::SHADER_READ);
    }
    Target t = target(W, H, RGBA32F);
    draw(library->compose, t, {set.descriptorSet.get()}, nullptr);
    const std::vector<uint8_t> bytes = readTexture(t.color.get(), W, H, RGBA32F);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const Color d = at(layers[0], W, x, y);
            const float inv = 1.0f / 2.2f;
            float got[4];
            // Copies the four floats out of the byte vector, which avoids reading floats through a
            // pointer of another type.
            std::memcpy(got, &bytes[(size_t(y) * W + x) * 16], 16);
            for (int c = 0; c < 3; c++) {
                const float plain = std::pow(d[c], inv);
                float expected = plain;
                // With no alpha the pixel shows only the gamma-corrected diffuse colour. The other
                // five layers hold random nonzero values there too, so any of them leaking in
                // fails the comparison.
                if (d[3] > 0.000001f) {
                    const float light = at(layers[1], W, x, y)[c] + at(layers[2], W, x, y)[c];
                    const float lit = std::pow(d[c] * light, inv);
                    // Alpha blends between the unlit and lit colours after gamma, and the last
                    // three layers are added without gamma. With plain 0.7, lit 0.9, alpha 0.5 and
                    // 0.1 from each added layer the result is 0.8 + 0.3 = 1.1.
                    expected = plain + (lit - plain) * d[3] + at(layers[3], W, x, y)[c] + at(layers[4], W, x, y)[c] +
                               at(layers[5], W, x, y)[c];
                }
                ASSERT_NEAR(got[c], expected, 1e-4f * std::max(1.0f, expected)) << x << "," << y << " " << c;
            }
            ASSERT_EQ(got[3], 1.0f);
        }
    }
}

TEST_F(OutputTest, PostProcessBlursAlongTheFlowAndToneMaps) {
    constexpr uint32_t W = 8, H = 8;
    auto single = makeLibrary(false, 1);
    std::mt19937 random(8102);
    // The range reaches below 0 and above 1 so that both the clamp of negative colours and the
    // saturation of the target are exercised.
    const std::vector<float> input = randomFloats(random, W * H * 4, -0.2f, 1.2f);
    std::vector<float> flow(W * H * 4, 0.0f);
    // Every third pixel has no flow and must stay sharp next to blurred ones. The width of 8 is
    // not a multiple of 3, so the pattern shifts from row to row and some pixels at x = 0 have
    // flow, which brings in the clamp at the left edge.
    for (uint32_t p = 0; p < W * H; p++) flow[p * 4] = (p % 3 == 0) ? 0.0f : 2.0f;  // two pixels to the right
    const std::vector<float> luma = {0.75f, 0, 0, 0};
    auto inputTexture = floatTexture(W, H, input);
    auto flowTexture = floatTexture(W, H, flow);
    auto lumaTexture = floatTexture(1, 1, luma);
    for (bool blur : {false, true}) {
        SCOPED_TRACE(blur);
        RaytracingParams params{};
        params.resolution = {float(W), float(H), 0, 0};
        params.motionBlurStrength = blur ? 1.0f : 0.0f;
        params.motionBlurSamples = 2;
        params.tonemapExposure = 1.5f;
        params.tonemapBlack = 0.1f;
        params.tonemapWhite = 0.9f;
        auto constants = constantBuffer(params);
        PostProcessDescriptorSet set(single->samplerLibrary, device.get());
        set.descriptorSet->setBuffer(set.RtParams, constants.get(), sizeof(params));
        set.descriptorSet->setTexture(set.gInput, inputTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gFlow, flowTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gLumaAvg, lumaTexture.get(), RenderTextureLayout::SHADER_READ);
        Target t = target(W, H, RGBA8);
        draw(single->postProcess, t, {set.descriptorSet.get()}, nullptr);
        const std::vector<uint8_t> got = readTexture(t.color.get(), W, H, RGBA8);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                Color c = at(input, W, x, y);
                // Pixels without flow need no averaging, since all their samples would fall on the
                // pixel itself.
                if (blur && flow[(y * W + x) * 4] != 0.0f) {
                    // Samples at -1 and 0 pixels (strength 1, two samples, flow 2): the left one clamps at the edge.
                    const Color left = at(input, W, x == 0 ? 0 : x - 1, y);
                    for (int i = 0; i < 4; i++) c[i] = (left[i] + c[i]) / 2.0f;
                }
                for (int i = 0; i < 3; i++) {
                    // Negative values are cut after the blur, not before: -0.2 and 0.4 average to
                    // 0.1, whereas cutting first would give 0.2.
                    float v = std::max(c[i], 0.0f) * params.tonemapExposure / luma[0];
                    // Maps black to 0 and white to 1. An input of 0.3 becomes 0.3 * 1.5 / 0.75 =
                    // 0.6, then (0.6 - 0.1) / 0.8 = 0.625, which is stored as 159.
                    v = (v - params.tonemapBlack) / (params.tonemapWhite - params.tonemapBlack);
                    expectByte(got[(y * W + x) * 4 + i], v, "colour");
                }
                ASSERT_EQ(got[(y * W + x) * 4 + 3], 255);
            }
        }
    }
}

// Every visualization mode 0-16 and one beyond; outputs with alpha 0 leave the clear colour under alpha blending.
TEST_F(OutputTest, DebugShowsEachBuffer) {
    constexpr uint32_t S = 40;
    auto single = makeLibrary(false, 1);
    std::mt19937 random(8103);
    FramebufferRendererDescriptorCommonSet set(single->samplerLibrary, device->getCapabilities().raytracing,
                                               device.get());
    // Every float buffer that the switch below reads has to be listed here. Looking up an unlisted
    // index in the map would create an empty vector, and the texel read would then run past its
    // end.
    const uint32_t named[] = {set.gShadingPosition,
                              set.gShadingNormal,
                              set.gShadingSpecular,
                              set.gDiffuse,
                              set.gDirectLightAccum,
                              set.gIndirectLightAccum,
                              set.gReflection,
                              set.gRefraction,
                              set.gTransparent,
                              set.gFlow,
                              set.gReactiveMask,
                              set.gLockMask,
                              set.gDepth,
                              set.gFilteredDirectLight,
                              set.gFilteredIndirectLight};
    std::map<uint32_t, std::vector<float>> buffers;
    std::vector<std::unique_ptr<RenderTexture>> textures;
    for (uint32_t index : named) {
        // Normals have signed components, which mode 2 maps to 0 to 1. The other buffers stay
        // non-negative, which the gamma modes need because pow of a negative base gives NaN.
        buffers[index] = randomFloats(random, S * S * 4, index == set.gShadingNormal ? -1.0f : 0.0f, 1.0f);
        // Gives one texel a long flow of (-10, -6). All other flows stay below one pixel per axis,
        // and the expected image for mode 13 draws nothing for them.
        if (index == set.gFlow) {
            buffers[index][(16 * S + 16) * 4] = -10.0f;
            buffers[index][(16 * S + 16) * 4 + 1] = -6.0f;
        }
        textures.push_back(floatTexture(S, S, buffers[index], RenderTextureLayout::GENERAL));
        set.descriptorSet->setTexture(index, textures.back().get(), RenderTextureLayout::GENERAL);
    }
    std::vector<int32_t> ids(S * S);
    // The ids run from -100 to 1899, so about one pixel in twenty is negative and takes the branch
    // without an instance.
    for (int32_t& id : ids) id = int32_t(random() % 2000) - 100;
    auto idTexture = texture(RenderTextureDimension::TEXTURE_2D, S, S, RenderFormat::R32_SINT, ids.data(),
                             RenderTextureLayout::GENERAL);
    set.descriptorSet->setTexture(set.gInstanceId, idTexture.get(), RenderTextureLayout::GENERAL);
    const RenderColor clear{0.2f, 0.4f, 0.6f, 0.8f};

    for (int32_t mode = 0; mode <= 17; mode++) {
        SCOPED_TRACE(mode);
        RaytracingParams params{};
        params.resolution = {float(S), float(S), 0, 0};
        params.visualizationMode = mode;
        auto constants = constantBuffer(params);
        // The constants are a new buffer for each mode, so the binding has to be renewed before
        // the draw; the textures stay bound throughout.
        set.descriptorSet->setBuffer(set.RtParams, constants.get(), sizeof(params));
        Target t = target(S, S, RGBA8);
        draw(single->debug, t, {set.descriptorSet.get()}, nullptr, clear);
        const std::vector<uint8_t> got = readTexture(t.color.get(), S, S, RGBA8);
        for (uint32_t y = 0; y < S; y++) {
            for (uint32_t x = 0; x < S; x++) {
                auto buffer = [&](uint32_t index) { return at(buffers[index], S, x, y); };
                auto gamma = [](Color c) {
                    for (int i = 0; i < 3; i++) c[i] = std::pow(c[i], 0.454545468f);
                    c[3] = 1;
                    return c;
                };
                // The buffers hold random alpha, so it is replaced by 1 here; otherwise the blend
                // with the clear colour would change the result.
                auto opaque = [](Color c) {
                    c[3] = 1;
                    return c;
                };
                auto red = [](Color c) { return Color{c[0], c[0], c[0], 1}; };
                Color expected;
                switch (mode) {
                    case 1:
                        expected = opaque(buffer(set.gShadingPosition));
                        break;
                    case 2: {
                        expected = buffer(set.gShadingNormal);
                        for (int i = 0; i < 3; i++) expected[i] = (expected[i] + 1) * 0.5f;
                        expected[3] = 1;
                        break;
                    }
                    case 3:
                        expected = opaque(buffer(set.gShadingSpecular));
                        break;
                    case 4:
                        expected = gamma(buffer(set.gDiffuse));
                        break;
                    case 5: {
                        const int32_t id = ids[y * S + x];
                        expected = {0, 0, 0, 0};
                        // A negative id leaves the pixel fully transparent, so the clear colour
                        // shows. Other ids seed a generator whose state carries from red to green
                        // to blue, so the three channels must be computed in this order.
                        if (id >= 0) {
                            uint32_t h = reference::initRand(uint32_t(id), 0);
                            for (int i = 0; i < 3; i++) {
                                h = 1664525u * h + 1013904223u;
                                // Keeps the low 24 bits and divides by 2 to the 24th, which gives
                                // a value from 0 up to just below 1 that a float holds exactly.
                                expected[i] = float(h & 0xFFFFFF) / 16777216.0f;
                            }
                            expected[3] = 1;
                        }
                        break;
                    }
                    case 6:
                        expected = gamma(buffer(set.gDirectLightAccum));
                        break;
                    case 7:
                        expected = gamma(buffer(set.gFilteredDirectLight));
                        break;
                    case 8:
                        expected = gamma(buffer(set.gIndirectLightAccum));
                        break;
                    case 9:
                        expected = gamma(buffer(set.gFilteredIndirectLight));
                        break;
                    case 10:
                        expected = opaque(buffer(set.gReflection));
                        break;
                    case 11:
                        expected = opaque(buffer(set.gRefraction));
                        break;
                    case 12:
                        expected = opaque(buffer(set.gTransparent));
                        break;
                    case 13: {
                        // Cell centre (16, 16), flow (-10, -6): white within one pixel of the segment.
                        const float qx = x + 0.5f, qy = y + 0.5f, cx = 16, cy = 16, ex = 6, ey = 10;
                        const float sx = ex - cx, sy = ey - cy;
                        // Projects the pixel centre onto the segment from (16, 16) to (6, 10) and
                        // clamps to its ends. Pixel (11, 12) has its centre at (11.5, 12.5), so tt
                        // is 66 / 136 = 0.485, the nearest point is about (11.15, 13.09) and the
                        // distance 0.69, which makes it white.
                        const float tt = std::clamp(((qx - cx) * sx + (qy - cy) * sy) / (sx * sx + sy * sy), 0.f, 1.f);
                        const float dist = std::hypot(qx - (cx + sx * tt), qy - (cy + sy * tt));
                        // The continue applies to the loop over x, not to the switch, so the pixel
                        // skips the comparison below altogether.
                        if (std::fabs(dist - 1.0f) < 1e-3f) continue;  // on the boundary either answer is right
                        expected = dist < 1.0f ? Color{1, 1, 1, 1} : Color{0, 0, 0, 0};
                        break;
                    }
                    case 14:
                        expected = red(buffer(set.gReactiveMask));
                        break;
                    case 15:
                        expected = red(buffer(set.gLockMask));
                        break;
                    case 16:
                        expected = red(buffer(set.gDepth));
                        break;
                    // Modes 0 and 17 both end here and show plain grey.
                    default:
                        expected = {0.5f, 0.5f, 0.5f, 1};
                        break;
                }
                // Alpha blending over the clear colour.
                const float clearColor[4] = {clear.r, clear.g, clear.b, clear.a};
                // The expected alpha is either 0 or 1 in every mode, so a pixel is either the
                // mode's own colour with alpha 1 or exactly the clear colour, whose alpha of 0.8
                // is read back as 204.
                for (int i = 0; i < 4; i++) {
                    const float a = expected[3];
                    const float blended =
                        i < 3 ? expected[i] * a + clearColor[i] * (1 - a) : a + clearColor[3] * (1 - a);
                    expectByte(got[(y * S + x) * 4 + i], blended, "channel");
                }
            }
        }
    }
}

}  // namespace
}  // namespace prismo_test::output_program
