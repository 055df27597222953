// The test cartridge's frames interpreted by the state hub with the renderer's own hub wiring, on lavapipe with the
// validation layer: with render to RAM on, the full sync leaves the frame's fill colours in RDRAM over its fill
// rectangles, draws its triangles, and its quad shows the cartridge's texels, read from the texture the real
// texture cache holds under the hash the interpreter gave it. With the switch off RDRAM keeps the game's bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "cartridge_frame.h"
#include "library_fixture.h"
#include "renderer/display_lists/interpreter.h"
#include "renderer/display_lists/state.h"
#include "renderer/host/hub_rendering.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/raster_shader_uber.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/texture_cache/texture_cache.h"
#include "renderer/texture_cache/texture_map.h"
#include "vulkan_backend.h"

namespace {

using namespace PRISMO;
using namespace cartridge_frame;

class CartridgeFrameToRAM : public prismo_test::ShaderLibraryTest {
protected:
    void SetUp() override {
        ShaderLibraryTest::SetUp();
        // lavapipe compiles the ubershader at its first draw, which can take longer than the default wait.
        static_cast<VulkanDevice*>(device.get())->fenceTimeoutNanoseconds = 120ull * 1000 * 1000 * 1000;
        library = makeLibrary();
        framebufferWorker =
            std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        textureDirect = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        textureCopy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        raster = std::make_unique<RasterShaderCache>(1, 2);
        ASSERT_TRUE(raster->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), RenderMultisampling()));
        textures = std::make_unique<TextureCache>(textureDirect.get(), textureCopy.get(), 1, library.get());
        std::fill(reinterpret_cast<uint16_t*>(ram.bytes.data() + kFramebuffers),
                  reinterpret_cast<uint16_t*>(ram.bytes.data() + kFramebuffers + 2 * kFramebufferBytes), kUntouched);
    }
    void TearDown() override {
        interpreter.reset();
        state.reset();
        hub.reset();
        textures.reset();
        if (raster != nullptr) {
            raster->waitForAll();
            raster->destroyAll();
        }
        raster.reset();
        textureCopy.reset();
        textureDirect.reset();
        framebufferWorker.reset();
        library.reset();
        ShaderLibraryTest::TearDown();
    }
    void start(const EmulatorConfiguration& configuration) {
        HubRendering::Setup setup;
        setup.device = device.get();
        setup.worker = framebufferWorker.get();
        setup.shaderLibrary = library.get();
        setup.rasterShaderCache = raster.get();
        setup.textureCache = textures.get();
        setup.rdram = RdramView(ram.bytes.data(), ram.bytes.size());
        hub = std::make_unique<HubRendering>(setup);
        state = std::make_unique<State>(setup.rdram, &mi, [] {});
        interpreter = std::make_unique<Interpreter>();
        interpreter->setup(state.get());
        state->setup(&seam);
        hub->attach(*state, configuration);
        fillTable(&table, uint32_t(GBIFamily::F3DEX2));
        interpreter->forceGBI(&table);
    }
    void run(uint32_t address) {
        state->rsp->reset();
        if (table.reset) table.reset(state.get());
        interpreter->processDisplayLists(address);
    }
    uint16_t pixel(uint32_t slot, uint32_t x, uint32_t y) const {
        return ram.half(kFramebuffers + slot * kFramebufferBytes + 2 * (y * DL_SCREEN_WIDTH + x));
    }
    // The hash the frame's textured call samples, and the texture the cache holds under it.
    uint64_t quadHash(const Workload& workload) const {
        for (const DrawCallTile& tile : workload.drawData.callTiles)
            if (tile.valid && !tile.usesTileCopy && tile.tmemHashOrID != 0) return tile.tmemHashOrID;
        return 0;
    }
    Texture* cached(uint64_t hash) {
        textures->waitForGPUUploads();
        std::lock_guard lock(textures->drawingMapMutex());
        uint32_t index = 0;
        Float2 scale;
        Float3 size;
        bool replaced = false, mipmaps = false, shifted = false;
        if (!textures->drawingMap().use(hash, 1000, index, scale, size, replaced, mipmaps, shifted)) return nullptr;
        return textures->drawingMap().get(index);
    }

    Rdram ram;
    uint32_t mi = 0;
    KeepingSeam seam;
    GBI table;
    std::unique_ptr<RenderWorker> framebufferWorker, textureDirect, textureCopy;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> raster;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<HubRendering> hub;
    std::unique_ptr<State> state;
    std::unique_ptr<Interpreter> interpreter;
};

// Boxes around the frame's triangles and quad (frames 30 and 31: dx -2 and -1), where the fill colour is drawn over.
bool coveredByGeometry(uint32_t x, uint32_t y) {
    return (x >= 50 && x <= 130 && y >= 4 && y <= 146) || (x >= 174 && x <= 250 && y >= 30 && y <= 110);
}

TEST_F(CartridgeFrameToRAM, FillColoursTrianglesAndTexelsReachRDRAM) {
    start(EmulatorConfiguration{});
    // A frame that draws nothing first: its full sync must leave the hub ready for the next.
    ram.word(kEmptyList, 0xE9000000);
    ram.word(kEmptyList + 8, 0xDF000000);
    run(kEmptyList);
    writeFrame(ram, 30, 0);
    run(kLists);
    writeFrame(ram, 31, 1);
    run(kLists + 0x1000);
    ASSERT_EQ(seam.done.size(), 3u);

    for (uint32_t frame : {30u, 31u}) {
        SCOPED_TRACE(frame);
        const uint32_t slot = frame & 1;
        const uint16_t background = rgba5551(frame >> 2, 4, 12);
        const uint32_t barX = frame * 3 % (DL_SCREEN_WIDTH - 40);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < DL_SCREEN_HEIGHT; y++) {
            for (uint32_t x = 0; x < DL_SCREEN_WIDTH; x++) {
                if (coveredByGeometry(x, y)) continue;
                const bool bar = x >= barX && x < barX + 40 && y >= 200 && y < 220;
                const uint16_t expected = bar ? rgba5551(0, 31, 0) : background;
                if (pixel(slot, x, y) != expected && wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << pixel(slot, x, y) << " not "
                                  << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        // Inside each shaded triangle (red-green-blue above, yellow-cyan-magenta below) the fill is drawn over.
        const int dx = int(frame % 64u) - 32;
        EXPECT_NE(pixel(slot, uint32_t(160 - 70 + dx), 120 - 75), background);
        EXPECT_NE(pixel(slot, 160 - 70, uint32_t(120 + 5 + dx)), background);
        // The quad spans 64 pixels for 16 texels (texture scale 1/2): texel (i, j) lies around pixel
        // (180 + 4i, quad bottom - 4j); two pixels into the block the nearest texel is (i, j) whatever the filter.
        const uint32_t bottom = uint32_t(120 - 20 - dx);
        for (uint32_t i : {1u, 5u, 10u, 13u}) {
            for (uint32_t j : {1u, 5u, 10u, 13u}) {
                const uint16_t got = pixel(slot, 180 + 4 * i + 1, bottom - 4 * j - 2);
                const uint16_t want = texel(i, j);
                for (uint32_t shift : {11u, 6u, 1u}) {
                    const int channel = (got >> shift) & 31, wanted = (want >> shift) & 31;
                    EXPECT_LE(std::abs(channel - wanted), 1) << "texel " << i << ", " << j << " shift " << shift;
                }
            }
        }
    }
    // No byte past the two framebuffers was written.
    for (uint32_t a = kFramebuffers + 2 * kFramebufferBytes; a < kFramebuffers + 3 * kFramebufferBytes; a += 2) {
        ASSERT_EQ(ram.half(a), 0) << std::hex << a;
    }

    const uint64_t hash = quadHash(*seam.done[1]);
    ASSERT_NE(hash, 0u);
    EXPECT_EQ(quadHash(*seam.done[2]), hash);
    const Texture* texture = cached(hash);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, DL_TEXTURE_SIZE);
    EXPECT_EQ(texture->height, DL_TEXTURE_SIZE);
    EXPECT_TRUE(validationMessages().empty());
}

// A hand-made list: a 32 x 16 image filled with 0x4201, then eight of its rows loaded into TMEM as 16-bit texels
// and drawn into a second image by a texture rectangle whose tile reads them as 16-bit IA. The hub copies the
// first image's rows, reinterprets the copy and draws from it: 0x4201 read as IA is intensity 0x4250 and alpha
// 0x9003 (ten bits of each channel: 265, 265, 0 and 3), so every pixel comes out grey 8, 8, 8 in five bits, where
// the bytes read as RGBA would give blue 0.
TEST_F(CartridgeFrameToRAM, ACopyReadAsOtherTexelsIsDrawnIntoRDRAM) {
    start(EmulatorConfiguration{});
    const uint32_t drawn = kFramebuffers, target = kFramebuffers + kFramebufferBytes;
    const uint32_t words[][2] = {
        {0xFF100000 | 31, drawn},                          // colour image: 16-bit RGBA, 32 wide
        {0xED000000, (32u * 4) << 12 | 16 * 4},            // scissor
        {0xE3000A01, 3u << 20},                            // fill cycle
        {0xF7000000, 0x42014201},                          // fill colour
        {0xF6000000 | 31u << 14 | 15u << 2, 0},            // fill 32 x 16
        {0xE7000000, 0},                                   // pipe sync
        {0xFF100000 | 31, target},                         // the second image
        {0xFD100000 | 31, drawn},                          // texture image: the first, 16-bit RGBA
        {0xF5100000 | 8u << 9, 7u << 24},                  // load tile: 8 words a line at TMEM 0
        {0xF4000000, 7u << 24 | (31u * 4) << 12 | 7 * 4},  // load 32 x 8 texels
        {0xF5700000 | 8u << 9, 0},                         // tile 0: 16-bit IA over the same words
        {0xF2000000, (31u * 4) << 12 | 7 * 4},             // its size
        {0xE3000817, 6u << 9 | 0xF0},                      // one cycle, point sampled, filtered texels, no dither
        {0xFCFFFFFF, 0xFFFCF279},                          // texel 0 alone, colour and alpha
        {0xE4000000 | (32u * 4) << 12 | 8 * 4, 0},         // texture rectangle 32 x 8
        {0xE1000000, 0},                                   // s, t 0
        {0xF1000000, 1024u << 16 | 1024},                  // one texel per pixel
        {0xE9000000, 0},                                   // full sync
        {0xDF000000, 0},
    };
    for (uint32_t i = 0; i < std::size(words); i++) {
        ram.word(kLists + 8 * i, words[i][0]);
        ram.word(kLists + 8 * i + 4, words[i][1]);
    }
    run(kLists);
    ASSERT_EQ(seam.done.size(), 1u);
    const auto& operations = seam.done[0]->fbPairs[1].framebufferOperations;
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[1].type, FramebufferOperation::Type::Reinterpret);
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 32; x++) ASSERT_EQ(ram.half(drawn + 2 * (y * 32 + x)), 0x4201) << x << ", " << y;
    }
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            const uint16_t got = ram.half(target + 2 * (y * 32 + x));
            for (uint32_t shift : {11u, 6u, 1u}) {
                if (std::abs(int((got >> shift) & 31) - 8) > 1 && wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(CartridgeFrameToRAM, WithRenderToRAMOffRDRAMKeepsTheGamesBytes) {
    EmulatorConfiguration configuration;
    configuration.framebuffer.renderToRAM = false;
    start(configuration);
    writeFrame(ram, 30, 0);
    run(kLists);
    ASSERT_EQ(seam.done.size(), 1u);
    for (uint32_t y = 0; y < DL_SCREEN_HEIGHT; y += 7)
        for (uint32_t x = 0; x < DL_SCREEN_WIDTH; x += 5) ASSERT_EQ(pixel(0, x, y), kUntouched) << x << ", " << y;
    // The quad's texture is prepared either way, under the same hash.
    const uint64_t hash = quadHash(*seam.done[0]);
    ASSERT_NE(hash, 0u);
    EXPECT_NE(cached(hash), nullptr);
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
