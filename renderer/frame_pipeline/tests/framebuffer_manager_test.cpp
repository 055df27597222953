// The framebuffer manager behind the interpreter's seam: record growth, overlap queries, the RDRAM check, and GPU
// uploads that turn CPU-rewritten pixels into change operations or discards, then draw a change into its target.
#include <gtest/gtest.h>

#include "frame_gpu_fixture.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"

namespace prismo_test {
namespace {

TEST(EmulatedFramebufferManager, RecordsGrowAndOverlapQueriesExcludeTouchingRanges) {
    EmulatedFramebufferManager manager;
    EXPECT_EQ(manager.nextWriteTimestamp(), 1u);
    Framebuffer& fb = manager.get(0x1000, 2, 320, 240);
    EXPECT_EQ(fb.addressEnd, 0x1000u + 320 * 2 * 240);
    manager.get(0x1000, 2, 320, 100);
    EXPECT_EQ(fb.height, 240u);
    EXPECT_FALSE(manager.find(0x1000)->widthChanged);
    manager.find(0x1000)->readHeight = 50;
    manager.get(0x1000, 2, 200, 100);
    EXPECT_EQ(fb.height, 100u);
    EXPECT_EQ(manager.find(0x1000)->readHeight, 0u);
    EXPECT_TRUE(manager.find(0x1000)->widthChanged);
    EXPECT_EQ(manager.findMostRecentContaining(fb.addressEnd, fb.addressEnd + 4), nullptr);
    EXPECT_EQ(manager.findMostRecentContaining(fb.addressEnd - 2, fb.addressEnd + 4), &fb);
    Framebuffer& other = manager.get(0x2000, 2, 16, 16);
    other.lastWriteTimestamp = manager.nextWriteTimestamp();
    fb.clearChanged();
    other.clearChanged();
    manager.changeRAM(other, 0x2000, 0x2004);
    EXPECT_TRUE(fb.anyChanged());
    EXPECT_FALSE(other.anyChanged());
    EXPECT_EQ(manager.findMostRecentContaining(0x1000, 0x3000), &other);
    manager.performDiscards({0x2000, 0x9999});
    EXPECT_EQ(manager.framebufferCount(), 1u);
}

TEST(EmulatedFramebufferManager, CheckWithoutHashUpdateReportsAgain) {
    std::vector<uint8_t> ram(0x4000, 0);
    const RdramView rdram(ram.data(), ram.size());
    EmulatedFramebufferManager manager;
    Framebuffer& fb = manager.get(0x100, 2, 8, 8);
    fb.sizeWritten = 128;
    std::vector<Framebuffer*> changed;
    manager.checkRAM(rdram, changed, true);
    manager.checkRAM(rdram, changed, true);
    EXPECT_TRUE(changed.empty());
    ram[0x100] = 1;
    manager.checkRAM(rdram, changed, false);
    manager.checkRAM(rdram, changed, false);
    EXPECT_EQ(changed.size(), 1u);
    // A record reaching past the window hashes only what lies inside it.
    Framebuffer& edge = manager.get(0x3F00, 2, 256, 4);
    edge.sizeWritten = 2048;
    manager.checkRAM(rdram, changed, true);
    EXPECT_EQ(changed.size(), 2u);
}

class FramebufferUploadTest : public RenderTargetTest {};

// 320 x 240 16-bit (153600 tracked bytes): 19199 rewritten pixels make an apply-change operation, one more reaches
// a quarter and discards the framebuffer. The operation then draws only the rewritten pixels into the target.
TEST_F(FramebufferUploadTest, RewrittenQuarterDiscardsAndSmallerChangesDraw) {
    constexpr uint32_t W = 320, H = 240, Address = 0x10000;
    std::vector<uint8_t> ram(1 << 18, 0);
    const RdramView rdram(ram.data(), ram.size());
    FramebufferChangePool pool;
    EmulatedFramebufferManager manager;
    manager.bindGPU({worker.get(), &pool, nullptr, library.get()});
    Framebuffer& fb = manager.get(Address, 2, W, H);
    fb.sizeWritten = W * H * 2;
    fb.lastWriteType = Framebuffer::Type::Color;
    std::vector<Framebuffer*> changed{&fb};
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    manager.uploadRAM(changed, rdram, false, operations, discards);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(fb.RAMBytes, W * H * 2u);
    fb.RAMBytes = 0;

    // Pixel i lives at the 16-bit console address Address + 2i, host half-word (Address + 2i) ^ 2.
    auto setPixel = [&](uint32_t i, uint16_t value) {
        const uint32_t a = (Address + 2 * i) ^ 2;
        ram[a] = uint8_t(value);
        ram[a + 1] = uint8_t(value >> 8);
    };
    for (uint32_t i = 0; i < 19199; i++) setPixel(i, 0xF801);  // opaque red
    pool.reset();
    manager.uploadRAM(changed, rdram, true, operations, discards);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_TRUE(discards.empty());
    EXPECT_EQ(fb.RAMBytes, 38398u);

    RenderTargetManager targets;
    RenderTarget* target = targets.get({Address, W, 2, FramebufferType::Color});
    target->resize(worker.get(), W, H);
    record([&](RenderWorker* w) {
        target->clearColorTarget(w);
        manager.writeChanges(w, pool, operations[0], targets, library.get());
    });
    const std::vector<uint8_t> pixels = readTexture(target->texture.get(), W, H, RGBA8);
    EXPECT_EQ(pixelAt(pixels, W, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(pixels, W, 19198 % W, 19198 / W), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(pixels, W, 19199 % W, 19199 / W), 0xFF000000u);

    setPixel(19199, 0xF801);
    manager.uploadRAM(changed, rdram, true, operations, discards);
    EXPECT_TRUE(operations.empty());
    ASSERT_EQ(discards, std::vector<uint32_t>{Address});
    manager.performDiscards(discards);
    EXPECT_EQ(manager.find(Address), nullptr);
    for (const std::string& m : validationMessages()) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace prismo_test
