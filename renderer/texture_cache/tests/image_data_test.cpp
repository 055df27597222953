// Replacement images: PNGs written by PIL, DDS files written by ImageMagick, hand-built DX10 BC7, BC1 and low-mip
// files, and hostile headers. Uploaded textures are read back on lavapipe (validation layer on) and must equal
// the decoded pixels or the file's blocks exactly.
#include "renderer/texture_cache/image_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "renderer/texture_cache/texture_map.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {
namespace {

const std::filesystem::path kImages = IMAGE_FIXTURES;

// A file that cannot be opened gives an empty vector and no error, so a misspelt fixture name
// shows up only in the checks that follow.
std::vector<uint8_t> readFile(const std::string& name) {
    std::ifstream in(kImages / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixels PIL was given.
std::array<uint8_t, 4> expectedPixel(uint32_t x, uint32_t y) {
    // Each channel depends on the position differently, so swapped channels, rows or columns are
    // noticed. Pixel (2, 1) is 85, 10, 29, 117; larger sums wrap at 256, so red at (7, 0) is 259 -
    // 256 = 3.
    return {uint8_t((x * 37 + y * 11) & 255), uint8_t((x * 5) & 255), uint8_t((y * 29) & 255),
            uint8_t(((x + y * 7) * 13) & 255)};
}

TEST(ImageData, PngsDecodeToThePixelsPilWrote) {
    for (const auto& [name, w, h] : {std::tuple{"rgba_3x2.png", 3u, 2u}, std::tuple{"rgba_64x4.png", 64u, 4u}}) {
        const std::vector<uint8_t> file = readFile(name);
        std::vector<uint8_t> rgba;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(decodePng(file.data(), file.size(), rgba, width, height)) << name;
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const auto e = expectedPixel(x, y);
                // The decoder's rows are tightly packed, with no padding between them: in the 3x2
                // image, pixel (0, 1) starts at byte 12.
                for (int c = 0; c < 4; c++) ASSERT_EQ(rgba[(y * w + x) * 4 + c], e[c]) << name << " " << x << "," << y;
            }
        }
    }
}

TEST(ImageData, DdsHeadersAndLevelLayouts) {
    struct Case {
        const char* name;
        RenderFormat format;
        uint32_t paddedWidth, paddedHeight, mips;
    };
    // Block formats store 4x4 texel blocks, so sizes round up to multiples of four. The last case
    // shows it: 10x6 becomes 12x8.
    for (const Case& c : {Case{"magick_dxt1.dds", RenderFormat::BC1_UNORM, 16, 8, 4},
                          Case{"magick_dxt5.dds", RenderFormat::BC3_UNORM, 16, 8, 1},
                          Case{"magick_rgba.dds", RenderFormat::B8G8R8A8_UNORM, 16, 8, 1},
                          Case{"bc7_dx10.dds", RenderFormat::BC7_UNORM, 8, 8, 1},
                          Case{"bc1_10x6.dds", RenderFormat::BC1_UNORM, 12, 8, 1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = readFile(c.name);
        DdsImage image;
        std::string error;
        ASSERT_TRUE(readDds(file.data(), file.size(), image, &error)) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.paddedWidth, c.paddedWidth);
        EXPECT_EQ(image.paddedHeight, c.paddedHeight);
        EXPECT_EQ(image.levels.size(), c.mips);
        // The furthest level must end within the file, or a later copy from these offsets would
        // read past the buffer.
        EXPECT_LE(image.levels.back().offset + image.levels.back().size, file.size());
    }
    // The DXGI table both ways, and numbers without a render format.
    EXPECT_EQ(toRenderFormat(98), RenderFormat::BC7_UNORM);
    EXPECT_EQ(toRenderFormat(87), RenderFormat::B8G8R8A8_UNORM);
    // Numbers without a mapping must come back as UNKNOWN, even the largest 32-bit value, which
    // would run far past any table if it were used as an index unchecked.
    for (uint32_t dxgi : {0u, 29u, 85u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(toRenderFormat(dxgi), RenderFormat::UNKNOWN);
    // Starting at 1 leaves format 0 out of the round trip. A format added to only one direction of
    // the mapping fails here.
    for (uint32_t f = 1; f < RenderFormatCount; f++) {
        EXPECT_EQ(toRenderFormat(toDxgiFormat(static_cast<RenderFormat>(f))), static_cast<RenderFormat>(f));
    }
}

TEST(ImageData, HostileImagesAreRefused) {
    for (const char* name : {"bad_truncated.dds", "bad_short.dds", "bad_header_only.dds", "bad_huge.dds",
                             "bad_mips.dds", "bad_cube.dds", "bad_volume.dds", "bad_format.dds", "bad_width0.dds"}) {
        const std::vector<uint8_t> file = readFile(name);
        DdsImage image;
        // The error argument is left out here, so refusal also has to work without a place for the
        // message.
        EXPECT_FALSE(readDds(file.data(), file.size(), image)) << name;
    }
    // The last name is a well-formed DDS file, which shows that the PNG decoder also refuses other
    // image types.
    for (const char* name : {"bad_garbage.png", "bad_huge.png", "bc7_dx10.dds"}) {
        const std::vector<uint8_t> file = readFile(name);
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(decodePng(file.data(), file.size(), rgba, w, h)) << name;
    }
}

TEST(ImageData, PngChunksMustLieInsideTheFile) {
    const std::vector<uint8_t> good = readFile("rgba_3x2.png");
    ASSERT_TRUE(pngChunksInside(good.data(), good.size()));
    // The first chunk after IHDR (8 + 25 bytes in) claims 0x7F00003D bytes, as a fuzzer's slow input did.
    std::vector<uint8_t> huge = good;
    // PNG lengths are stored high byte first, so index 33 is the top byte of the length. Before it
    // lie the 8-byte signature and IHDR's 25 bytes: 4 of length, 4 of type, 13 of data and 4 of
    // checksum.
    huge[33] = 0x7F, huge[34] = 0x00, huge[35] = 0x00, huge[36] = 0x3D;
    std::vector<uint8_t> trailing = good;
    // Bytes after the end chunk are allowed, so this file must still decode.
    trailing.insert(trailing.end(), {1, 2, 3});
    // The closing IEND chunk is 12 bytes: length, type and checksum with no data. This copy loses
    // the whole chunk, the next one only the last checksum byte.
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 12);
    std::vector<uint8_t> cutInEnd(good.begin(), good.end() - 1);
    for (const auto& [file, inside] :
         {std::pair{&huge, false}, std::pair{&trailing, true}, std::pair{&noEnd, false}, std::pair{&cutInEnd, false}}) {
        EXPECT_EQ(pngChunksInside(file->data(), file->size()), inside);
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        // The decoder has to agree with the chunk check on all four files, so a bad length is
        // refused by decodePng too and not only by the helper.
        EXPECT_EQ(decodePng(file->data(), file->size(), rgba, w, h), inside);
    }
}

TEST(ImageData, LowMipCaches) {
    const std::vector<uint8_t> good = readFile("lowmip_good.bin");
    std::vector<LowMipEntry> entries;
    ASSERT_TRUE(readLowMipCache(good.data(), good.size(), entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "tex/a.dds");
    EXPECT_EQ(entries[0].format, RenderFormat::R8G8B8A8_UNORM);
    ASSERT_EQ(entries[0].levels.size(), 2u);
    EXPECT_EQ(entries[0].levels[0].offset % 512, 0u);
    EXPECT_EQ(entries[0].levels[1].width, 4u);
    EXPECT_EQ(entries[1].format, RenderFormat::BC1_UNORM);
    // Zero bytes count as a valid cache without entries. The vector still holds two entries from
    // the call above, so the next check proves that the reader clears it.
    EXPECT_TRUE(readLowMipCache(good.data(), 0, entries));
    EXPECT_TRUE(entries.empty());
    // A bad second entry keeps nothing of the first either.
    for (const char* name : {"lowmip_bad_second.bin", "lowmip_bad_pitch.bin", "lowmip_bad_level_size.bin",
                             "lowmip_bad_path.bin", "lowmip_bad_truncated.bin", "lowmip_bad_arrays.bin"}) {
        const std::vector<uint8_t> file = readFile(name);
        EXPECT_FALSE(readLowMipCache(file.data(), file.size(), entries)) << name;
        EXPECT_TRUE(entries.empty()) << name;
    }
}

class ImageTextureTest : public VulkanTest {
protected:
    // Returns null when the bytes are refused. The upload buffer is declared outside the lambda
    // because the recorded copy reads from it until run() has finished the commands.
    std::unique_ptr<Texture> load(const std::string& name) {
        std::unique_ptr<RenderBuffer> upload;
        std::unique_ptr<Texture> texture;
        run([&](RenderCommandList& l) {
            texture.reset(loadTextureFromBytes(device.get(), &l, readFile(name), upload));
        });
        return texture;
    }
};

TEST_F(ImageTextureTest, PngTexturesReadBackExactly) {
    for (const auto& [name, w, h] : {std::tuple{"rgba_3x2.png", 3u, 2u}, std::tuple{"rgba_64x4.png", 64u, 4u}}) {
        SCOPED_TRACE(name);
        auto texture = load(name);
        ASSERT_NE(texture, nullptr);
        // The 3x2 image has 12-byte rows that grow to 256, giving 512 in all; the 64x4 image fills
        // its 256-byte rows exactly and takes 1024.
        EXPECT_EQ(texture->memorySize, uint64_t{h} * 256);  // rows padded to 256 bytes
        const auto texels = readTexture(texture->texture.get(), w, h, RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const auto e = expectedPixel(x, y);
                for (int c = 0; c < 4; c++) ASSERT_EQ(texels[(y * w + x) * 4 + c], e[c]) << x << "," << y;
            }
        }
    }
}

TEST_F(ImageTextureTest, BlockTexturesHoldTheFilesBlocks) {
    // headerEnd is where the block data begins: 4 bytes of magic and a 124-byte header make 128,
    // and the DX10 extension adds 20 for 148. Width and height are the padded ones, so the 10x6
    // file is expected as 12x8.
    for (const auto& [name, headerEnd, w, h, format] :
         {std::tuple{"bc7_dx10.dds", 148u, 8u, 8u, RenderFormat::BC7_UNORM},
          std::tuple{"bc1_10x6.dds", 128u, 12u, 8u, RenderFormat::BC1_UNORM},
          std::tuple{"magick_dxt1.dds", 128u, 16u, 8u, RenderFormat::BC1_UNORM}}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = readFile(name);
        auto texture = load(name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, w);
        EXPECT_EQ(texture->height, h);
        const auto blocks = readTexture(texture->texture.get(), w, h, format);
        // Stops the test before std::equal could read past the end of the file. Only the first
        // level is compared: for the 12x8 BC1 image that is 3 by 2 blocks of 8 bytes, 48 in all.
        ASSERT_LE(headerEnd + blocks.size(), file.size());
        EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), file.begin() + headerEnd));
    }
    // The low-mip cache is valid in its own format but is neither a PNG nor a DDS, so loading it
    // as a texture must give null like the damaged files.
    for (const char* name : {"bad_truncated.dds", "bad_garbage.png", "lowmip_good.bin", "bad_short.dds"}) {
        EXPECT_EQ(load(name), nullptr) << name;
    }
}

// Low-mip textures on the GPU: every level holds the file's rows; a file with a bad second entry creates nothing;
// a path an earlier pack already has keeps that pack's texture.
TEST_F(ImageTextureTest, LowMipCachesBecomeTexturesOrNothing) {
    const std::vector<uint8_t> good = readFile("lowmip_good.bin");
    std::unordered_map<std::string, LowMipCacheTexture> lowMips;
    std::unique_ptr<RenderBuffer> upload;
    uint64_t total = 0;
    run([&](RenderCommandList& l) { EXPECT_TRUE(setLowMipCache(device.get(), &l, good, upload, lowMips, total)); });
    ASSERT_EQ(lowMips.size(), 2u);
    // The first term is the 8x4 RGBA level, four rows of 256 bytes each.
    EXPECT_EQ(total, 1024u + 512u + 512u);
    Texture* rgba = lowMips.at("tex/a.dds").texture;
    EXPECT_EQ(rgba->mipmaps, 2u);
    EXPECT_FALSE(lowMips.at("tex/a.dds").transitioned);
    std::vector<LowMipEntry> entries;
    ASSERT_TRUE(readLowMipCache(good.data(), good.size(), entries));
    const auto texels = readTexture(rgba->texture.get(), 8, 4, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t row = 0; row < 4; row++) {
        // Rows read back are 32 bytes, 8 pixels of 4, while rows in the file start 256 bytes
        // apart. Only the pixel bytes are compared, not the padding.
        EXPECT_TRUE(std::equal(texels.begin() + row * 32, texels.begin() + row * 32 + 32,
                               good.begin() + static_cast<std::ptrdiff_t>(entries[0].levels[0].offset + row * 256)))
            << row;
    }
    const auto blocks = readTexture(lowMips.at("b.dds").texture->texture.get(), 8, 8, RenderFormat::BC1_UNORM);
    // 16 bytes are the first row of blocks: two BC1 blocks of 8 bytes cover 8 pixels.
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + 16,
                           good.begin() + static_cast<std::ptrdiff_t>(entries[1].levels[0].offset)));

    // The same file again adds nothing: both paths are taken.
    std::unique_ptr<RenderBuffer> again;
    // Succeeds although nothing is added. The unchanged pointer and total below show that the
    // first texture was neither replaced nor counted twice.
    run([&](RenderCommandList& l) { EXPECT_TRUE(setLowMipCache(device.get(), &l, good, again, lowMips, total)); });
    EXPECT_EQ(lowMips.at("tex/a.dds").texture, rgba);
    EXPECT_EQ(total, 2048u);

    std::unordered_map<std::string, LowMipCacheTexture> none;
    const std::vector<uint8_t> bad = readFile("lowmip_bad_second.bin");
    // The good first entry must not be left behind when the second one fails, so the map has to
    // stay empty.
    run([&](RenderCommandList& l) { EXPECT_FALSE(setLowMipCache(device.get(), &l, bad, upload, none, total)); });
    EXPECT_TRUE(none.empty());
    // The map holds plain pointers, so the test deletes the textures itself while the device still
    // exists. The validation messages are read afterwards, so that mistakes in destroying them
    // count too.
    for (auto& [path, lowMip] : lowMips) delete lowMip.texture;
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
