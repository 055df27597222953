// The border canvas on the present thread, on lavapipe with the validation layer: a 480 x 240 canvas beside the
// 4:3 picture in a 16:9 swap chain, uploaded once; then post-processing (a colour inversion) over the picture
// alone and over picture and borders composed as one image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "queue_fixture.h"
#include "renderer/borders/widescreen_borders.h"
#include "renderer/postprocess/post_process.h"
#include "test_shader.h"

namespace prismo_test {
namespace {

constexpr uint32_t BorderFbAddress = 0x100000;
constexpr uint32_t Black = 0x000000FF, Red = 0xFF0000FF, White = 0xFFFFFFFF, Blue = 0x0000FFFF, Green = 0x00FF00FF;

uint32_t inverted(uint32_t rgba) { return (~rgba & 0xFFFFFF00u) | 0xFF; }

// Left border red above white, right border blue, the game's 320 columns transparent.
std::vector<uint8_t> canvasPixels() {
    std::vector<uint8_t> pixels(480 * 240 * 4, 0);
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 480; ++x) {
            const uint32_t colour = x < 80 ? (y < 120 ? Red : White) : x >= 400 ? Blue : 0;
            for (int c = 0; c < 4; ++c) pixels[(y * 480 + x) * 4 + c] = uint8_t(colour >> (24 - 8 * c));
        }
    }
    return pixels;
}

uint16_t greenPicture(uint32_t, uint32_t) { return 0x07C1; }

class BorderPresentTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        shared->filtering = PictureFiltering::Nearest;
        borders = &canvas();
    }
    void TearDown() override {
        stopQueues();
        post.reset();
        canvasObject.reset();
        QueueTest::TearDown();
    }
    void present() {
        PresentRecord record;
        record.vi = visibleVI(BorderFbAddress);
        record.framebufferBytes = ramPicture(320, 240, greenPicture);
        record.presentId = ++id;
        showAndWait(record);
    }
    // Points across the window: both borders (top and bottom of the left one), the picture, and a few pixels off
    // the seams. The canvas, drawn like the picture, ends in the same black half texel at the bottom, and the
    // composed image in one black pixel at its right and bottom edges.
    void expectColours(uint32_t left, uint32_t leftLow, uint32_t picture, uint32_t right) {
        const RGBAImage image = shown();
        const struct {
            uint32_t x, y, rgba;
        } pixels[] = {
            {0, 0, left},        {230, 500, left},    {0, 1070, leftLow}, {120, 700, leftLow}, {245, 540, picture},
            {960, 540, picture}, {1672, 20, picture}, {1690, 540, right}, {1915, 1070, right},
        };
        for (const auto& p : pixels) EXPECT_EQ(image.at(p.x, p.y), p.rgba) << p.x << "," << p.y;
    }
    // A preset file of one pass that inverts the colours at the output size.
    std::string invertPreset() {
        const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "border_invert";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "invert.slang")
            << postprocess_test::testShader("", "vec4(1.0 - texture(Source, vTexCoord).rgb, 1.0)");
        std::ofstream(folder / "invert.slangp")
            << "shaders = 1\nshader0 = invert.slang\nfilter_linear0 = false\nscale_type0 = viewport\n";
        return "file:" + (folder / "invert.slangp").string();
    }

    WidescreenBorders& canvas() { return *canvasObject; }

    // Released before the device, like the application does.
    std::unique_ptr<WidescreenBorders> canvasObject = std::make_unique<WidescreenBorders>();
    std::unique_ptr<PostProcess> post;
    uint64_t id = 0;
};

TEST_F(BorderPresentTest, CanvasBesideThePictureUploadedOnceAndTurnedOff) {
    startQueues(1920, 1080);
    const std::vector<uint8_t> pixels = canvasPixels();
    ASSERT_TRUE(canvas().setCanvas(pixels.data(), pixels.size(), 480, 240, 320));
    canvas().setEnabled(true);
    present();
    EXPECT_TRUE(canvas().hasCanvasTexture());
    EXPECT_TRUE(canvas().hasUploadBuffer()) << "the staging buffer lives until a present has nothing to upload";
    EXPECT_FALSE(canvas().hasWaitingCanvas());
    EXPECT_EQ(compareGolden(shown(), "borders_beside_picture_1920x1080", 0, 0), "");
    // The canvas is 4.5 times its size and starts 120 pixels left of the window: column 79 ends at x 240.
    expectColours(Red, White, Green, Blue);

    present();
    EXPECT_TRUE(canvas().hasCanvasTexture());
    EXPECT_FALSE(canvas().hasUploadBuffer());
    expectColours(Red, White, Green, Blue);

    canvas().setEnabled(false);
    present();
    expectColours(Black, Black, Green, Black);
    canvas().setEnabled(true);
    ASSERT_TRUE(canvas().setCanvas(nullptr, 0, 0, 0, 0));
    present();
    EXPECT_FALSE(canvas().hasCanvasTexture());
    expectColours(Black, Black, Green, Black);
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(BorderPresentTest, PostProcessingCoversTheBordersOnlyWhenAskedTo) {
    post = std::make_unique<PostProcess>(renderInterface.get(), device.get());
    postProcess = post.get();
    std::string error;
    ASSERT_TRUE(post->setPreset(invertPreset(), error)) << error;
    startQueues(1920, 1080);
    const std::vector<uint8_t> pixels = canvasPixels();
    ASSERT_TRUE(canvas().setCanvas(pixels.data(), pixels.size(), 480, 240, 320));
    canvas().setEnabled(true);

    // The picture alone: the borders stay as they are behind it.
    present();
    expectColours(Red, White, inverted(Green), Blue);

    canvas().setShaderScope(WidescreenBorders::ShaderScope::PictureAndBorders);
    present();
    EXPECT_EQ(compareGolden(shown(), "borders_composed_inverted_1920x1080", 0, 0), "");
    expectColours(inverted(Red), inverted(White), inverted(Green), inverted(Blue));
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(BorderPresentTest, FourByThreeWindowShowsNoBorders) {
    startQueues(1440, 1080);
    const std::vector<uint8_t> pixels = canvasPixels();
    ASSERT_TRUE(canvas().setCanvas(pixels.data(), pixels.size(), 480, 240, 320));
    canvas().setEnabled(true);
    canvas().setShaderScope(WidescreenBorders::ShaderScope::PictureAndBorders);
    present();
    const RGBAImage image = shown();
    EXPECT_EQ(image.at(2, 540), Green);
    EXPECT_EQ(image.at(1430, 540), Green);
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
