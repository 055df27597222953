/*
 * Draws a synthetic picture in memory, puts it on the GPU, runs a post-processing chain over it
 * and reads the result back for comparison. A test usually calls testPicture, upload, makeChain,
 * present and read in that order. Textures are left in the shader-read layout by both upload and
 * read, which is what the next present relies on. Errors while a chain is made are reported as
 * test failures and give a null pointer, so callers must check for it.
 */
#include "gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace postprocess_test {

using namespace PRISMO;

namespace {

// Red sits in the top byte of the packed colour and alpha in the lowest, whatever the byte order
// of the machine. The position is not checked, so it must lie inside the image.
void setPixel(RGBAImage& image, uint32_t x, uint32_t y, uint32_t rgba) {
    uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    p[0] = uint8_t(rgba >> 24);
    p[1] = uint8_t(rgba >> 16);
    p[2] = uint8_t(rgba >> 8);
    p[3] = uint8_t(rgba);
}

// The right and bottom edges are exclusive, and the rectangle is clipped to the image, so an empty
// or partly outside one is allowed.
void fillRect(RGBAImage& image, int x0, int y0, int x1, int y1, uint32_t rgba) {
    for (int y = std::max(y0, 0); y < std::min(y1, int(image.height)); y++) {
        for (int x = std::max(x0, 0); x < std::min(x1, int(image.width)); x++)
            setPixel(image, uint32_t(x), uint32_t(y), rgba);
    }
}

}  // namespace

// Later shapes paint over earlier ones, so the order of the steps is part of the picture. Nothing
// is random, which lets tests compare results byte for byte.
RGBAImage testPicture() {
    constexpr uint32_t Width = 320, Height = 240;
    RGBAImage image{Width, Height, std::vector<uint8_t>(size_t(Width) * Height * 4)};
    const uint32_t sky[] = {0x3050A0FF, 0x4070C0FF, 0x6090E0FF, 0x80B0F0FF, 0xA0C8F8FF};
    // Each band is filled down to row 200 and the next one covers it from 30 rows further down, so
    // the last band, from row 120, stays the tallest.
    for (uint32_t band = 0; band < 5; band++) fillRect(image, 0, int(band * 30), Width, 200, sky[band]);
    // Sun: a filled circle.
    for (int y = 10; y < 60; y++) {
        for (int x = 230; x < 290; x++) {
            const int dx = x - 260, dy = y - 35;
            if (dx * dx + dy * dy <= 20 * 20) setPixel(image, uint32_t(x), uint32_t(y), 0xF8D830FF);
        }
    }
    // Hills: a 1:1 slope up and a 2:1 slope down.
    for (uint32_t x = 0; x < Width; x++) {
        // The top edge climbs from row 200 at x = 0, where the column is empty, to row 100 at x =
        // 100, then falls one row per two columns to 159 at x = 219 and stays at 160 from there.
        const int top = x < 100 ? 200 - int(x) : (x < 220 ? 100 + int(x - 100) / 2 : 160);
        fillRect(image, int(x), top, int(x) + 1, 200, 0x30A040FF);
    }
    // Ground and bricks.
    fillRect(image, 0, 200, Width, Height, 0x805020FF);
    for (int row = 0; row < 2; row++) {
        for (int brick = 0; brick < 6; brick++) {
            // Bricks are 15x7 on a 16x8 grid, which leaves a one-pixel joint, and the second row
            // is shifted by half a brick.
            const int x0 = 120 + brick * 16 + (row % 2) * 8, y0 = 150 + row * 8;
            fillRect(image, x0, y0, x0 + 15, y0 + 7, 0xC06030FF);
        }
    }
    // Dithered patch and one-pixel stars.
    for (uint32_t y = 20; y < 44; y++) {
        for (uint32_t x = 20; x < 60; x++) {
            if ((x + y) % 2 == 0) setPixel(image, x, y, 0xE0E0E0FF);
        }
    }
    for (uint32_t i = 0; i < 12; i++) setPixel(image, 80 + i * 11, 8 + (i * 7) % 40, 0xFFFFFFFF);
    // A smooth ramp along the bottom.
    for (uint32_t x = 0; x < Width; x++) {
        // Gives 0 at x = 0, 127 at x = 160 and 255 at x = 319. Dividing by the width minus one is
        // what lets the last column reach full white.
        const uint32_t v = x * 255 / (Width - 1);
        fillRect(image, int(x), 224, int(x) + 1, 240, v << 24 | v << 16 | v << 8 | 0xFF);
    }
    return image;
}

// Integer division maps a whole block of output pixels to one source pixel: with a factor of 3,
// columns 3 to 5 read column 1. Both factors must be at least 1.
RGBAImage nearestUpscale(const RGBAImage& image, uint32_t factorX, uint32_t factorY) {
    RGBAImage out{image.width * factorX, image.height * factorY, {}};
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; y++) {
        for (uint32_t x = 0; x < out.width; x++) {
            std::memcpy(&out.rgba[(size_t(y) * out.width + x) * 4],
                        &image.rgba[(size_t(y / factorY) * image.width + x / factorX) * 4], 4);
        }
    }
    return out;
}

std::unique_ptr<RenderTexture> PostProcessGpuTest::upload(const RGBAImage& image, uint32_t textureWidth,
                                                          uint32_t textureHeight) {
    // Rows of the upload buffer are kept at a multiple of 256 bytes, as copies from buffers want.
    constexpr uint32_t RowTexels = 64;
    // A requested size smaller than the picture is raised to the picture's size, so the picture
    // always fits.
    const uint32_t width = std::max(textureWidth, image.width), height = std::max(textureHeight, image.height);
    // A width of 400 texels becomes 448, which is 1792 bytes or 7 times 256; a width of 320 stays
    // as it is.
    const uint32_t rowWidth = (width + RowTexels - 1) / RowTexels * RowTexels;
    std::vector<uint8_t> staging(size_t(rowWidth) * height * 4);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = &staging[(size_t(y) * rowWidth + x) * 4];
            if (x < image.width && y < image.height) {
                std::memcpy(p, &image.rgba[(size_t(y) * image.width + x) * 4], 4);
            } else {
                // Magenta does not occur in the test picture, so a sample taken outside the
                // picture's part is easy to spot.
                const uint8_t magenta[4] = {255, 0, 255, 255};
                std::memcpy(p, magenta, 4);
            }
        }
    }
    auto buffer = uploadBuffer(staging.data(), staging.size());
    auto texture = makeTexture(width, height, RenderFormat::R8G8B8A8_UNORM, 0);
    run([&](RenderCommandList& l) {
        // The texture has to be in the copy layout before the copy and in the shader-read layout
        // before a chain samples it.
        const RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_DEST};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), 0),
                            RenderTextureCopyLocation::PlacedFootprint(buffer.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                       width, height, 1, rowWidth));
        const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    return texture;
}

std::unique_ptr<PostProcessChain> PostProcessGpuTest::makeChain(const SlangFX::FileProvider& provider,
                                                                const std::string& path, RenderDevice* on) {
    auto chain = std::make_unique<PostProcessChain>();
    std::string error;
    if (!SlangFX::buildProgram(provider, path, SlangFX::SlangTarget::SPIRV, chain->program, error)) {
        ADD_FAILURE() << path << ": " << error;
        return nullptr;
    }
    // Tests that count or refuse textures pass their own device; the others use the fixture's.
    if (!createChainObjects(on != nullptr ? on : device.get(), RenderShaderFormat::SPIRV, nullptr, *chain, provider,
                            error)) {
        ADD_FAILURE() << path << ": " << error;
        return nullptr;
    }
    return chain;
}

bool PostProcessGpuTest::present(PostProcessChain& chain, RenderTexture* texture, uint32_t width, uint32_t height,
                                 float outputWidth, float outputHeight, PostProcessOutput& output, RenderDevice* on) {
    const PostProcessInput input{
        texture, RenderFormat::R8G8B8A8_UNORM, width, height, float(width), float(height), outputWidth, outputHeight};
    return present(chain, input, output, on);
}

bool PostProcessGpuTest::present(PostProcessChain& chain, const PostProcessInput& input, PostProcessOutput& output,
                                 RenderDevice* on) {
    // Must be declared outside the lambda that records the chain, and holds one value per
    // parameter in the program's order.
    const std::vector<float> values = defaultValues(chain);
    bool ran = false;
    run([&](RenderCommandList& l) {
        ran = recordChain(on != nullptr ? on : device.get(), chain, &l, input, values, output);
    });
    return ran;
}

RGBAImage PostProcessGpuTest::read(RenderTexture* texture, uint32_t width, uint32_t height) {
    RGBAImage image{width, height, readTexture(texture, width, height, RenderFormat::R8G8B8A8_UNORM)};
    // Leaves the texture as the chain expects to find its own targets between presents.
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toRead{texture, RenderTextureLayout::SHADER_READ};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    return image;
}

// Uses the current value of each parameter, not its declared initial one, so changes made to the
// program before a present take effect.
std::vector<float> PostProcessGpuTest::defaultValues(const PostProcessChain& chain) {
    std::vector<float> values;
    for (const SlangFX::ProgramParameter& p : chain.program.parameters) values.push_back(p.value);
    return values;
}

}  // namespace postprocess_test
