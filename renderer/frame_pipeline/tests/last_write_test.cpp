// A framebuffer drawn last as a depth image: its picture is copied from the depth target into the colour target
// over the rectangle of that write, when it is shown and when a later pair draws it as a colour image. Hand-computed
// pixels, the shader library's CPU reference for the cleared depth, and a golden (looked at).
#include "renderer/frame_pipeline/last_write.h"

#include <gtest/gtest.h>

#include "cpu_reference.h"
#include "golden_image.h"
#include "recorder_fixture.h"
#include "workload_builder.h"

namespace prismo_test {
namespace {

using namespace PRISMO;

constexpr uint32_t kAddress = 0x100000;
constexpr uint16_t kWidth = 32, kHeight = 16;
constexpr uint32_t kBlue16 = 0x0021, kGreen16 = 0x07C1;
constexpr uint16_t kNear = 0x8000, kMiddle = 0x3E00;

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r << 24 | g << 16 | b << 8 | a; }

TEST(LastWriteRegion, WholeTargetPixelsClippedToTheTarget) {
    struct Case {
        WriteRect rect;
        TargetRegion expected;
    };
    const Case cases[] = {
        {WriteRect{}, {}},                              // null: nothing
        {WriteRect{1, 1, 7, 7}, {0, 0, 2, 2}},          // quarter pixels: left/top down, right/bottom up
        {WriteRect{32, 16, 160, 96}, {8, 4, 32, 20}},   // whole pixels as they are
        {WriteRect{-8, -4, 400, 400}, {0, 0, 64, 32}},  // past every side of a 64 x 32 target
        {WriteRect{300, 0, 400, 8}, {}},                // wholly right of it
    };
    for (const Case& c : cases) {
        const TargetRegion r = wholePixelRegion(c.rect, 64, 32);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

class LastWriteCopy : public DrawingRecorderTest {
protected:
    // The image filled blue as a colour image, then drawn as a depth image (a depth clear): near over (4, 2)-(20, 10),
    // a middle depth over (10, 6)-(16, 12). At scale 2 the depth write covers target pixels (8, 4)-(40, 24).
    void drawDepthOverColor() {
        Workload workload;
        WorkloadBuilder b(workload);
        b.pair(kAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        b.pair(kAddress, 2, kWidth, kHeight).nextDepthClear = 1;
        b.fill(4, 2, 20, 10, kNear);
        b.fill(10, 6, 16, 12, kMiddle);
        draw(workload);
    }
    RenderTarget* target(FramebufferType type) { return targets->targetManager.find({kAddress, kWidth, 2, type}); }
    RGBAImage readColor() { return readImage(target(FramebufferType::Color)); }
    // Target pixel (x, y) of the picture the depth write leaves, as colour: the depth words read as 5-5-5-1 colour,
    // blue outside the write. Five bits widen by repeating their top bits: 0x8000 is red 16 (132), alpha 0; 0x3E00
    // red 7 (57), green 24 (198), alpha 0.
    uint32_t expectedPixel(uint32_t x, uint32_t y) const {
        const bool written = x >= 8 && x < 40 && y >= 4 && y < 24;
        if (!written) return rgba(0, 0, 132, 255);
        if (x >= 20 && x < 32 && y >= 12) return rgba(57, 198, 0, 0);
        if (y < 20) return rgba(132, 0, 0, 0);
        const auto far = reference::toUnorm8(reference::rgba16ToFloat4(reference::floatToDepth16(1.0f)));
        return rgba(far[0], far[1], far[2], far[3]);
    }
};

TEST_F(LastWriteCopy, ShownPictureComesFromTheDepthTarget) {
    drawDepthOverColor();
    EmulatedFramebuffer& fb = *framebuffers->find(kAddress);
    ASSERT_EQ(fb.record.lastWriteType, Framebuffer::Type::Depth);
    EXPECT_EQ(fb.lastWriteRect, (WriteRect{32, 16, 160, 96}));
    RenderTarget* color = target(FramebufferType::Color);
    ASSERT_NE(color, nullptr);
    ASSERT_EQ(color->width, 64u);
    EXPECT_TRUE(copyLastWriteForShowing(worker.get(), fb, color, targets->targetManager, library.get()));
    // Showing leaves the last write as it is: the next picture is copied again.
    EXPECT_EQ(fb.record.lastWriteType, Framebuffer::Type::Depth);
    const RGBAImage image = readColor();
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            if (image.at(x, y) != expectedPixel(x, y) && wrong++ < 6) {
                ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << image.at(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(compareGolden(image, "depth_shown_as_color", 0, 0.0), "");

    // A colour target never written as anything else copies nothing.
    discardLastWrite(fb);
    EXPECT_FALSE(copyLastWriteForShowing(worker.get(), fb, color, targets->targetManager, library.get()));
    EXPECT_TRUE(validationMessages().empty());
}

// A later pair drawing the image as a colour image, without a change from the CPU, starts from the depth picture;
// the copy ends that last write, and its own fill becomes the last write.
TEST_F(LastWriteCopy, LaterColourPairDrawsOverTheDepthPicture) {
    drawDepthOverColor();
    Workload workload;
    WorkloadBuilder b(workload, 2);
    b.pair(kAddress, 2, kWidth, kHeight).colorImage.changed = false;
    b.fill(0, 0, 4, 4, kGreen16);
    draw(workload);
    const RGBAImage image = readColor();
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            const uint32_t expected = x < 8 && y < 8 ? rgba(0, 255, 0, 255) : expectedPixel(x, y);
            if (image.at(x, y) != expected && wrong++ < 6) {
                ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << image.at(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    const EmulatedFramebuffer& fb = *framebuffers->find(kAddress);
    EXPECT_EQ(fb.record.lastWriteType, Framebuffer::Type::Color);
    EXPECT_EQ(fb.lastWriteRect, (WriteRect{0, 0, 32, 32}));
}

}  // namespace
}  // namespace prismo_test
