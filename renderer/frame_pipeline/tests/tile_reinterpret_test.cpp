// A tile copy of a 16-bit RGBA framebuffer read again as other texels: as 16-bit IA, as 8-bit colour indices
// without a palette (twice as wide, each source texel twice) and through a 16-bit RGBA palette. Every texel against
// the shader library's CPU reference, a few by hand, and the palette picture against a golden (looked at).
#include <gtest/gtest.h>

#include "cpu_reference.h"
#include "frame_gpu_fixture.h"
#include "golden_image.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/texture_cache/texture_map.h"
#include "workload_builder.h"

namespace prismo_test::tile_reinterpret {
namespace {

using namespace PRISMO;

// Checks on the GPU that a tile copy can be read again in another texel format. The fixture writes
// a known picture to emulated memory, stores it and copies a tile of it into a first copy; an
// operation then reinterprets that copy into a second one, through a palette looked up by hash
// where one is given. The results are read back and compared with the CPU reference, which gets
// the same source texels and palette bytes. The last test takes the same path through
// FrameRecorder, with the palette held by a TextureMap.
constexpr uint32_t kWidth = 16, kHeight = 8, kAddress = 0x1000;
// Has to differ from 0, which the cases use for no palette.
constexpr uint64_t kPaletteHash = 0xC0FFEE;

// Red is x * 2 and green y * 4, at most 30 and 28, so both fit in 5 bits and every pixel differs.
// Pixel (4, 2), the tile's first, is 8 << 11 | 8 << 6 | 1 = 0x4201.
uint16_t sourceValue(uint32_t x, uint32_t y) { return uint16_t((x * 2) << 11 | (y * 4) << 6 | 1); }

// Palette entry n: 5-bit red n / 8, green (n mod 8) * 4, blue 31 - n / 8, alpha 1.
uint16_t paletteEntry(uint32_t n) { return uint16_t((n >> 3) << 11 | ((n & 7) << 2) << 6 | (31 - (n >> 3)) << 1 | 1); }

uint32_t packed(const std::array<uint8_t, 4>& c) { return uint32_t(c[0]) << 24 | c[1] << 16 | c[2] << 8 | c[3]; }

// Pool, storage, manager and targets are held by pointer so that TearDown can destroy them in a
// chosen order, ahead of the device.
class TileReinterpretTest : public RenderTargetTest {
protected:
    // A 16-bit framebuffer of sourceValue at scale 2, copied from its tile (4, 2)-(12, 6) into tile copy 1, without
    // dithering.
    void makeSourceCopy() {
        ram.assign(0x4000, 0);
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                // Memory is kept as 32-bit words in host order, so the two 16-bit pixels of a word
                // trade places: pixel 0 at 0x1000 lands at 0x1002, low byte first.
                const uint32_t a = (kAddress + (y * kWidth + x) * 2) ^ 2;
                ram[a] = uint8_t(sourceValue(x, y));
                ram[a + 1] = uint8_t(sourceValue(x, y) >> 8);
            }
        }
        manager->bindGPU({worker.get(), pool.get(), storage.get(), library.get()});
        manager->setResolutionScale({2, 2});
        Framebuffer& fb = manager->get(kAddress, 2, kWidth, kHeight);
        // Marks the whole picture, 16 * 8 * 2 = 256 bytes, as written in color, as if a draw had
        // made it.
        fb.sizeWritten = kWidth * kHeight * 2;
        fb.lastWriteType = Framebuffer::Type::Color;
        // The 3 is the same number SetUp puts into sources, so the operation finds what is stored
        // here.
        manager->storeRAM(RdramView(ram.data(), ram.size()), 3);
        const FramebufferTile tile{kAddress, 2, 0, 4, 2, 12, 6, 8, 3};
        // The id is asked for with the unscaled tile size, 8 by 4; at scale 2 the copy is 16 by 8.
        sourceId = manager->findTileCopyId(8, 4);
        run({manager->makeTileCopyTMEM(sourceId, tile)});
    }
    // Records one batch of operations in the given order. It hides the base class's run, which
    // takes a command list callback, so that one has to be called as RenderTargetTest::run.
    void run(const std::vector<FramebufferOperation>& operations) {
        std::vector<RenderTarget*> created;
        record([&](RenderWorker* w) {
            manager->performOperations(w, *pool, sources, operations, {2, 2}, *targets, created, library.get());
        });
    }
    // Returns the whole texture, which can be larger than the copy, so rows are textureWidth
    // texels apart. Bytes become floats from 0 to 1, the form readTexel hands to the reference.
    std::vector<float> readCopy(const TileCopy& copy) {
        const std::vector<uint8_t> bytes =
            readTexture(copy.texture.get(), copy.textureWidth, copy.textureHeight, RGBA8);
        std::vector<float> texels(bytes.size());
        for (size_t i = 0; i < bytes.size(); i++) texels[i] = float(bytes[i]) / 255.0f;
        return texels;
    }
    // The texture-memory image of the palette: entry n at byte 0x800 + 8 n, high byte first.
    std::unique_ptr<RenderTexture> makePaletteTexture() {
        // Kept in a member because the CPU reference reads the same bytes later.
        tlut.assign(4096, 0);
        for (uint32_t n = 0; n < 256; n++) {
            // Entry 255 ends at 0xFF9, so the mask never wraps here. The other six bytes of each
            // entry stay 0.
            tlut[(0x800 + n * 8) & 0xFFF] = uint8_t(paletteEntry(n) >> 8);
            tlut[(0x801 + n * 8) & 0xFFF] = uint8_t(paletteEntry(n));
        }
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        desc.width = 4096;
        desc.height = desc.depth = desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
        // Assertions that return early need a void function, so failure is passed on as null for
        // the caller to check.
        if (texture == nullptr) return texture;
        upload(texture.get(), 4096, 1, RenderFormat::R8_UINT, tlut.data(), 1);
        // The compute pass samples the palette, so it has to leave the upload's layout first.
        RenderTargetTest::run([&](RenderCommandList& l) {
            const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        });
        return texture;
    }
    void makePalette() {
        palette = makePaletteTexture();
        ASSERT_NE(palette, nullptr);
        // Answers for one hash only; any other finds no palette. The pointer is read at the time
        // of the call, through the fixture.
        sources.palette = [this](uint64_t hash) { return hash == kPaletteHash ? palette.get() : nullptr; };
    }
    void SetUp() override {
        RenderTargetTest::SetUp();
        // The palette lookup stays empty until makePalette fills it in.
        sources = {pool.get(), storage.get(), 3, {}};
    }
    // Everything holding GPU objects goes before the device.
    void TearDown() override {
        // The manager goes before the pool and the storage because bindGPU gave it pointers to
        // both.
        manager.reset();
        targets.reset();
        palette.reset();
        storage.reset();
        pool.reset();
        RenderTargetTest::TearDown();
    }

    std::vector<uint8_t> ram, tlut;
    std::unique_ptr<FramebufferChangePool> pool = std::make_unique<FramebufferChangePool>();
    std::unique_ptr<FramebufferStorage> storage = std::make_unique<FramebufferStorage>();
    std::unique_ptr<EmulatedFramebufferManager> manager = std::make_unique<EmulatedFramebufferManager>();
    std::unique_ptr<RenderTargetManager> targets = std::make_unique<RenderTargetManager>();
    TileCopySources sources;
    std::unique_ptr<RenderTexture> palette;
    uint64_t sourceId = 0;
};

// What readTexel needs to find a texel. The sizes are the texture's, not the copy's, since width
// is also the row stride. It does not own the texels.
struct ReadContext {
    const std::vector<float>* texels;
    uint32_t width, height;
};

reference::Color readTexel(void* context, int32_t x, int32_t y) {
    const auto* c = static_cast<const ReadContext*>(context);
    // Reads outside the texture give zero in all channels. The sign is tested before the casts,
    // which would turn -1 into a huge index.
    if (x < 0 || y < 0 || uint32_t(x) >= c->width || uint32_t(y) >= c->height) return {0, 0, 0, 0};
    const float* t = &(*c->texels)[(size_t(y) * c->width + x) * 4];
    return {t[0], t[1], t[2], t[3]};
}

TEST_F(TileReinterpretTest, CopiesReadAsOtherTexels) {
    struct Case {
        const char* what;
        uint8_t dstSiz, dstFmt;
        uint64_t tlutHash;
        uint32_t width;
        // Source texels per destination texel along X: at 0.5, destination texels 0 and 1 both
        // read source texel 0.
        float sampleScale;
        // Destination texels (0, 0) and (1, 0) worked out by hand: source texel (0, 0) holds 0x4201 (red 8,
        // green 8, blue 0, alpha 1; 66, 66, 0, 255), texel (1, 0) the same.
        uint32_t first, second;
    };
    const Case cases[] = {
        // Ten bits of 66 / 255 are 265: intensity 0x4250 (66), alpha 0x9003 (143).
        {"16-bit IA", 2, 3, 0, 16, 1.0f, 0x4242428F, 0x4242428F},
        // No palette: the source texel as it is.
        {"8-bit CI without palette", 1, 2, 0, 32, 0.5f, 0x424200FF, 0x424200FF},
        // Indices 0x42 and 0x01: entries (8, 8, 23, 1) -> (66, 66, 189, 255) and (0, 4, 31, 1) -> (0, 33, 255, 255).
        {"8-bit CI through a palette", 1, 2, kPaletteHash, 32, 0.5f, 0x4242BDFF, 0x0021FFFF},
    };
    makeSourceCopy();
    makePalette();
    const TileCopy* source = manager->findTileCopy(sourceId);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->width, 16u);
    // Read back once, before the loop, so that all cases are checked against the same source.
    const std::vector<float> sourceTexels = readCopy(*source);
    ReadContext context{&sourceTexels, source->textureWidth, source->textureHeight};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TileReinterpretation r;
        r.srcId = sourceId;
        r.srcSiz = 2;
        r.srcFmt = 0;
        // Ids go by unscaled size, so the expected width is halved: 32 becomes 16, which scale 2
        // brings back to 32.
        r.dstId = manager->findTileCopyId(c.width / 2, 4);
        r.dstSiz = c.dstSiz;
        r.dstFmt = c.dstFmt;
        r.tlutHash = c.tlutHash;
        r.tlutFormat = 0x8000;
        // Has no part in the comparison of texels; it is set to see that the new copy carries it
        // on.
        r.texelMask[1] = 7;
        run({EmulatedFramebufferManager::makeTileReinterpretation(r)});
        const TileCopy* dst = manager->findTileCopy(r.dstId);
        ASSERT_NE(dst, nullptr);
        EXPECT_EQ(dst->width, c.width);
        EXPECT_EQ(dst->height, 8u);
        EXPECT_EQ(dst->sampleScale, c.sampleScale);
        EXPECT_EQ(dst->texelMask[1], 7u);
        // The result is made from another copy, so it belongs to no framebuffer.
        EXPECT_EQ(dst->framebuffer, nullptr);
        // Built by hand from the case and the resulting copy, so the reference computes from the
        // inputs the shader is expected to get.
        interop::FbReinterpretCB cb{};
        cb.resolution[0] = dst->width;
        cb.resolution[1] = dst->height;
        cb.sampleScale = dst->sampleScale;
        cb.srcSiz = 2;
        cb.dstSiz = c.dstSiz;
        cb.dstFmt = c.dstFmt;
        // With a palette the low bit is set on top of the operation's 0x8000; without one the
        // whole field is 0.
        cb.tlutFormat = c.tlutHash != 0 ? 0x8001 : 0;
        cb.ditherPattern = 3;
        const std::vector<uint8_t> bytes =
            readTexture(dst->texture.get(), dst->textureWidth, dst->textureHeight, RGBA8);
        // Takes only the copy's own texels and leaves out the rest of each texture row.
        RGBAImage image{dst->width, dst->height, {}};
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < dst->height; y++) {
            for (uint32_t x = 0; x < dst->width; x++) {
                const uint8_t* got = &bytes[(size_t(y) * dst->textureWidth + x) * 4];
                image.rgba.insert(image.rgba.end(), got, got + 4);
                const auto expected =
                    reference::toUnorm8(reference::fbReinterpret(cb, tlut.data(), x, y, readTexel, &context));
                for (int i = 0; i < 4; i++) {
                    // One step of difference per channel is allowed for rounding. The counter
                    // moves only on a mismatch, so the first four are printed and the rest just
                    // counted.
                    if (std::abs(int(got[i]) - int(expected[i])) > 1 && wrong++ < 4) {
                        ADD_FAILURE() << x << "," << y << " channel " << i << ": " << int(got[i]) << " not "
                                      << int(expected[i]);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(image.at(0, 0), c.first);
        EXPECT_EQ(image.at(1, 0), c.second);
        // Only the palette case has a golden picture.
        if (c.tlutHash != 0) EXPECT_EQ(compareGolden(image, "tile_copy_through_palette", 1, 0.0), "");
    }
    for (const std::string& m : validationMessages()) ADD_FAILURE() << m;
}

// A source that never got a texture is skipped, and so is a pass that would read and write one copy.
TEST_F(TileReinterpretTest, MissingOrSelfSourcesRecordNothing) {
    makeSourceCopy();
    TileReinterpretation missing;
    missing.srcId = 99;
    // A real, unused id, so that the unknown source is the one reason for the pass to be skipped.
    missing.dstId = manager->findTileCopyId(8, 4);
    missing.srcSiz = missing.dstSiz = 2;
    missing.dstFmt = 3;
    TileReinterpretation self = missing;
    // Reading and writing one texture in a pass is not possible, so this operation has to be
    // dropped.
    self.srcId = self.dstId = sourceId;
    run({EmulatedFramebufferManager::makeTileReinterpretation(missing),
         EmulatedFramebufferManager::makeTileReinterpretation(self)});
    // The lookup of an unknown source leaves a record for id 99, marked to be skipped.
    EXPECT_TRUE(manager->findTileCopy(99)->skip);
    const TileCopy* untouched = manager->findTileCopy(missing.dstId);
    // Either outcome will do: no record for the destination, or a record without a texture.
    EXPECT_TRUE(untouched == nullptr || !untouched->texture);
    for (const std::string& m : validationMessages()) ADD_FAILURE() << m;
}

// Through the frame recorder: a pair's operations copy a tile of the image an earlier pair filled and read it as
// colour indices through the palette the texture map holds under the operation's hash.
TEST_F(TileReinterpretTest, RecorderFindsThePaletteInTheTextureMap) {
    // Keeps the second pair's image apart from the first, so its fill does not overwrite the
    // source.
    constexpr uint32_t kOther = 0x110000;
    WorkloadConfiguration config;
    config.resolutionScale = {1.0f, 1.0f};
    FrameTargets frameTargets(device.get(), false, nullptr);
    FramebufferRenderer renderer(worker.get(), library.get());
    TextureMap map;
    auto* texture = new Texture;
    texture->tmem = makePaletteTexture();
    ASSERT_NE(texture->tmem, nullptr);
    // Filed under the hash the operation carries, which is all that links the two.
    map.add(kPaletteHash, 0, texture);
    FrameRecorder::Services services;
    services.worker = worker.get();
    services.shaderLibrary = library.get();
    services.targets = &frameTargets;
    services.framebufferManager = manager.get();
    services.renderer = &renderer;
    services.operationsPool = pool.get();
    services.textureMap = &map;
    FrameRecorder recorder(services);

    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kAddress, 2, kWidth, kHeight);
    // Fills the image with the value that pixel (4, 2) has in the other tests, so the same two
    // indices come out.
    b.fill(0, 0, kWidth, kHeight, 0x4201);
    FramebufferPair& reader = b.pair(kOther, 2, kWidth, kHeight);
    b.fill(0, 0, kWidth, kHeight, 0x0001);
    // At scale 1 the copies keep these sizes; the second is twice as wide, as each 16-bit texel
    // gives two 8-bit ones.
    const uint64_t copyId = manager->findTileCopyId(8, 4), readId = manager->findTileCopyId(16, 4);
    // Has to stand before the reinterpretation in the list, which reads the copy made here.
    reader.framebufferOperations.push_back(manager->makeTileCopyTMEM(copyId, {kAddress, 2, 0, 0, 0, 8, 4, 8, 3}));
    TileReinterpretation r;
    r.srcId = copyId;
    r.dstId = readId;
    r.srcSiz = 2;
    r.dstSiz = 1;
    r.dstFmt = 2;
    r.tlutHash = kPaletteHash;
    r.tlutFormat = 0x8000;
    reader.framebufferOperations.push_back(EmulatedFramebufferManager::makeTileReinterpretation(r));
    SubFrameRequest request;
    request.workloads = {&workload};
    request.configuration = &config;
    recorder.renderSubFrame(request);

    const TileCopy* read = manager->findTileCopy(readId);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->width, 16u);
    const std::vector<uint8_t> bytes = readTexture(read->texture.get(), read->textureWidth, read->textureHeight, RGBA8);
    // Every texel of the fill is 0x4201: indices 0x42 and 0x01 alternate, entries (66, 66, 189, 255) and
    // (0, 33, 255, 255).
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // Index 0x42 = 66 gives red 8, green 2 * 4 = 8 and blue 31 - 8 = 23. pixelAt has red
            // in the lowest byte, so (66, 66, 189, 255) reads 0xFFBD4242, the reverse of the order
            // image.at uses above.
            const uint32_t expected = x % 2 == 0 ? 0xFFBD4242u : 0xFFFF2100u;
            ASSERT_EQ(pixelAt(bytes, read->textureWidth, x, y), expected) << x << "," << y;
        }
    }
    for (const std::string& m : validationMessages()) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace prismo_test::tile_reinterpret
