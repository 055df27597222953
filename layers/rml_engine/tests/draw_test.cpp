// Drawing through the render contract on the CPU rasteriser: goldens plus pixels computed by hand.
// Goldens: layers/rml_engine/tests/goldens; regenerate with
//   QRML_UPDATE_GOLDENS=1 build/tests/rml_engine_tests --gtest_filter='DrawTest.*'
// and look at them before committing. A channel may differ by 2; text goldens allow 20 such pixels.
#include "support/engine_fixture.h"

namespace qrml::test {
namespace {

// Gives each test a 200x120 target. The tests probe single pixels with values worked out by hand,
// then compare the whole frame with a golden.
class DrawTest : public EngineTest {
protected:
    DrawTest() : EngineTest(200, 120) {}

    // Updates before rendering so the frame reflects the latest styles and scroll offsets. The
    // clear to opaque black is why uncovered pixels are expected as (0, 0, 0) and why translucent
    // boxes blend towards black.
    const Image& draw() {
        context->update();
        raster.clear({0, 0, 0, 255});
        context->render();
        return raster.target();
    }
    void expect_golden(const Image& image, const char* name, int max_bad = 0) {
        std::string failure = compare_golden(image, fixture_dir() + "/goldens/" + name + ".png", 2, max_bad);
        EXPECT_TRUE(failure.empty()) << failure;
    }
    // One step of tolerance per channel absorbs rounding, such as 127.5 becoming 127 or 128. Alpha
    // is not compared.
    static void expect_pixel(const Image& image, int x, int y, Colour want, const char* what) {
        Colour got = image.at(x, y);
        EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1)
            << what << " at " << x << "," << y << ": got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
};

TEST_F(DrawTest, BoxesRadiiOpacityAndPaintOrder) {
    Document* doc =
        load("<div id='e'/><div id='d'/><div id='a'/><div id='b'/><div id='c'><div id='c1'/></div>",
             "#a { position: absolute; left: 10px; top: 10px; width: 40px; height: 30px; background-color: #ff0000; }"
             "#b { position: absolute; left: 60px; top: 10px; width: 40px; height: 30px; background-color: #00ff00;"
             "     border: 4px #0000ff; border-radius: 10px; }"
             "#c { position: absolute; left: 120px; top: 10px; width: 40px; height: 30px; background-color: #ffffff;"
             "     opacity: 0.5; }"
             "#c1 { position: absolute; left: 5px; top: 5px; width: 10px; height: 10px; background-color: #ff0000; }"
             "#e { position: relative; top: 60px; left: 10px; width: 40px; height: 20px; background-color: #ffff00; }"
             "#d { margin-top: 30px; width: 40px; height: 20px; background-color: #00ffff; }"
             "#f { }");
    ASSERT_NE(doc, nullptr);
    const Image& img = draw();
    expect_pixel(img, 30, 25, {255, 0, 0}, "plain box");
    // The pixel's centre lies 8.5 px from the arc's centre on both axes, about 12 px away and so
    // beyond the 10 px radius.
    expect_pixel(img, 61, 11, {0, 0, 0}, "outside the rounded corner");
    expect_pixel(img, 62, 25, {0, 0, 255}, "left border");
    expect_pixel(img, 80, 25, {0, 255, 0}, "inside the border");
    expect_pixel(img, 130, 35, {128, 128, 128}, "white at opacity 0.5 over black");
    // Opacity applies to each box by itself, not to the group. The parent leaves 128 grey, then
    // red at 0.5 gives 127.5 + 64 = 192 for red and 64 for the others; blending the group as one
    // would give (128, 0, 0).
    expect_pixel(img, 130, 20, {192, 64, 64}, "red child at the parent's opacity over the half-grey parent");
    // #e keeps its place in the flow at y 0 to 20, so after the 30 px margin #d covers y 50 to 70.
    expect_pixel(img, 20, 55, {0, 255, 255}, "in-flow box");
    // #e is shifted to y 60 to 80 and overlaps #d from 60 to 70. It wins there although it comes
    // first in the markup.
    expect_pixel(img, 20, 65, {255, 255, 0}, "positioned box painted after the in-flow box it overlaps");
    expect_golden(img, "boxes");
}

TEST_F(DrawTest, FourLatoFaces) {
    Document* doc = load(
        "<div id='r'>Quorvan Wave</div><div id='i'>Quorvan Wave</div><div id='b'>Quorvan Wave</div>"
        "<div id='bi'>Quorvan Wave</div>",
        "body { font-family: Lato; font-size: 20px; line-height: 26px; color: #ffffff; background-color: #203040; }"
        "#i { font-style: italic; } #b { font-weight: bold; } #bi { font-style: italic; font-weight: 700; }");
    ASSERT_NE(doc, nullptr);
    const Image& img = draw();
    expect_pixel(img, 190, 5, {0x20, 0x30, 0x40}, "background right of the text");
    // Four lines of 26 px end the body at y 104, and its background does not spread over the rest
    // of the target.
    expect_pixel(img, 5, 110, {0, 0, 0}, "below the body");
    // The same word in bold carries more ink than in regular.
    auto ink = [&](int y0) {
        // Sums how far red rises above the background's 0x20 over one 26 px line, so bare
        // background adds nothing.
        long sum = 0;
        for (int y = y0; y < y0 + 26; ++y) {
            for (int x = 0; x < 200; ++x) sum += img.at(x, y).r - 0x20;
        }
        return sum;
    };
    // The lines start at y 0, 26, 52 and 78, so 52 is the bold one. It must exceed the regular
    // line by more than a tenth.
    EXPECT_GT(ink(52), ink(0) * 11 / 10);
    // Catches a regular line that drew nothing, which would let the comparison above pass.
    EXPECT_GT(ink(0), 0);
    expect_golden(img, "faces", 20);
}

TEST_F(DrawTest, ImageByNameAndClippedScrollContainer) {
    // RGBA texels row by row: red and green on top, blue and white below.
    Image checker{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}};
    raster.provide("?thumb", checker);
    Document* doc = load(
        "<img id='im' src='?thumb'/><div id='sc'><div class='r a'/><div class='r b'/><div class='r a'/>"
        "<div class='r b'/><div class='r a'/><div class='r b'/></div>",
        "#im { position: absolute; left: 10px; top: 10px; width: 40px; height: 40px; }"
        "#sc { position: absolute; left: 60px; top: 10px; width: 100px; height: 60px; overflow-y: auto;"
        "      background-color: #202020; }"
        ".r { height: 20px; } .a { background-color: #ff0000; } .b { background-color: #0000ff; }"
        "scrollbarvertical { width: 10px; background-color: #808080; } sliderbar { background-color: #ffffff; }");
    ASSERT_NE(doc, nullptr);
    context->update();
    // Six 20 px rows make 120 px of content in a 60 px view, so 30 is half of the 60 px scroll
    // range. draw() updates again and picks up the offset.
    doc->get_element_by_id("sc")->set_scroll_top(30);
    const Image& img = draw();
    EXPECT_EQ(raster.load_requests.front(), "?thumb");
    expect_pixel(img, 11, 11, {255, 0, 0}, "image corner texel");
    expect_pixel(img, 48, 48, {255, 255, 255}, "opposite image corner texel");
    // Five pixels into the view plus 30 is content y 35, in the blue row from 20 to 40.
    expect_pixel(img, 70, 15, {0, 0, 255}, "second row scrolled to the top edge");
    expect_pixel(img, 70, 25, {255, 0, 0}, "third row");
    expect_pixel(img, 70, 72, {0, 0, 0}, "row below the clip");
    // Unclipped, the blue second row would reach from y 0 to 20 and show here.
    expect_pixel(img, 70, 5, {0, 0, 0}, "row above the clip");
    expect_pixel(img, 155, 20, {128, 128, 128}, "scrollbar track");
    // Half the content is visible, so the thumb is 30 px of the 60 px track; at half scroll it
    // covers y 25 to 55.
    expect_pixel(img, 155, 30, {255, 255, 255}, "scrollbar thumb at half the track");
    expect_golden(img, "image_scroll");
}

}  // namespace
}  // namespace qrml::test
