// Framebuffer words written from render targets and read back into them, depth words and reinterpretation, on the
// GPU against the CPU reference. Words and integers compare exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "cpu_reference.h"
#include "program_harness.h"
#include "renderer/shaders/shader_records.h"

namespace prismo_test {
namespace {

using interop::FbCommonCB;
using reference::Color;

// Runs the framebuffer write, read, change detection, depth and reinterpretation programs and
// checks them against the reference functions. Words travel as raw bytes in memory order: `write`
// turns a texture into words, `read` turns words into colour, depth, flags and a count, and the
// tests apply the reference's endianSwap wherever a word's value matters. The size code picks both
// the view format here and the byte stride in the helpers, so the two have to agree. Targets start
// with recognisable filler so that untouched pixels can be told from written ones.
RenderFormat wordFormat(uint32_t siz) {
    return siz <= 1 ? RenderFormat::R8_UINT : siz == 2 ? RenderFormat::R16_UINT : RenderFormat::R32_UINT;
}
// Bytes per pixel for each size code: 0 and 1 take one byte, 2 takes two, 3 takes four. Size 0 is
// therefore not packed two pixels to a byte in these buffers.
uint32_t wordBytes(uint32_t siz) { return siz <= 1 ? 1 : siz == 2 ? 2 : 4; }

// Copies the i-th word into the low bytes of a zeroed integer, which relies on a little-endian
// host. The bytes are not swapped, so callers either compare against a swapped word or swap the
// result themselves.
uint32_t wordAt(const std::vector<uint8_t>& bytes, uint32_t siz, size_t i) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + i * wordBytes(siz), wordBytes(siz));
    return word;
}

class FramebufferTest : public ProgramTest {
protected:
    // Neither side is a multiple of 8, so the 2x1 groups dispatched cover 16x8 and run past the
    // image on both axes.
    static constexpr uint32_t W = 13, H = 7;

    // Members are destroyed in reverse order, so the view goes before the buffer it was created
    // from. Keep the buffer declared first.
    struct WordBuffer {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<RenderBufferFormattedView> view;
    };

    // The size code chooses the typed view through which the shader sees the bytes. A writable
    // buffer comes from `output` with the storage flag added, a read-only one from `input`.
    WordBuffer wordBuffer(const std::vector<uint8_t>& bytes, uint32_t siz, bool writable) {
        WordBuffer result;
        const RenderBufferFlags flags =
            RenderBufferFlag::FORMATTED | (writable ? uint32_t(RenderBufferFlag::STORAGE) : 0u);
        result.buffer = writable ? output(bytes.data(), bytes.size(), flags) : input(bytes, flags);
        result.view = result.buffer->createBufferFormattedView(wordFormat(siz));
        return result;
    }

    // FbWriteColorCS (or a depth writer) over a float texture; returns the words.
    std::vector<uint8_t> write(const ShaderRecord& record, RenderTexture* source, const FbCommonCB& cb,
                               uint32_t wordSize) {
        // Despite its name the vector holds 0xCD bytes, so a word the shader skips does not look
        // like a written 0.
        const std::vector<uint8_t> zeros(size_t(W) * H * wordSize, 0xCD);
        // Turns the byte size back into a size code: 1 gives 1, 2 gives 2 and 4 gives 3. Code 0
        // needs no case of its own because it shares the one-byte format with code 1.
        WordBuffer words = wordBuffer(zeros, wordSize == 1 ? 1 : wordSize == 2 ? 2 : 3, true);
        FramebufferWriteDescriptorBufferSet bufferSet(device.get());
        FramebufferWriteDescriptorTextureSet textureSet(device.get());
        bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, words.buffer.get(), zeros.size(), nullptr,
                                           words.view.get());
        textureSet.descriptorSet->setTexture(textureSet.gInput, source, RenderTextureLayout::SHADER_READ);
        dispatch(record, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, &cb, groups(W, 8),
                 groups(H, 8));
        // Exactly W * H words come back, in the row order that wordAt indexes.
        return readBack(words.buffer.get(), zeros.size());
    }

    // Raw bytes as read back: four per pixel for colour, four for a depth float, one for the flag.
    struct ReadResult {
        std::vector<uint8_t> color, depth, flags;
        uint32_t count = 0;
    };

    // FbReadAnyFullCS, or FbChangesClearCS then FbReadAnyChangesCS when `current` is given.
    ReadResult read(const std::vector<uint8_t>& words, const std::vector<uint8_t>* current, const FbCommonCB& cb,
                    uint32_t width, uint32_t height) {
        const uint32_t siz = cb.siz;
        WordBuffer newInput = wordBuffer(words, siz, false);
        // The full read has nothing to compare with, so the second slot gets a copy of the same
        // words and every binding of the shared set is filled.
        WordBuffer curInput = wordBuffer(current != nullptr ? *current : words, siz, false);
        // Starts at a wrong value, so that a counter which is not cleared fails the exact count.
        const uint32_t staleCount = 77;
        auto count = output(&staleCount, 4, RenderBufferFlag::STORAGE);
        // One filler serves all three textures. It is sized for four bytes per pixel, and the flag
        // texture uses just the first quarter.
        const std::vector<uint8_t> sentinel(size_t(width) * height * 4, 0x5A);
        auto color = texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R8G8B8A8_UNORM,
                             sentinel.data(), RenderTextureLayout::GENERAL);
        auto depth = texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R32_FLOAT,
                             sentinel.data(), RenderTextureLayout::GENERAL);
        auto flags = texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R8_UINT, sentinel.data(),
                             RenderTextureLayout::GENERAL);
        FramebufferReadChangesDescriptorBufferSet buffers(device.get());
        FramebufferReadChangesDescriptorChangesSet changes(device.get());
        FramebufferClearChangesDescriptorSet clear(device.get());
        buffers.descriptorSet->setBuffer(buffers.gNewInput, newInput.buffer.get(), words.size(), nullptr,
                                         newInput.view.get());
        buffers.descriptorSet->setBuffer(buffers.gCurInput, curInput.buffer.get(), words.size(), nullptr,
                                         curInput.view.get());
        const RenderBufferStructuredView uintView{4, 0};
        buffers.descriptorSet->setBuffer(buffers.gOutputCount, count.get(), 4, &uintView);
        // Both sets refer to the same counter buffer, which is how the clear reaches the value
        // that the change pass then counts in.
        clear.descriptorSet->setBuffer(clear.gOutputCount, count.get(), 4, &uintView);
        changes.descriptorSet->setTexture(changes.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
        changes.descriptorSet->setTexture(changes.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
        changes.descriptorSet->setTexture(changes.gOutputChangeBoolean, flags.get(), RenderTextureLayout::GENERAL);
        // Has to run before the change pass, or the count would start from the stale 77.
        if (current != nullptr) {
            dispatch<FbCommonCB>(library->fbChangesClear, {clear.descriptorSet.get()}, nullptr, 1);
        }
        // The full and the change program take the same two descriptor sets and constants, so only
        // the shader record differs.
        dispatch(current != nullptr ? library->fbReadAnyChanges : library->fbReadAnyFull,
                 {buffers.descriptorSet.get(), changes.descriptorSet.get()}, &cb, groups(width, 8), groups(height, 8));
        ReadResult result;
        result.color = readTexture(color.get(), width, height, RenderFormat::R8G8B8A8_UNORM);
        result.depth = readTexture(depth.get(), width, height, RenderFormat::R32_FLOAT);
        result.flags = readTexture(flags.get(), width, height, RenderFormat::R8_UINT);
        result.count = readBackAs<uint32_t>(count.get(), 1)[0];
        return result;
    }
};

// Zero-initialises the constants, so fields not named here are 0. Dither pattern and seed have
// defaults because the depth and change tests do not depend on them.
FbCommonCB common(uint32_t width, uint32_t height, uint32_t fmt, uint32_t siz, uint32_t dither = 3, uint32_t seed = 0,
                  bool hdr = false) {
    FbCommonCB cb{};
    cb.resolution[0] = width;
    cb.resolution[1] = height;
    cb.fmt = fmt;
    cb.siz = siz;
    cb.ditherPattern = dither;
    cb.ditherRandomSeed = seed;
    cb.usesHDR = hdr ? 1 : 0;
    return cb;
}

// Write colour as words over siz x fmt x dither pattern 0-4 (both coverage ranges), then read the words back: the
// round trip decodes exactly what the reference says, every pixel flagged.
TEST_F(FramebufferTest, WriteAndReadRoundTripOverSizesFormatsAndDither) {
    std::mt19937 random(2024);
    // Reaches a little below 0 and above 1 so that clamping in the encoder is exercised too.
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    std::vector<float> texels(size_t(W) * H * 4);
    for (float& t : texels) t = value(random);
    texels[3] = 0.5f;  // alpha 0.5 rounds to 128 with the 255 range: the alpha bit clears
    texels[7] = 1.0f;
    auto source = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R32G32B32A32_FLOAT, texels.data(),
                          RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    for (uint32_t siz = 0; siz <= 3; siz++) {
        for (uint32_t fmt = 0; fmt <= 4; fmt++) {
            for (uint32_t dither = 0; dither <= 4; dither++) {
                // HDR is tied to one dither pattern, which covers both ranges without doubling the
                // 100 combinations.
                const bool hdr = dither == 1;
                SCOPED_TRACE(testing::Message() << "siz " << siz << " fmt " << fmt << " dither " << dither);
                const FbCommonCB cb = common(W, H, fmt, siz, dither, random(), hdr);
                const std::vector<uint8_t> words = write(library->fbWriteColor, source.get(), cb, wordBytes(siz));
                // Decodes the words the GPU has just written, using the same constants, so both
                // directions are checked from one set of texels.
                const ReadResult back = read(words, nullptr, cb, W, H);
                for (uint32_t y = 0; y < H; y++) {
                    for (uint32_t x = 0; x < W; x++) {
                        const size_t i = size_t(y) * W + x;
                        const Color c{texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
                        // Each pixel gets its own seed from the frame seed and its linear index,
                        // so the row order used here has to match the shader's.
                        const uint32_t seed = reference::initRand(cb.ditherRandomSeed, uint32_t(i));
                        const uint32_t d = reference::ditherPatternValue(dither, x, y, seed);
                        const uint32_t word =
                            reference::endianSwap(reference::float4ToUINT(c, siz, fmt, x & 1, d, hdr), siz);
                        ASSERT_EQ(wordAt(words, siz, i), word) << x << "," << y;
                        // The second swap restores the value before decoding. Converting to unorm
                        // bytes gives the form the colour target stores, which is why a plain
                        // memcmp is enough.
                        const auto decoded =
                            reference::toUnorm8(reference::uintToFloat4(reference::endianSwap(word, siz), siz, fmt));
                        ASSERT_EQ(std::memcmp(&back.color[i * 4], decoded.data(), 4), 0) << x << "," << y;
                        ASSERT_EQ(back.flags[i], 1) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Only differing words are decoded and counted; the counter is reset first; unchanged pixels keep their colour but
// get flag 0.
TEST_F(FramebufferTest, ChangesAreFlaggedAndCounted) {
    std::mt19937 random(77);
    std::vector<uint8_t> current(size_t(W) * H * 2);
    for (uint8_t& b : current) b = uint8_t(random());
    std::vector<uint8_t> next = current;
    uint32_t changed = 0;
    // The index advances by 1 to 4, so no pixel is visited twice and `changed` counts distinct
    // pixels. Pixel 0 is always among them.
    for (size_t i = 0; i < size_t(W) * H; i += 1 + random() % 4) {
        // Flipping one bit guarantees a different word, which a fresh random byte would not. Only
        // the first byte of a word is ever touched, so comparing that byte further down is enough
        // to find the changed pixels.
        next[i * 2] ^= 0x80;
        changed++;
    }
    // Format 0 with size 2 matches the rgba16ToFloat4 decoder used for the expected colour.
    const FbCommonCB cb = common(W, H, 0, 2);
    const ReadResult result = read(next, &current, cb, W, H);
    EXPECT_EQ(result.count, changed);
    for (size_t i = 0; i < size_t(W) * H; i++) {
        const bool differs = next[i * 2] != current[i * 2];
        ASSERT_EQ(result.flags[i], differs ? 1 : 0) << i;
        if (differs) {
            const uint32_t word = reference::endianSwap(wordAt(next, 2, i), 2);
            const auto expected = reference::toUnorm8(reference::rgba16ToFloat4(word));
            ASSERT_EQ(std::memcmp(&result.color[i * 4], expected.data(), 4), 0) << i;
        } else {
            ASSERT_EQ(result.color[i * 4], 0x5A) << "unchanged colour stays untouched at " << i;
        }
    }
}

// All 65536 depth words decode as the reference, and writing the decoded depths gives the canonical words back.
TEST_F(FramebufferTest, EveryDepthWordDecodesAndReencodes) {
    // 256 * 256 is 65536, one pixel for each 16-bit word, so the pixel index is the word itself.
    constexpr uint32_t Side = 256;
    std::vector<uint8_t> words(Side * Side * 2);
    for (uint32_t w = 0; w < 65536; w++) {
        // Stored in memory order, as the shader expects to find it; the two low bytes of the
        // swapped value are copied.
        const uint32_t memory = reference::endianSwap(w, 2);
        std::memcpy(&words[w * 2], &memory, 2);
    }
    // Format 5 is used here because the result is taken from the depth texture rather than the
    // colour one.
    const ReadResult decoded = read(words, nullptr, common(Side, Side, 5, 2), Side, Side);
    for (uint32_t w = 0; w < 65536; w++) {
        float depth;
        std::memcpy(&depth, &decoded.depth[w * 4], 4);
        ASSERT_NEAR(depth, reference::depth16ToFloat(w), 1e-7f) << w;
    }
    EXPECT_EQ(reference::depth16ToFloat(0), 0.0f);

    // Uploads the depths the GPU decoded, not the reference's, so the second half tests a real GPU
    // round trip. A decoding difference too small for the tolerance above would still show if it
    // changed the encoded word.
    auto depthTexture = texture(RenderTextureDimension::TEXTURE_2D, Side, Side, RenderFormat::R32_FLOAT,
                                decoded.depth.data(), RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    const FbCommonCB cb = common(Side, Side, 0, 2);
    std::vector<uint8_t> zeros(Side * Side * 2, 0);
    // The sets are built by hand because `write` is fixed to the fixture's 13x7 size.
    WordBuffer out = wordBuffer(zeros, 2, true);
    FramebufferWriteDescriptorBufferSet bufferSet(device.get());
    FramebufferWriteDescriptorTextureSet textureSet(device.get());
    bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, out.buffer.get(), zeros.size(), nullptr, out.view.get());
    textureSet.descriptorSet->setTexture(textureSet.gInput, depthTexture.get(), RenderTextureLayout::SHADER_READ);
    // 256 divides evenly by 8, so 32x32 groups cover the image exactly and no rounding up is
    // needed.
    dispatch(library->fbWriteDepth, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, &cb, Side / 8,
             Side / 8);
    const std::vector<uint8_t> written = readBack(out.buffer.get(), zeros.size());
    for (uint32_t w = 0; w < 65536; w++) {
        // The expectation is the reference's own decode and encode of w rather than w, since not
        // every word has to survive the trip unchanged.
        const uint32_t canonical = reference::floatToDepth16(reference::depth16ToFloat(w));
        ASSERT_EQ(wordAt(written, 2, w), reference::endianSwap(canonical, 2)) << w;
    }
    // The largest exponent with a full 11-bit mantissa: 0xE000 | 0x1FFC = 0xFFFC, with the two low
    // bits left at 0.
    EXPECT_EQ(reference::floatToDepth16(1.0f), (7u << 13) | (0x7FFu << 2));
}

// The depth writers clamp to 0..1; the multisampled one reads sample 0 of a four-sample target.
TEST_F(FramebufferTest, DepthWritersClampAndReadSampleZero) {
    struct Case {
        float depth;
        uint32_t samples;
    };
    // One value above the range, one below, one inside, then an inside value and the upper limit
    // on the multisampled target. 0.73 appears with both sample counts, so the two programs must
    // produce the same word.
    for (const Case c : {Case{1.5f, 1}, Case{-0.25f, 1}, Case{0.73f, 1}, Case{0.73f, 4}, Case{1.0f, 4}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " at " << c.samples << " samples");
        const FilledTexture source = filledFloatTexture(W, H, c.depth, c.samples);
        // The program has to match the texture, as a shader declares multisampled and
        // single-sampled textures as different types.
        const std::vector<uint8_t> words = write(c.samples == 1 ? library->fbWriteDepth : library->fbWriteDepthMS,
                                                 source.texture.get(), common(W, H, 0, 2), 2);
        // Clamped before encoding: 1.5 becomes 1.0 and so 0xFFFC, which is 0xFCFF after the swap.
        // The texture is filled with one depth, so a single word is expected for all pixels.
        const uint32_t expected = reference::endianSwap(reference::floatToDepth16(std::clamp(c.depth, 0.0f, 1.0f)), 2);
        for (size_t i = 0; i < size_t(W) * H; i++) ASSERT_EQ(wordAt(words, 2, i), expected) << i;
    }
}

// State for the readTexel callback, which is a plain function pointer and cannot capture. It does
// not own the texels, so the vector must outlive every call.
struct ReinterpretContext {
    const std::vector<float>* texels;
    uint32_t width, height;
};

// Serves as the `input` callback of reference::fbReinterpret, and `context` has to point to a
// ReinterpretContext. Coordinates are signed so that a position left of or above the image can be
// passed and rejected.
Color readTexel(void* context, int32_t x, int32_t y) {
    const auto* c = static_cast<const ReinterpretContext*>(context);
    if (x < 0 || y < 0 || uint32_t(x) >= c->width || uint32_t(y) >= c->height) return {0, 0, 0, 0};
    const float* t = &(*c->texels)[(size_t(y) * c->width + x) * 4];
    return {t[0], t[1], t[2], t[3]};
}

// The five reinterpretations; a sample scale of 2 reads past the source, which gives 0 as Direct3D's load does.
TEST_F(FramebufferTest, ReinterpretCasesMatchTheReference) {
    std::mt19937 random(55);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> texels(size_t(W) * H * 4);
    for (float& t : texels) t = value(random);
    std::vector<uint8_t> tlut(4096);
    for (uint8_t& b : tlut) b = uint8_t(random());
    auto source = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R32G32B32A32_FLOAT, texels.data(),
                          RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    // One byte per texel in a 1D texture 4096 wide, so a texel coordinate equals the byte offset
    // the reference uses in the same array.
    auto tlutTexture = texture(RenderTextureDimension::TEXTURE_1D, 4096, 1, RenderFormat::R8_UINT, tlut.data(),
                               RenderTextureLayout::SHADER_READ, RenderTextureFlag::NONE);
    struct Case {
        const char* what;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat;
        float sampleScale;
    };
    // The three palette cases share their sizes and formats and differ in tlutFormat; the last
    // case repeats them with tlutFormat 0. The scales 0.5 and 2 are each used once so that
    // sampling is tested away from 1.
    const Case cases[] = {
        {"palette RGBA16", 2, 0, 1, 2, 0x8001, 1.0f}, {"palette IA16", 2, 0, 1, 2, 0xC001, 0.5f},
        {"palette other", 2, 0, 1, 2, 0x4001, 1.0f},  {"8-bit as I", 1, 4, 1, 4, 0, 1.0f},
        {"8-bit as CI", 1, 2, 1, 2, 0, 2.0f},         {"8-bit as IA", 1, 4, 1, 3, 0, 1.0f},
        {"RGBA16 as IA16", 2, 0, 2, 3, 0, 1.0f},      {"unchanged", 3, 0, 3, 0, 0, 1.0f},
        {"no palette", 2, 0, 1, 2, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        interop::FbReinterpretCB cb{};
        cb.resolution[0] = W;
        cb.resolution[1] = H;
        cb.sampleScale = c.sampleScale;
        cb.srcSiz = c.srcSiz;
        cb.srcFmt = c.srcFmt;
        cb.dstSiz = c.dstSiz;
        cb.dstFmt = c.dstFmt;
        cb.tlutFormat = c.tlutFormat;
        // Pattern, seed and offset reach the shader and the reference through the same struct, so
        // dithering enters both sides alike. The offset is nonzero on both axes so that leaving it
        // out is not the same as applying it.
        cb.ditherPattern = 2;
        cb.ditherRandomSeed = random();
        cb.ditherOffset[0] = 3;
        cb.ditherOffset[1] = 1;
        auto out = texture(RenderTextureDimension::TEXTURE_2D, W, H, RenderFormat::R32G32B32A32_FLOAT, nullptr,
                           RenderTextureLayout::GENERAL);
        ReinterpretDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.gInputColor, source.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gInputTLUT, tlutTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
        dispatch(library->fbReinterpret, {set.descriptorSet.get()}, &cb, groups(W, 8), groups(H, 8));
        const std::vector<uint8_t> bytes = readTexture(out.get(), W, H, RenderFormat::R32G32B32A32_FLOAT);
        ReinterpretContext context{&texels, W, H};
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                // The reference fetches source texels through the callback, so it sees the float
                // values that were uploaded rather than anything read back from the GPU.
                const Color expected = reference::fbReinterpret(cb, tlut.data(), x, y, readTexel, &context);
                float got[4];
                std::memcpy(got, &bytes[(size_t(y) * W + x) * 16], 16);
                // The target holds floats, so a small tolerance replaces the exact comparison used
                // for words.
                for (int i = 0; i < 4; i++) ASSERT_NEAR(got[i], expected[i], 1e-6f) << x << "," << y << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace prismo_test
