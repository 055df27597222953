// Full-screen pixel programs on the GPU against the CPU reference: copies, render-target copies through the depth
// word, resolves, drawing framebuffer changes and the video-interface output. Targets are 8-bit unorm, so colours
// compare exactly where the reference yields whole bytes and within one step where it raises to a power.
#include <gtest/gtest.h>

#include <cmath>

#include "cpu_reference.h"
#include "pixel_harness.h"
#include "renderer/shaders/shader_records.h"

namespace prismo_test {
namespace {

using namespace interop;
using reference::Color;

constexpr RenderFormat RGBA8 = RenderFormat::R8G8B8A8_UNORM;

// Keeps the low eight bits of each generator output. The generator is taken by reference and
// advances by count, so later draws from it depend on the calls before them; with the fixed seeds
// in the tests the data is the same on each run.
std::vector<uint8_t> randomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

Color colorOf(const uint8_t* rgba) { return {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f}; }

// Adds nothing to the base; it only names the group of tests. GoogleTest builds a new fixture
// object for each test, so no state passes from one to the next through it.
class CopyTest : public PixelTest {};

// Texel-exact copies; the first row stays on top (the vertex stage's y is turned for Vulkan).
TEST_F(CopyTest, TextureCopyTakesTruncatedTexels) {
    constexpr uint32_t W = 8, H = 6;
    std::mt19937 random(7101);
    const std::vector<uint8_t> texels = randomBytes(random, W * H * 4);
    auto source = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, texels.data(),
                          RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    TextureCopyDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    struct Case {
        TextureCopyCB cb;
    };
    // The first case is the identity copy. The second scales down to a 4 by 3 window and starts it
    // at a fractional x, so it tests truncation as well as scaling; its texels stay inside the 8
    // by 6 source.
    for (const TextureCopyCB cb : {TextureCopyCB{{0, 0}, {float(W), float(H)}}, TextureCopyCB{{1.5f, 2.0f}, {4, 3}}}) {
        SCOPED_TRACE(cb.uvScroll.x);
        Target t = target(W, H, RGBA8);
        draw(library->textureCopy, t, {set.descriptorSet.get()}, &cb);
        const std::vector<uint8_t> got = readTexture(t.color.get(), W, H, RGBA8);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                // The pixel centre is normalised, scaled, scrolled and then truncated. In the
                // second case x = 0 gives 0.5 / 8 * 4 + 1.5 = 1.75, so texel 1, and x = 7 gives
                // 5.25, so texel 5.
                const uint32_t sx = uint32_t((x + 0.5f) / W * cb.uvScale.x + cb.uvScroll.x);
                const uint32_t sy = uint32_t((y + 0.5f) / H * cb.uvScale.y + cb.uvScroll.y);
                ASSERT_EQ(pixelAt(got, W, x, y), pixelAt(texels, W, sx, sy)) << x << "," << y;
            }
        }
    }
}

// Depth to colour shows the depth word as an RGBA16 pixel; colour to depth decodes the colour's RGBA16 word as a
// depth word and writes colour 0.
TEST_F(CopyTest, RenderTargetCopiesGoThroughTheDepthWord) {
    constexpr uint32_t W = 8, H = 8;
    std::mt19937 random(7102);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> depths(W * H);
    for (float& d : depths) d = unit(random);
    // The distribution covers 0 up to but not including 1, so both ends of the depth range are set
    // by hand to make sure they are tested.
    depths[0] = 1.0f;
    depths[1] = 0.0f;
    auto depthSource = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R32_FLOAT, depths.data(),
                               RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    RenderTargetCopyDescriptorSet depthSet(device.get());
    depthSet.descriptorSet->setTexture(depthSet.gInput, depthSource.get(), RenderTextureLayout::SHADER_READ);
    const RenderTargetCopyCB cb{0};
    Target colorTarget = target(W, H, RGBA8);
    draw(library->rtCopyDepthToColor, colorTarget, {depthSet.descriptorSet.get()}, &cb);
    const std::vector<uint8_t> colors = readTexture(colorTarget.color.get(), W, H, RGBA8);
    for (uint32_t i = 0; i < W * H; i++) {
        // The expected bytes follow the path of the program: depth to 16-bit word, word to four
        // channels, channels to 8-bit unorm. The result is whole bytes, so the comparison is
        // exact.
        const auto expected = reference::toUnorm8(reference::rgba16ToFloat4(reference::floatToDepth16(depths[i])));
        ASSERT_EQ(std::memcmp(&colors[i * 4], expected.data(), 4), 0) << i;
    }

    const std::vector<uint8_t> texels = randomBytes(random, W * H * 4);
    auto colorSource = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, texels.data(),
                               RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    RenderTargetCopyDescriptorSet colorSet(device.get());
    colorSet.descriptorSet->setTexture(colorSet.gInput, colorSource.get(), RenderTextureLayout::SHADER_READ);
    Target depthTarget = target(W, H, RGBA8, 1, true);
    // The colour is cleared to white so that the zeros checked below can only have come from the
    // program, not from the clear.
    draw(library->rtCopyColorToDepth, depthTarget, {colorSet.descriptorSet.get()}, &cb, RenderColor{1, 1, 1, 1});
    const std::vector<uint8_t> written = readTexture(depthTarget.depth.get(), W, H, RenderFormat::D32_FLOAT);
    const std::vector<uint8_t> zeroColor = readTexture(depthTarget.color.get(), W, H, RGBA8);
    for (uint32_t i = 0; i < W * H; i++) {
        float depth;
        std::memcpy(&depth, &written[i * 4], 4);
        // The reverse path: the texel is packed into a 16-bit word, which is then decoded as a
        // depth. The tolerance of 1e-7 leaves room for about one float step just below 1.0, where
        // neighbouring values lie about 6e-8 apart.
        const float expected = reference::depth16ToFloat(reference::float4ToRGBA16(colorOf(&texels[i * 4]), 0, false));
        ASSERT_NEAR(depth, expected, 1e-7f) << i;
        ASSERT_EQ(pixelAt(zeroColor, W, i % W, i / W), 0u) << i;
    }
}

// Four-sample sources whose first column is covered only in part: the resolve averages, the copies take the smallest
// depth of all samples.
TEST_F(CopyTest, MultisampledCopiesAndResolveUseEverySample) {
    constexpr uint32_t W = 4, H = 4;
    // Draw a uniform colour and depth into four-sample targets, the viewport shifted by half a pixel.
    const uint8_t drawn[4] = {200, 40, 96, 255};
    const std::vector<uint8_t> fill(W * H * 4, 0);
    std::vector<uint8_t> colors(W * H * 4);
    for (uint32_t i = 0; i < W * H; i++) std::memcpy(&colors[i * 4], drawn, 4);
    const std::vector<float> depthValues(W * H, 0.25f);
    // Every pixel is flagged as changed, so the samples left at the clear value are missing only
    // because of the shifted viewport, not because the program skipped them.
    const std::vector<uint8_t> flags(W * H, 1);
    auto color = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, colors.data(),
                         RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    auto depth = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R32_FLOAT, depthValues.data(),
                         RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    auto flag = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R8_UINT, flags.data(),
                        RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    FramebufferDrawChangesDescriptorSet changes(device.get());
    changes.descriptorSet->setTexture(changes.gColor, color.get(), RenderTextureLayout::SHADER_READ);
    changes.descriptorSet->setTexture(changes.gDepth, depth.get(), RenderTextureLayout::SHADER_READ);
    changes.descriptorSet->setTexture(changes.gBoolean, flag.get(), RenderTextureLayout::SHADER_READ);
    const FbChangesDrawCommonCB resolution{{W, H}};
    Target colorMS = target(W, H, RGBA8, 4);
    const RenderColor clear{0.0f, 0.0f, 1.0f, 1.0f};
    // The half-pixel shift leaves two of the four samples in column 0 at the clear colour, while
    // the other columns are fully covered. That column is what tells a true per-sample read from a
    // read of a single sample.
    draw(library->fbChangesDrawColor, colorMS, {changes.descriptorSet.get()}, &resolution, clear, 1.0f, 0.5f);
    Target depthMS = target(W, H, RGBA8, 4, true);
    // Covered samples get depth 0.25 and the uncovered ones in column 0 keep the clear depth of
    // 1.0.
    draw(library->fbChangesDrawDepth, depthMS, {changes.descriptorSet.get()}, &resolution, clear, 1.0f, 0.5f);
    // Both textures were just written as attachments and are sampled by the programs below, so
    // they have to change layout before the first of those draws.
    toShaderRead(colorMS.color.get());
    toShaderRead(depthMS.depth.get());

    const Color drawnColor = colorOf(drawn);
    const Color clearColor{0, 0, 1, 1};
    const TextureCopyCB copy{{0, 0}, {float(W), float(H)}};
    TextureCopyDescriptorSet resolveSet(device.get());
    resolveSet.descriptorSet->setTexture(resolveSet.gInput, colorMS.color.get(), RenderTextureLayout::SHADER_READ);
    Target resolved = target(W, H, RGBA8);
    draw(library->textureResolve, resolved, {resolveSet.descriptorSet.get()}, &copy);
    const std::vector<uint8_t> averaged = readTexture(resolved.color.get(), W, H, RGBA8);

    // The multisampled copies draw into four-sample targets: colour is resolved by the device (all samples of a
    // pixel are equal), depth is read at sample 0 as a depth word.
    RenderTargetCopyDescriptorSet depthSet(device.get());
    depthSet.descriptorSet->setTexture(depthSet.gInput, depthMS.depth.get(), RenderTextureLayout::SHADER_READ);
    const RenderTargetCopyCB cb{0};
    Target depthAsColor = target(W, H, RGBA8, 4);
    draw(library->rtCopyDepthToColorMS, depthAsColor, {depthSet.descriptorSet.get()}, &cb);
    Target depthAsColorResolved = target(W, H, RGBA8);
    run([&](RenderCommandList& l) {
        // The device resolve needs the source and the destination in their own layouts, so both
        // transitions are recorded before it in the same command list.
        const RenderTextureBarrier toResolve[] = {
            {depthAsColor.color.get(), RenderTextureLayout::RESOLVE_SOURCE},
            {depthAsColorResolved.color.get(), RenderTextureLayout::RESOLVE_DEST}};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        l.resolveTexture(depthAsColorResolved.color.get(), depthAsColor.color.get());
    });
    const std::vector<uint8_t> depthColors = readTexture(depthAsColorResolved.color.get(), W, H, RGBA8);

    RenderTargetCopyDescriptorSet colorSet(device.get());
    colorSet.descriptorSet->setTexture(colorSet.gInput, colorMS.color.get(), RenderTextureLayout::SHADER_READ);
    // This pass reads the four-sample colour target, not the depth one, so its depths come from
    // decoding the drawn and clear colours as depth words.
    Target colorAsDepth = target(W, H, RGBA8, 4, true);
    draw(library->rtCopyColorToDepthMS, colorAsDepth, {colorSet.descriptorSet.get()}, &cb);
    toShaderRead(colorAsDepth.depth.get());
    // One 16-bit word per pixel, 32 bytes in all. A depth buffer with four samples is not read
    // back directly here; a compute program writes it into this buffer as words instead.
    const std::vector<uint8_t> zeros(W * H * 2, 0);
    // The buffer is bound through a R16_UINT view, so it needs the formatted flag besides storage.
    auto words = output(zeros.data(), zeros.size(), RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE);
    auto wordView = words->createBufferFormattedView(RenderFormat::R16_UINT);
    FramebufferWriteDescriptorBufferSet wordSet(device.get());
    FramebufferWriteDescriptorTextureSet sampleSet(device.get());
    wordSet.descriptorSet->setBuffer(wordSet.gOutput, words.get(), zeros.size(), nullptr, wordView.get());
    sampleSet.descriptorSet->setTexture(sampleSet.gInput, colorAsDepth.depth.get(), RenderTextureLayout::SHADER_READ);
    // The braces set the fields not assigned below to zero.
    FbCommonCB writeCb{};
    writeCb.resolution[0] = W;
    writeCb.resolution[1] = H;
    writeCb.siz = 2;
    dispatch(library->fbWriteDepthMS, {wordSet.descriptorSet.get(), sampleSet.descriptorSet.get()}, &writeCb, 1, 1);
    const std::vector<uint8_t> depthWords = readBack(words.get(), zeros.size());

    // What the colour-to-depth pass should have stored for a covered and for an uncovered sample.
    // Both go through the same packing and decoding as the program's output.
    const float drawnDepth = reference::depth16ToFloat(reference::float4ToRGBA16(drawnColor, 0, false));
    const float clearDepth = reference::depth16ToFloat(reference::float4ToRGBA16(clearColor, 0, false));
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool partial = x == 0;
            // Half of the standard four-sample pattern lies left of x = 0.5.
            Color average = drawnColor;
            if (partial) {
                // Two drawn and two clear samples average to the midpoint. Red is (200 + 0) / 2 =
                // 100, green 20 and blue (96 + 255) / 2 = 175.5, which falls between two bytes;
                // the check below therefore allows a difference of one.
                for (int c = 0; c < 4; c++) average[c] = (drawnColor[c] + clearColor[c]) * 0.5f;
            }
            const auto expected = reference::toUnorm8(average);
            for (int c = 0; c < 4; c++) EXPECT_NEAR(averaged[(y * W + x) * 4 + c], expected[c], 1);
            // The drawn depth is the smaller one, so column 0 expects the same value as the rest.
            // An average of its samples would give 0.625 and a read of an uncovered sample 1.0,
            // and both would fail.
            const float smallest = partial ? std::min(0.25f, 1.0f) : 0.25f;
            const auto wordColor = reference::toUnorm8(reference::rgba16ToFloat4(reference::floatToDepth16(smallest)));
            EXPECT_EQ(std::memcmp(&depthColors[(y * W + x) * 4], wordColor.data(), 4), 0);
            uint16_t word;
            std::memcpy(&word, &depthWords[(y * W + x) * 2], 2);
            // Here the two depths come from decoded colours, so the smaller one is worked out
            // instead of assumed. It matters in column 0 only, as the other pixels have four drawn
            // samples.
            const float smallestDecoded = partial ? std::min(drawnDepth, clearDepth) : drawnDepth;
            // The compute program stores the words byte-swapped, so the expected word is encoded
            // from the depth again and swapped before comparing.
            EXPECT_EQ(word, reference::endianSwap(reference::floatToDepth16(smallestDecoded), 2));
        }
    }
}

// Changed pixels only: unflagged pixels keep the clear colour and depth, flagged ones take the new colour, or the
// new depth with colour 0.
TEST_F(CopyTest, FramebufferChangesDrawOnlyFlaggedPixels) {
    constexpr uint32_t W = 8, H = 8;
    // The targets in this test have one sample, so the programs come from a library made for that;
    // the multisampled test draws the same two programs of the fixture's library into four-sample
    // targets.
    auto single = makeLibrary(false, 1);
    std::mt19937 random(7103);
    const std::vector<uint8_t> colors = randomBytes(random, W * H * 4);
    std::vector<float> depths(W * H);
    std::vector<uint8_t> flags(W * H);
    for (uint32_t i = 0; i < W * H; i++) {
        // Depths are multiples of 0.001 from 0 to 0.999. They pass from one 32-bit float format to
        // another unchanged, which is why the check below can ask for equality.
        depths[i] = float(random() % 1000) / 1000.0f;
        flags[i] = random() % 2;
    }
    auto color = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, colors.data(),
                         RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    auto depth = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R32_FLOAT, depths.data(),
                         RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    auto flag = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R8_UINT, flags.data(),
                        RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    FramebufferDrawChangesDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gColor, color.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gDepth, depth.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gBoolean, flag.get(), RenderTextureLayout::SHADER_READ);
    const FbChangesDrawCommonCB cb{{W, H}};
    const RenderColor clear{1, 1, 1, 1};
    Target colorTarget = target(W, H, RGBA8);
    draw(single->fbChangesDrawColor, colorTarget, {set.descriptorSet.get()}, &cb, clear);
    Target depthTarget = target(W, H, RGBA8, 1, true);
    // Clearing depth to 0.5 instead of the default 1.0 shows that unflagged pixels keep whatever
    // was there, rather than receiving the far value.
    draw(single->fbChangesDrawDepth, depthTarget, {set.descriptorSet.get()}, &cb, clear, 0.5f);
    const std::vector<uint8_t> gotColor = readTexture(colorTarget.color.get(), W, H, RGBA8);
    const std::vector<uint8_t> gotDepthColor = readTexture(depthTarget.color.get(), W, H, RGBA8);
    const std::vector<uint8_t> gotDepth = readTexture(depthTarget.depth.get(), W, H, RenderFormat::D32_FLOAT);
    for (uint32_t i = 0; i < W * H; i++) {
        const uint32_t x = i % W, y = i / W;
        float d;
        std::memcpy(&d, &gotDepth[i * 4], 4);
        if (flags[i]) {
            ASSERT_EQ(pixelAt(gotColor, W, x, y), pixelAt(colors, W, x, y)) << i;
            ASSERT_EQ(pixelAt(gotDepthColor, W, x, y), 0u) << i;
            ASSERT_EQ(d, depths[i]) << i;
        } else {
            // White has all bits set, so this value holds whatever order the channels are packed
            // in.
            ASSERT_EQ(pixelAt(gotColor, W, x, y), 0xFFFFFFFFu) << i;
            ASSERT_EQ(pixelAt(gotDepthColor, W, x, y), 0xFFFFFFFFu) << i;
            ASSERT_EQ(d, 0.5f) << i;
        }
    }
}

// The video output scales the framebuffer (nearest), raises it to the gamma, and draws black with alpha 1 past the
// last half texel on the right and bottom.
TEST_F(CopyTest, VideoInterfaceScalesAndBlacksOutTheEdges) {
    constexpr uint32_t W = 8, H = 6, OutW = 16, OutH = 12;
    std::mt19937 random(7104);
    const std::vector<uint8_t> texels = randomBytes(random, W * H * 4);
    auto source = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, texels.data(),
                          RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    // The sampler is given when the set is constructed, before any texture is bound. The
    // pixel-snapping test passes the linear one at the same place.
    VideoInterfaceDescriptorSet set(library->samplerLibrary.nearest.borderBorder.get(), device.get());
    set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    // Gamma 1 leaves the colours as they are and gamma 2 squares them: byte 128 becomes (128 /
    // 255)² * 255, about 64.
    for (float gamma : {1.0f, 2.0f}) {
        SCOPED_TRACE(gamma);
        const VideoInterfaceCB cb{{float(W), float(H)}, {float(W), float(H)}, gamma};
        Target t = target(OutW, OutH, RenderFormat::B8G8R8A8_UNORM);
        // The clear is grey with alpha 0, so an edge pixel the program failed to draw would show
        // up both as not black and as not opaque.
        draw(library->videoInterfaceNearest, t, {set.descriptorSet.get()}, &cb, RenderColor{0.5f, 0.5f, 0.5f, 0});
        const std::vector<uint8_t> got = readTexture(t.color.get(), OutW, OutH, RenderFormat::B8G8R8A8_UNORM);
        for (uint32_t y = 0; y < OutH; y++) {
            for (uint32_t x = 0; x < OutW; x++) {
                const uint8_t* bgra = &got[(y * OutW + x) * 4];
                ASSERT_EQ(bgra[3], 255) << x << "," << y;
                // Column 15 has its centre at 15.5 / 2 = 7.75 texels, past the limit of 7.5, while
                // column 14 at 7.25 is still inside. Likewise row 11 lies at 5.75, past 5.5. So
                // just one column and one row are black.
                if (x == OutW - 1 || y == OutH - 1) {
                    ASSERT_EQ(bgra[0] | bgra[1] | bgra[2], 0) << "edge " << x << "," << y;
                    continue;
                }
                // At twice the size, the nearest texel is the output index halved: column 5 has
                // its centre at 2.75 and takes texel 2.
                const uint8_t* rgba = &texels[((y / 2) * W + x / 2) * 4];
                for (int c = 0; c < 3; c++) {
                    const float expected = std::pow(rgba[c] / 255.0f, gamma) * 255.0f;
                    // The target stores blue first and the source red first, so channel c is found
                    // at 2 - c.
                    ASSERT_NEAR(bgra[2 - c], expected, 1.0f) << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

// The HDR library's copy draws into the 16-bit colour format (a pipeline made for another format would not be
// compatible with the target, which validation reports).
TEST_F(CopyTest, TextureCopyFollowsUsesHDR) {
    auto hdr = makeLibrary(true, 1);
    constexpr uint32_t W = 4, H = 4;
    std::mt19937 random(7105);
    const std::vector<uint8_t> texels = randomBytes(random, W * H * 4);
    auto source = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, texels.data(),
                          RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    TextureCopyDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    const TextureCopyCB cb{{0, 0}, {float(W), float(H)}};
    Target t = target(W, H, RenderFormat::R16G16B16A16_UNORM);
    draw(hdr->textureCopy, t, {set.descriptorSet.get()}, &cb);
    const std::vector<uint8_t> got = readTexture(t.color.get(), W, H, RenderFormat::R16G16B16A16_UNORM);
    // Counts channels, not pixels: four per pixel, each two bytes wide in the readback.
    for (uint32_t i = 0; i < W * H * 4; i++) {
        uint16_t value;
        std::memcpy(&value, &got[i * 2], 2);
        // An 8-bit unorm n stands for n / 255, which is n * 257 / 65535 because 65535 = 255 * 257.
        // So 128 becomes 32896 and 255 becomes 65535, with no rounding to allow for.
        ASSERT_EQ(value, texels[i] * 257) << i;
    }
}

// The pixel-snapping output at twice the size: each source pixel covers two screen pixels flat (the one-pixel
// transition falls between them), through the linear border sampler at texel centres; the last texel is black.
TEST_F(CopyTest, VideoInterfacePixelSnapsToTexels) {
    constexpr uint32_t W = 8, H = 6, OutW = 16, OutH = 12;
    std::mt19937 random(7106);
    const std::vector<uint8_t> texels = randomBytes(random, W * H * 4);
    auto source = texture(RenderTextureDimension::TEXTURE_2D, W, H, RGBA8, texels.data(),
                          RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    VideoInterfaceDescriptorSet set(library->samplerLibrary.linear.borderBorder.get(), device.get());
    set.descriptorSet->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    const VideoInterfaceCB cb{{float(W), float(H)}, {float(W), float(H)}, 1.0f};
    Target t = target(OutW, OutH, RenderFormat::B8G8R8A8_UNORM);
    draw(library->videoInterfacePixel, t, {set.descriptorSet.get()}, &cb);
    const std::vector<uint8_t> got = readTexture(t.color.get(), OutW, OutH, RenderFormat::B8G8R8A8_UNORM);
    // Snapped texel coordinate of an output column: the centre of texel x / 2.
    auto snapped = [](uint32_t x) { return float(x / 2) + 0.5f; };
    // Bilinear filtering done on the CPU. Texel centres lie at half coordinates, so subtracting
    // 0.5 makes the whole part the left or upper texel and the fraction the weight of its
    // neighbour. At u = 2.5 this gives x0 = 2 and ax = 0, which returns texel 2 alone.
    auto channel = [&](float u, float v, int c) {
        const float fx = u - 0.5f, fy = v - 0.5f;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const float ax = fx - x0, ay = fy - y0;
        auto texel = [&](int x, int y) {
            // The neighbour at x0 + 1 is read even when its weight is zero, so the index is kept
            // inside the array.
            x = std::clamp(x, 0, int(W) - 1);
            y = std::clamp(y, 0, int(H) - 1);
            return float(texels[(y * W + x) * 4 + c]);
        };
        const float top = texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax;
        const float bottom = texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax;
        return top * (1 - ay) + bottom * ay;
    };
    for (uint32_t y = 0; y < OutH; y++) {
        for (uint32_t x = 0; x < OutW; x++) {
            const uint8_t* bgra = &got[(y * OutW + x) * 4];
            ASSERT_EQ(bgra[3], 255);
            const float u = snapped(x), v = snapped(y);
            // Snapping moves columns 14 and 15 both to 7.5, which is on the limit and counts as
            // outside; rows 10 and 11 go to 5.5 in the same way. The black edge is thus two pixels
            // wide here, against one in the nearest output.
            if (u >= W - 0.5f || v >= H - 0.5f) {
                ASSERT_EQ(bgra[0] | bgra[1] | bgra[2], 0) << "edge " << x << "," << y;
                continue;
            }
            for (int c = 0; c < 3; c++) ASSERT_NEAR(bgra[2 - c], channel(u, v, c), 2.0f) << x << "," << y << " " << c;
        }
    }
}

}  // namespace
}  // namespace prismo_test
