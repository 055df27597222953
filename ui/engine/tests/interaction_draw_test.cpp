// Pictures of interaction: focus styles reached by keys, controls (password bullets, checked box) and a
// data-for list. Goldens in ui/engine/tests/goldens; regenerate with
//   QRML_UPDATE_GOLDENS=1 build/tests/rml_engine_tests --gtest_filter='InteractionDrawTest.*'
// and look at them before committing. A channel may differ by 2; 20 such pixels are allowed for text.
#include "support/engine_fixture.h"
#include "ui/engine/data_model.h"
#include "ui/engine/input.h"

namespace qrml::test {
namespace {

// Drives a small document through focus, a key, a click, the pointer or a data model, renders it
// into a 200x120 raster and judges the picture in two ways. Single pixels are checked against
// colours from the test's own sheet, so a failure names the state that is wrong; the golden
// comparison then covers the whole picture, text included. The tests share the fixture's context
// and raster: input and model setup come first, then one draw(), whose result the checks read.
class InteractionDrawTest : public EngineTest {
protected:
    InteractionDrawTest() : EngineTest(200, 120) {}
    // Runs before the base class's members are destroyed, so the context goes while the rest of
    // the fixture still exists.
    ~InteractionDrawTest() override { context.reset(); }

    // The update applies pending style and layout changes before rendering, and the clear to
    // opaque black keeps an earlier picture's pixels out of this one. The result is a reference to
    // the raster's target, not a copy for the caller to keep.
    const Image& draw() {
        context->update();
        raster.clear({0, 0, 0, 255});
        context->render();
        return raster.target();
    }
    // An empty string from compare_golden means a match; otherwise it is the message the failure
    // prints.
    void expect_golden(const Image& image, const char* name) {
        std::string failure = compare_golden(image, fixture_dir() + "/goldens/" + name + ".png", 2, 20);
        EXPECT_TRUE(failure.empty()) << failure;
    }
    // One step of slack per channel absorbs rounding. Alpha is not compared, so callers give only
    // red, green and blue.
    static void expect_pixel(const Image& image, int x, int y, Colour want, const char* what) {
        Colour got = image.at(x, y);
        EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1)
            << what << " at " << x << "," << y << ": got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
};

TEST_F(InteractionDrawTest, KeyFocusStylesBulletsAndCheckedBox) {
    Document* doc = load(
        "<button id='b1'/><button id='b2'/><button id='b3'/>"
        "<input id='pw' type='password' value='secret'/><input id='tx' type='text' value='Quorvan'/>"
        "<input id='cb' type='checkbox'/>",
        "body { font-family: Lato; font-size: 16px; color: #ffffff; background-color: #203040; }"
        "button { display: inline-block; width: 40px; height: 20px; margin: 4px; background-color: #404040;"
        "         tab-index: auto; }"
        "button:focus-visible { background-color: #ff8000; border: 2px #ffffff; }"
        "button:hover { background-color: #008000; }"
        "input { display: block; width: 120px; height: 22px; margin: 4px; background-color: #102030; }"
        "#cb { width: 14px; height: 14px; border: 2px #ffffff; background-color: #000000; }"
        "#cb:checked { background-color: #00c0ff; }");
    ASSERT_NE(doc, nullptr);
    // Only a starting point for Tab: b1 has lost focus again by the time of the picture and must
    // look plain.
    context->set_focus(doc->get_element_by_id("b1"), false);
    context->process_key_down(KI_TAB);  // to b2, with the visible flag
    doc->get_element_by_id("cb")->click();
    // The pointer over b3 hovers it; focus stays on b2.
    Vec2 b3 = doc->get_element_by_id("b3")->absolute_offset();
    context->process_mouse_move(static_cast<int>(b3.x + 5), static_cast<int>(b3.y + 5));
    const Image& img = draw();
    // Read after draw(), so the offsets belong to the layout in the picture, where the 2 px focus
    // border makes b2 44x24 instead of 40x20.
    Vec2 b1 = doc->get_element_by_id("b1")->absolute_offset();
    Vec2 b2 = doc->get_element_by_id("b2")->absolute_offset();
    expect_pixel(img, static_cast<int>(b1.x + 20), static_cast<int>(b1.y + 10), {0x40, 0x40, 0x40}, "plain button");
    expect_pixel(img, static_cast<int>(b2.x + 20), static_cast<int>(b2.y + 10), {0xff, 0x80, 0x00}, "key focus");
    expect_pixel(img, static_cast<int>(b2.x + 1), static_cast<int>(b2.y + 1), {0xff, 0xff, 0xff}, "focus border");
    expect_pixel(img, static_cast<int>(b3.x + 20), static_cast<int>(b3.y + 10), {0x00, 0x80, 0x00}, "hover");
    Vec2 cb = doc->get_element_by_id("cb")->absolute_offset();
    // The box is 2 + 14 + 2 = 18 px wide, so 9 px in is its centre, clear of the white border.
    expect_pixel(img, static_cast<int>(cb.x + 9), static_cast<int>(cb.y + 9), {0x00, 0xc0, 0xff}, "checked box");
    // One bullet for each of the six letters of "secret": the element's text holds the mask, not
    // the value.
    EXPECT_EQ(doc->get_element_by_id("pw")->inner_text(), "\u2022\u2022\u2022\u2022\u2022\u2022");
    expect_golden(img, "focus_controls");
}

TEST_F(InteractionDrawTest, DataForListWithBoundClassesAndText) {
    std::vector<std::string> names = {"Wave", "Cartridge", "Pak", "Blocks"};
    int selected = 2;
    // The model has to exist under the name "list", with its array type registered and both
    // variables bound, before load() builds the document that refers to it by data-model.
    DataModelConstructor c = context->create_data_model("list");
    c.register_string_array();
    c.bind("names", &names);
    c.bind("selected", &selected);
    Document* doc = load(
        "<div class='row' data-for='name, i : names' data-class-sel='i == selected'>{{ i + 1 }}. {{ name }}</div>",
        "body { font-family: Lato; font-size: 16px; line-height: 24px; color: #ffffff; background-color: #102030; }"
        ".row { display: block; height: 24px; padding-left: 6px; background-color: #304050; margin-bottom: 4px; }"
        ".row.sel { background-color: #c04000; }",
        "data-model='list'");
    ASSERT_NE(doc, nullptr);
    const Image& img = draw();
    // Rows start at y = 0, 28, 56, 84 (24 px high, 4 px apart); the third is selected.
    expect_pixel(img, 190, 10, {0x30, 0x40, 0x50}, "first row");
    // The third row starts at 56, so y = 66 is 10 px into it. The index i counts from 0: selected
    // = 2 picks "Pak", whose text shows number 3.
    expect_pixel(img, 190, 66, {0xc0, 0x40, 0x00}, "selected third row");
    // The row's margin-bottom leaves 24..28 uncovered, and the body's background shows there.
    expect_pixel(img, 190, 26, {0x10, 0x20, 0x30}, "gap between rows");
    expect_golden(img, "data_list");
}

}  // namespace
}  // namespace qrml::test
