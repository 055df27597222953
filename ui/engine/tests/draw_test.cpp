// Drawing through the render contract on the CPU rasteriser: goldens plus pixels computed by hand.
// Goldens: ui/engine/tests/goldens; regenerate with
//   QRML_UPDATE_GOLDENS=1 build/tests/rml_engine_tests --gtest_filter='DrawTest.*'
// and look at them before committing. A channel may differ by 2; text goldens allow 20 such pixels.
#include "support/engine_fixture.h"

namespace qrml::test {
namespace {

class DrawTest : public EngineTest {
protected:
    DrawTest() : EngineTest(200, 120) {}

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
    expect_pixel(img, 61, 11, {0, 0, 0}, "outside the rounded corner");
    expect_pixel(img, 62, 25, {0, 0, 255}, "left border");
    expect_pixel(img, 80, 25, {0, 255, 0}, "inside the border");
    expect_pixel(img, 130, 35, {128, 128, 128}, "white at opacity 0.5 over black");
    expect_pixel(img, 130, 20, {192, 64, 64}, "red child at the parent's opacity over the half-grey parent");
    expect_pixel(img, 20, 55, {0, 255, 255}, "in-flow box");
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
    expect_pixel(img, 5, 110, {0, 0, 0}, "below the body");
    // The same word in bold carries more ink than in regular.
    auto ink = [&](int y0) {
        long sum = 0;
        for (int y = y0; y < y0 + 26; ++y) {
            for (int x = 0; x < 200; ++x) sum += img.at(x, y).r - 0x20;
        }
        return sum;
    };
    EXPECT_GT(ink(52), ink(0) * 11 / 10);
    EXPECT_GT(ink(0), 0);
    expect_golden(img, "faces", 20);
}

TEST_F(DrawTest, ImageByNameAndClippedScrollContainer) {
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
    doc->get_element_by_id("sc")->set_scroll_top(30);
    const Image& img = draw();
    EXPECT_EQ(raster.load_requests.front(), "?thumb");
    expect_pixel(img, 11, 11, {255, 0, 0}, "image corner texel");
    expect_pixel(img, 48, 48, {255, 255, 255}, "opposite image corner texel");
    expect_pixel(img, 70, 15, {0, 0, 255}, "second row scrolled to the top edge");
    expect_pixel(img, 70, 25, {255, 0, 0}, "third row");
    expect_pixel(img, 70, 72, {0, 0, 0}, "row below the clip");
    expect_pixel(img, 70, 5, {0, 0, 0}, "row above the clip");
    expect_pixel(img, 155, 20, {128, 128, 128}, "scrollbar track");
    expect_pixel(img, 155, 30, {255, 255, 255}, "scrollbar thumb at half the track");
    expect_golden(img, "image_scroll");
}

// A range shows its value: the fill reaches from the left edge to the value and the handle's left edge sits
// there, both styled by the sheet, and both follow a changed value or bounds.
TEST_F(DrawTest, RangeDrawsItsFillAndHandle) {
    Document* doc = load("<input id='r' type='range' min='0' max='200' value='50'/>",
                         "#r { display: block; margin-left: 20px; margin-top: 10px; width: 160px; height: 20px;"
                         "     background-color: #0000ff; }"
                         "#r sliderfill { background-color: #ff0000; }"
                         "#r sliderbar { width: 10px; height: 20px; background-color: #00ff00; }");
    ASSERT_NE(doc, nullptr);
    const Image& img = draw();
    // 50 of 0..200 over 160 px: the fill covers x 20..59, the handle x 60..69.
    expect_pixel(img, 21, 20, {255, 0, 0}, "fill at the left edge");
    expect_pixel(img, 58, 20, {255, 0, 0}, "fill just before the value");
    expect_pixel(img, 61, 20, {0, 255, 0}, "handle at the value");
    expect_pixel(img, 68, 20, {0, 255, 0}, "handle's right part");
    expect_pixel(img, 71, 20, {0, 0, 255}, "track after the handle");
    expect_pixel(img, 178, 20, {0, 0, 255}, "track at the right edge");

    // The parts take no pointer: a press on the handle reaches the range (45 of 160 px is 56.25).
    Element* r = doc->get_element_by_id("r");
    context->process_mouse_move(65, 20, 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_EQ(*r->attribute("value"), "56");

    r->set_attribute("value", "150");
    const Image& later = draw();
    expect_pixel(later, 138, 20, {255, 0, 0}, "fill grown to 150");
    expect_pixel(later, 141, 20, {0, 255, 0}, "handle moved to 150");
    r->set_attribute("max", "100");
    const Image& clamped = draw();
    expect_pixel(clamped, 178, 20, {255, 0, 0}, "a value past the maximum fills the whole track");
}

// A sheet may inset the span the handle travels by half a handle: at 0 and at the maximum the handle stays on the
// range, and the pointer sets the value from the handle's centre along that span.
TEST_F(DrawTest, RangeHandleTravelsAnInsetTrack) {
    Document* doc = load("<input id='r' type='range' min='0' max='100' value='0'/>",
                         "#r { display: block; margin-left: 20px; margin-top: 10px; width: 160px; height: 20px;"
                         "     background-color: #0000ff; }"
                         "#r slidertrack { left: 5px; right: 5px; }"
                         "#r sliderbar { width: 10px; height: 20px; margin-left: -5px; background-color: #00ff00; }");
    ASSERT_NE(doc, nullptr);
    const Image& img = draw();
    expect_pixel(img, 19, 20, {0, 0, 0}, "nothing left of the range");
    expect_pixel(img, 20, 20, {0, 255, 0}, "handle at 0 starts at the range's left edge");
    expect_pixel(img, 30, 20, {0, 0, 255}, "track after the handle");
    Element* r = doc->get_element_by_id("r");
    r->set_attribute("value", "100");
    const Image& full = draw();
    expect_pixel(full, 179, 20, {0, 255, 0}, "handle at 100 ends at the range's right edge");
    expect_pixel(full, 180, 20, {0, 0, 0}, "nothing right of the range");
    expect_pixel(full, 169, 20, {0, 0, 255}, "track before the handle");

    // The travel is x 25..175: a press at 100 is half way, one on the left end is 0 and one on the right end 100.
    for (auto [x, want] : {std::pair{100, "50"}, std::pair{21, "0"}, std::pair{178, "100"}}) {
        context->process_mouse_move(x, 20, 0);
        context->process_mouse_button_down(0, 0);
        context->process_mouse_button_up(0, 0);
        EXPECT_EQ(*r->attribute("value"), want) << "press at " << x;
    }
}

}  // namespace
}  // namespace qrml::test
