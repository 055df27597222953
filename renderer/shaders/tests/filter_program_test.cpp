// Luminance histogram passes and image filters on the GPU against the CPU reference, on odd sizes so that the last
// groups reach past the image. Counts compare exactly, filtered colours within 1e-5.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cpu_reference.h"
#include "program_harness.h"
#include "renderer/shaders/shader_records.h"

namespace prismo_test {
namespace {

using namespace interop;

// Runs the histogram and filter programs on small random images and compares the results with
// expectations worked out on the CPU in the test bodies. Each test draws texels from a fixed seed,
// uploads them, binds descriptor sets, dispatches, reads the output back and recomputes it per
// pixel. The fixture supplies float upload and readback, while the free functions build input or
// state a formula. The histogram passes depend on order: the bins have to be cleared before
// luminance is counted into the same buffer.
class FilterTest : public ProgramTest {
protected:
    // Empty texels upload nothing, which is how the tests make output images. A GENERAL layout
    // also switches on the storage flag that a shader needs to write the image, so the layout
    // argument alone decides whether the texture is a source or a target.
    std::unique_ptr<RenderTexture> floatTexture(uint32_t width, uint32_t height, const std::vector<float>& texels,
                                                RenderTextureLayout layout = RenderTextureLayout::SHADER_READ) {
        return texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R32G32B32A32_FLOAT,
                       texels.empty() ? nullptr : texels.data(), layout,
                       layout == RenderTextureLayout::GENERAL ? RenderTextureFlag::STORAGE : RenderTextureFlag::NONE);
    }
    // Reinterprets the read-back bytes as floats, so the format must consist of 32-bit float
    // channels. The length follows from the byte count: a 1x1 R32 image gives one value, a 13x9
    // RGBA image 468.
    std::vector<float> readFloats(RenderTexture* t, uint32_t width, uint32_t height, RenderFormat format) {
        const std::vector<uint8_t> bytes = readTexture(t, width, height, format);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }
};

// Row-major RGBA in [0, 1), four draws per pixel. The generator is advanced by reference, so a
// second call in the same test gives a different but repeatable image.
std::vector<float> randomTexels(std::mt19937& random, uint32_t width, uint32_t height) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> texels(size_t(width) * height * 4);
    for (float& t : texels) t = value(random);
    return texels;
}

// Clear zeroes all 64 bins; luminance then counts every pixel once, bin 0 taking the dark ones.
TEST_F(FilterTest, HistogramClearsAllBinsAndCountsLuminance) {
    constexpr uint32_t W = 19, H = 11;
    std::mt19937 random(6101);
    std::vector<float> texels(W * H * 4);
    std::vector<uint32_t> expected(64, 0);
    for (uint32_t i = 0; i < W * H; i++) {
        // Grey levels at bin centres (the weights sum to 1.0001), or black for bin 0.
        const uint32_t bin = random() % 64;
        // Bin 1 gives 0.5 / 62 = 0.0081 and bin 63 gives 62.5 / 62 = 1.0081, just above 1, which
        // the test expects in the last bin. Aiming at centres leaves half a bin of room on both
        // sides, so float rounding cannot move a pixel into a neighbour and break the exact
        // comparison.
        const float luminance = bin == 0 ? 0.0f : (float(bin - 1) + 0.5f) / 62.0f;
        // Dividing by the sum of the weights cancels it, so three equal channels produce the
        // intended luminance again.
        const float grey = luminance / 1.0001f;
        texels[i * 4] = texels[i * 4 + 1] = texels[i * 4 + 2] = grey;
        texels[i * 4 + 3] = 1.0f;
        expected[bin == 0 ? 0 : bin]++;
    }
    auto hdr = floatTexture(W, H, texels);
    // Every bin starts with all bits set, so one that the clear pass misses is seen at once.
    const std::vector<uint32_t> garbage(64, 0xFFFFFFFF);
    auto histogram = output(garbage.data(), 256, RenderBufferFlag::STORAGE);

    RenderDescriptorSetBuilder clearBuilder, luminanceBuilder;
    HistogramDescriptorSets::clear(clearBuilder);
    HistogramDescriptorSets::luminance(luminanceBuilder);
    auto clearSet = clearBuilder.create(device.get());
    auto luminanceSet = luminanceBuilder.create(device.get());
    clearSet->setBuffer(0, histogram.get(), 256);
    luminanceSet->setTexture(0, hdr.get(), RenderTextureLayout::SHADER_READ);
    luminanceSet->setBuffer(1, histogram.get(), 256);
    // The constant type is spelled out because the null pointer leaves nothing to deduce it from.
    dispatch<HistogramSetCB>(library->histogramClear, {clearSet.get()}, nullptr, 1);
    // Checked between the two passes, so that a bad clear is not mistaken for a bad count.
    EXPECT_EQ(readBackAs<uint32_t>(histogram.get(), 64), std::vector<uint32_t>(64, 0));
    const LuminanceHistogramCB cb{W, H, 0.0f, 1.0f};
    // The 19x11 image needs 3x2 groups of 8x8, which is 384 invocations for 209 pixels. Any
    // invocation past the edge that counted a pixel would make a bin too large.
    dispatch(library->luminanceHistogram, {luminanceSet.get()}, &cb, groups(W, 8), groups(H, 8));
    EXPECT_EQ(readBackAs<uint32_t>(histogram.get(), 64), expected);
}

// Weighted mean bin of the pixels that are not dark, mapped back to luminance and approached
// exponentially from the previous value. If all lit pixels were in bin 32, a would be 31 and m
// half the range above the minimum.
float adaptedAverage(const std::vector<uint32_t>& bins, const HistogramAverageCB& cb, float previous) {
    double sum = 0;
    for (uint32_t i = 0; i < 64; i++) sum += double(bins[i]) * i;
    // Dark pixels add nothing to the sum because their index is 0, so they are taken out of the
    // divisor too. The floor of 1 avoids dividing by zero when every pixel is dark; a is then -1.
    const float a = float(sum) / std::max(float(int(cb.pixelCount) - int(bins[0])), 1.0f) - 1.0f;
    const float m = a / 62.0f * cb.luminanceRange + cb.minLuminance;
    // Without the restart an infinite previous value would end as infinity minus infinity, and NaN
    // would persist in every later average.
    if (std::isinf(previous) || std::isnan(previous)) previous = 1.0f;
    return std::max(previous + (m - previous) * (1.0f - std::exp(-cb.timeDelta * cb.tau)), 0.000001f);
}

// The average adapts from the previous value, restarts from 1 after infinity or NaN, never drops below 1e-6; set
// stores its value.
TEST_F(FilterTest, HistogramAverageAdaptsAndSetStores) {
    std::mt19937 random(6102);
    std::vector<uint32_t> bins(64);
    uint32_t pixels = 0;
    // Fills a bin and adds it to the total in one expression, so the pixel count passed to the
    // shader always agrees with the bins.
    for (uint32_t& b : bins) pixels += (b = random() % 50);
    struct Case {
        float previous;
        float minLuminance;
    };
    // In order: plain adaptation, the two restarts, and the lower limit. In the last case the
    // target is far below zero, so moving from 0 towards it gives a negative value that has to be
    // raised to 1e-6.
    const Case cases[] = {{0.5f, 0.01f},
                          {std::numeric_limits<float>::infinity(), 0.01f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.01f},
                          {0.0f, -10.0f}};
    auto histogram = input(bins, RenderBufferFlag::STORAGE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        // The same texel is the previous value going in and the result coming out, so each case
        // needs a texture of its own.
        auto out = texture(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R32_FLOAT, &c.previous,
                           RenderTextureLayout::GENERAL);
        RenderDescriptorSetBuilder builder;
        HistogramDescriptorSets::average(builder);
        auto set = builder.create(device.get());
        set->setBuffer(0, histogram.get(), 256);
        set->setTexture(1, out.get(), RenderTextureLayout::GENERAL);
        const HistogramAverageCB cb{pixels, c.minLuminance, 4.0f, 0.016f, 1.1f};
        dispatch(library->histogramAverage, {set.get()}, &cb, 1);
        const float got = readFloats(out.get(), 1, 1, RenderFormat::R32_FLOAT)[0];
        const float expected = adaptedAverage(bins, cb, c.previous);
        // Absolute tolerance for values up to 1, relative above that.
        EXPECT_NEAR(got, expected, 1e-5f * std::max(1.0f, std::fabs(expected)));
        // Needed besides the comparison above, whose tolerance of 1e-5 is wider than the limit
        // itself: a result of 0 would pass there.
        EXPECT_GE(got, 0.000001f);
    }
    auto out = texture(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R32_FLOAT, nullptr,
                       RenderTextureLayout::GENERAL);
    RenderDescriptorSetBuilder builder;
    HistogramDescriptorSets::set(builder);
    auto set = builder.create(device.get());
    set->setTexture(0, out.get(), RenderTextureLayout::GENERAL);
    // 0.375 is 3/8 and exact in binary, which permits the equality check after the readback.
    const HistogramSetCB cb{0.375f};
    dispatch(library->histogramSet, {set.get()}, &cb, 1);
    EXPECT_EQ(readFloats(out.get(), 1, 1, RenderFormat::R32_FLOAT)[0], 0.375f);
}

// Box filter over odd sizes, with a misalignment that reaches the clamp and a negative one that wraps to the last
// row and column.
TEST_F(FilterTest, BoxFilterAveragesAndClamps) {
    constexpr uint32_t W = 13, H = 9;
    std::mt19937 random(6103);
    const std::vector<float> texels = randomTexels(random, W, H);
    auto source = floatTexture(W, H, texels);
    struct Case {
        int32_t scaleX, scaleY, misX, misY;
    };
    for (const Case c : {Case{2, 2, 0, 0}, Case{3, 2, 1, 1}, Case{2, 3, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.scaleX << "x" << c.scaleY << " misaligned " << c.misX << "," << c.misY);
        // Rounded up so that a partial box at the edge still yields a pixel: 13 columns at scale 2
        // give 7, and 9 rows at scale 3 give 3.
        const uint32_t outW = (W + c.scaleX - 1) / c.scaleX, outH = (H + c.scaleY - 1) / c.scaleY;
        auto out = floatTexture(outW, outH, {}, RenderTextureLayout::GENERAL);
        BoxFilterDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
        const BoxFilterCB cb{{int32_t(W), int32_t(H)}, {c.scaleX, c.scaleY}, {c.misX, c.misY}};
        dispatch(library->boxFilter, {set.descriptorSet.get()}, &cb, groups(outW, 8), groups(outH, 8));
        const std::vector<float> got = readFloats(out.get(), outW, outH, RenderFormat::R32G32B32A32_FLOAT);
        for (uint32_t y = 0; y < outH; y++) {
            for (uint32_t x = 0; x < outW; x++) {
                for (int ch = 0; ch < 4; ch++) {
                    float sum = 0;
                    for (uint32_t j = 0; j < uint32_t(c.scaleY); j++) {
                        for (uint32_t i = 0; i < uint32_t(c.scaleX); i++) {
                            // The sum is unsigned. With misX = -1, pixel 0 has its first tap at
                            // 0xFFFFFFFF, which the minimum turns into column 12, while its second
                            // tap wraps round to column 0.
                            const uint32_t qx = std::min(x * c.scaleX + i + uint32_t(c.misX), W - 1);
                            const uint32_t qy = std::min(y * c.scaleY + j + uint32_t(c.misY), H - 1);
                            sum += texels[(size_t(qy) * W + qx) * 4 + ch];
                        }
                    }
                    // The divisor is the full box even where taps were clamped, so edge texels
                    // count repeatedly. At scale 3 and misalignment 1, output column 4 asks for
                    // columns 13, 14 and 15 and gets column 12 three times.
                    const float expected = sum / float(c.scaleX * c.scaleY);
                    ASSERT_NEAR(got[(size_t(y) * outW + x) * 4 + ch], expected, 1e-5f) << x << "," << y;
                }
            }
        }
    }
}

// Points at the four channels of one texel. There is no bounds check, so callers clamp or test the
// coordinates first.
const float* texel(const std::vector<float>& texels, uint32_t width, uint32_t x, uint32_t y) {
    return &texels[(size_t(y) * width + x) * 4];
}

// Gaussian 3x3 with the position-dependent weights; the fourth tap past the last row or column reads 0.
TEST_F(FilterTest, GaussianWeightsFollowThePosition) {
    constexpr uint32_t W = 11, H = 7;
    std::mt19937 random(6104);
    const std::vector<float> texels = randomTexels(random, W, H);
    auto source = floatTexture(W, H, texels);
    auto out = floatTexture(W, H, {}, RenderTextureLayout::GENERAL);
    GaussianFilterDescriptorSet set(library->samplerLibrary, device.get());
    set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
    const TextureCB cb{{W, H}, {1.0f / W, 1.0f / H}};
    dispatch(library->gaussianFilterRGB3x3, {set.descriptorSet.get()}, &cb, groups(W, 8), groups(H, 8));
    const std::vector<float> got = readFloats(out.get(), W, H, RenderFormat::R32G32B32A32_FLOAT);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // Corners must be tested before single edges, since a corner also satisfies the edge
            // conditions.
            const bool l = x == 0, t = y == 0, r = x == W - 1, b = y == H - 1;
            std::array<float, 4> w;
            if (!l && !t && !r && !b)
                w = {0.519827008f, 0.201164007f, 0.201164007f, 0.0778469965f};
            else if (l && t)
                w = {0.375790387f, 0.237227008f, 0.237227008f, 0.149755582f};
            else if (r && t)
                w = {0.61301738f, 0, 0.38698259f, 0};
            else if (l && b)
                w = {0.61301738f, 0.38698259f, 0, 0};
            else if (r && b)
                w = {1, 0, 0, 0};
            else if (l)
                w = {0.44197917f, 0.279010415f, 0.171038195f, 0.107972212f};
            else if (r)
                w = {0.720989585f, 0, 0.279010415f, 0};
            else if (t)
                w = {0.44197917f, 0.171038195f, 0.279010415f, 0.107972212f};
            else
                w = {0.720989585f, 0.279010415f, 0, 0};
            // Nearest clamped taps: (x, y), (x + 1, y), (x, y + 1); the load at (x + 1, y + 1) is 0 outside.
            const float* s0 = texel(texels, W, x, y);
            // Where a tap would leave the image its weight above is 0, so clamping only keeps the
            // index valid and does not affect the expected colour.
            const float* s1 = texel(texels, W, std::min(x + 1, W - 1), y);
            const float* s2 = texel(texels, W, x, std::min(y + 1, H - 1));
            const bool inside = x + 1 < W && y + 1 < H;
            for (int ch = 0; ch < 4; ch++) {
                const float s3 = inside ? texel(texels, W, x + 1, y + 1)[ch] : 0.0f;
                const float expected = s0[ch] * w[0] + s1[ch] * w[1] + s2[ch] * w[2] + s3 * w[3];
                ASSERT_NEAR(got[(size_t(y) * W + x) * 4 + ch], expected, 1e-5f) << x << "," << y << " " << ch;
            }
        }
    }
}

// Bicubic scaling from its four nearest taps at one and two times the output size.
TEST_F(FilterTest, BicubicScalingBlendsFourTaps) {
    constexpr uint32_t OutW = 11, OutH = 7;
    std::mt19937 random(6105);
    for (uint32_t factor : {1u, 2u}) {
        SCOPED_TRACE(factor);
        const uint32_t inW = OutW * factor, inH = OutH * factor;
        const std::vector<float> texels = randomTexels(random, inW, inH);
        auto source = floatTexture(inW, inH, texels);
        auto out = floatTexture(OutW, OutH, {}, RenderTextureLayout::GENERAL);
        BicubicScalingDescriptorSet set(library->samplerLibrary, device.get());
        set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
        const BicubicCB cb{{inW, inH}, {OutW, OutH}};
        dispatch(library->bicubicScaling, {set.descriptorSet.get()}, &cb, groups(OutW, 8), groups(OutH, 8));
        const std::vector<float> got = readFloats(out.get(), OutW, OutH, RenderFormat::R32G32B32A32_FLOAT);
        // Takes a position in output pixels, scales it to the source and picks the texel
        // containing it, clamped to the image. Captures the loop's texels and size by reference.
        auto tap = [&](float u, float v, int ch) {
            const int32_t tx = std::clamp(int32_t(std::floor(u / OutW * inW)), 0, int32_t(inW) - 1);
            const int32_t ty = std::clamp(int32_t(std::floor(v / OutH * inH)), 0, int32_t(inH) - 1);
            return texel(texels, inW, tx, ty)[ch];
        };
        // About 11/12, the share of the nearer tap on each axis. The tap at (ax, ay) thus weighs
        // 121/144 and the one at (bx, by) 1/144.
        const float k = 0.916666687f;
        auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        for (uint32_t y = 0; y < OutH; y++) {
            for (uint32_t x = 0; x < OutW; x++) {
                // For x = 3 the columns are 2.886 and 4.25, so texels 2 and 4 at factor 1, and 5
                // and 8 at factor 2. The positions stay clear of texel borders, so rounding cannot
                // select another texel.
                const float ax = x - 0.5f + 0.386363655f, ay = y - 0.5f + 0.386363655f;
                const float bx = x + 1.5f - 0.25f, by = y + 1.5f - 0.25f;
                for (int ch = 0; ch < 4; ch++) {
                    const float expected =
                        lerp(lerp(tap(bx, by, ch), tap(ax, by, ch), k), lerp(tap(bx, ay, ch), tap(ax, ay, ch), k), k);
                    ASSERT_NEAR(got[(size_t(y) * OutW + x) * 4 + ch], expected, 1e-5f) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace prismo_test
