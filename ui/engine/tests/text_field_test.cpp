// Text fields: the caret and the selection that keys and the pointer make, where they are drawn, and a picture
// of a focused field with a selection. Golden in ui/engine/tests/goldens; regenerate with
//   QRML_UPDATE_GOLDENS=1 build/tests/rml_engine_tests --gtest_filter='TextFieldTest.*'
// and look at it before committing. A channel may differ by 2; 20 such pixels are allowed for text.
#include "support/engine_fixture.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/engine/input.h"

namespace qrml::test {
namespace {

class TextFieldTest : public EngineTest {
protected:
    TextFieldTest() : EngineTest(200, 60) {}
    ~TextFieldTest() override { context.reset(); }

    ElementInput* field(const char* type, const char* value) {
        Document* doc = load(std::string("<input id='f' type='") + type + "' value='" + value + "'/>",
                             "body { font-family: Lato; font-size: 16px; color: #ffffff; background-color: #203040; }"
                             "input { display: block; width: 180px; height: 24px; margin: 8px; padding: 2px 6px;"
                             "        background-color: #102030; }");
        if (!doc) return nullptr;
        auto* f = static_cast<ElementInput*>(doc->get_element_by_id("f"));
        f->focus();
        context->update();
        return f;
    }
    // Pen advance of a run as the engine shapes it, in pixels.
    float advance(std::string_view text) {
        int face = system.fonts().match("Lato", false, 0);
        return static_cast<float>(system.fonts().shape(text, face, 16, 0).width) / 64.0f;
    }
};

TEST_F(TextFieldTest, KeysMoveTheCaretAndSelect) {
    ElementInput* f = field("text", "h\xc3\xa9llo");  // é is two bytes: offsets 0 1 3 4 5 6
    ASSERT_NE(f, nullptr);
    struct Step {
        const char* what;
        int key;  // 0: type `text`
        int modifiers;
        const char* text;
        const char* value;  // the value after the step
        size_t begin, end;  // the selection after it
        size_t caret;
    };
    const Step steps[] = {
        {"focus puts the caret at the end", KI_END, 0, "", "h\xc3\xa9llo", 6, 6, 6},
        {"shift+left selects one code point", KI_LEFT, KM_SHIFT, "", "h\xc3\xa9llo", 5, 6, 5},
        {"again, over the two-byte letter's neighbour", KI_LEFT, KM_SHIFT, "", "h\xc3\xa9llo", 4, 6, 4},
        {"a third time", KI_LEFT, KM_SHIFT, "", "h\xc3\xa9llo", 3, 6, 3},
        {"and over the two-byte letter", KI_LEFT, KM_SHIFT, "", "h\xc3\xa9llo", 1, 6, 1},
        {"shift+right gives one back", KI_RIGHT, KM_SHIFT, "", "h\xc3\xa9llo", 3, 6, 3},
        {"left ends the selection at its start", KI_LEFT, 0, "", "h\xc3\xa9llo", 3, 3, 3},
        {"shift+home selects to the start", KI_HOME, KM_SHIFT, "", "h\xc3\xa9llo", 0, 3, 0},
        {"typing replaces the selection", 0, 0, "J", "Jllo", 1, 1, 1},
        {"shift+end selects to the end", KI_END, KM_SHIFT, "", "Jllo", 1, 4, 4},
        {"right ends it at its end", KI_RIGHT, 0, "", "Jllo", 4, 4, 4},
        {"ctrl+a selects everything", KI_A, KM_CTRL, "", "Jllo", 0, 4, 4},
        {"a without ctrl types", 0, 0, "a", "a", 1, 1, 1},
        {"shift+left then backspace", KI_LEFT, KM_SHIFT, "", "a", 0, 1, 0},
        {"backspace takes the selection", KI_BACK, 0, "", "", 0, 0, 0},
        {"typing two spaces keeps both", 0, 0, "x  y", "x  y", 4, 4, 4},
        {"shift+home, shift+right", KI_HOME, KM_SHIFT, "", "x  y", 0, 4, 0},
        {"the caret end moves past the anchor", KI_END, KM_SHIFT, "", "x  y", 4, 4, 4},
        {"shift+left twice", KI_LEFT, KM_SHIFT, "", "x  y", 3, 4, 3},
        {"", KI_LEFT, KM_SHIFT, "", "x  y", 2, 4, 2},
        {"delete takes the selection", KI_DELETE, 0, "", "x ", 2, 2, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key) {
            context->process_key_down(s.key, s.modifiers);
        } else {
            context->process_text_input(s.text);
        }
        EXPECT_EQ(f->value(), s.value);
        EXPECT_EQ(f->selection_begin(), s.begin);
        EXPECT_EQ(f->selection_end(), s.end);
        EXPECT_EQ(f->caret(), s.caret);
    }
    EXPECT_EQ(context->focus_element(), f);  // no key of the field navigated away
}

// The caret sits on the pen position of the text before it, a whole pixel wide and a line high; a selection box
// spans from the caret position at its start to the one at its end; the pointer finds the offset it points at.
TEST_F(TextFieldTest, CaretAndSelectionSitOnTheGlyphEdges) {
    for (const char* type : {"text", "password"}) {
        SCOPED_TRACE(type);
        const std::string value = "Wave Pak";
        ElementInput* f = field(type, value.c_str());
        ASSERT_NE(f, nullptr);
        const float left = f->border().left + f->padding().left;
        const std::string shown = std::string(type) == "text" ? value : std::string();
        std::vector<float> xs;
        for (size_t k = 0; k <= value.size(); ++k) {
            f->set_caret(k);
            Rect c = f->caret_box();
            EXPECT_EQ(c.w, 1.0f);
            EXPECT_GT(c.h, 14.0f);
            EXPECT_LT(c.h, 24.0f);
            xs.push_back(c.x);
            if (k > 0) {
                EXPECT_GT(xs[k], xs[k - 1]) << k;
            }
        }
        EXPECT_EQ(xs.front(), left);
        std::string bullets;
        for (size_t k = 0; k < value.size(); ++k) bullets += "\u2022";
        EXPECT_NEAR(xs.back(), left + advance(shown.empty() ? bullets : value), 0.51f);
        Vec2 origin = f->absolute_offset();
        for (size_t a = 0; a <= value.size(); ++a) {
            for (size_t b = a + 1; b <= value.size(); ++b) {
                f->set_selection(b, a);
                std::vector<Rect> boxes = f->selection_boxes();
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].x, xs[a]);
                EXPECT_EQ(boxes[0].x + boxes[0].w, xs[b]);
            }
            f->set_caret(a);
            Rect c = f->caret_box();
            EXPECT_TRUE(f->selection_boxes().empty());
            EXPECT_EQ(f->offset_at({origin.x + c.x + 0.4f, origin.y + c.y + c.h / 2}), a);
        }
    }
}

TEST_F(TextFieldTest, PressAndDragSelectWithThePointer) {
    ElementInput* f = field("text", "Quorvan Blocks");
    ASSERT_NE(f, nullptr);
    Vec2 origin = f->absolute_offset();
    auto x_of = [&](size_t k) {
        f->set_caret(k);
        return static_cast<int>(origin.x + f->caret_box().x);
    };
    const int x2 = x_of(2), x9 = x_of(9), x14 = x_of(14);
    const int y = static_cast<int>(origin.y + f->caret_box().y + 8);
    context->process_mouse_move(x9, y, 0);
    context->process_mouse_button_down(0, 0);
    EXPECT_EQ(f->selection_begin(), 9u);
    EXPECT_EQ(f->selection_end(), 9u);
    context->process_mouse_move(x2, y, 0);
    EXPECT_EQ(f->selection_begin(), 2u);
    EXPECT_EQ(f->selection_end(), 9u);
    EXPECT_EQ(f->caret(), 2u);
    context->process_mouse_button_up(0, 0);
    context->process_mouse_move(x9 + 200, y, 0);  // no button held: nothing changes
    EXPECT_EQ(f->caret(), 2u);
    context->process_mouse_move(x14 - 1, y, 0);
    context->process_mouse_button_down(0, KM_SHIFT);  // extends from where the drag began
    EXPECT_EQ(f->selection_begin(), 9u);
    EXPECT_EQ(f->selection_end(), 14u);
    context->process_mouse_button_up(0, 0);
}

TEST_F(TextFieldTest, FocusedFieldDrawsCaretAndSelection) {
    ElementInput* f = field("text", "Quorvan Blocks");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 6; ++i) context->process_key_down(KI_LEFT, KM_SHIFT);  // "Blocks"
    context->update();
    raster.clear({0, 0, 0, 255});
    context->render();
    const Image& img = raster.target();
    Vec2 origin = f->absolute_offset();
    const Rect sel = f->selection_boxes().at(0);
    // Below the baseline of "Blocks", which has no descender, the selection shows: white at 40% over the field.
    const int probe_x = static_cast<int>(origin.x + sel.x + sel.w / 2);
    const int probe_y = static_cast<int>(origin.y + sel.y + sel.h - 1);
    Colour inside = img.at(probe_x, probe_y);
    EXPECT_NEAR(inside.r, 0x10 + (255 - 0x10) * 0.4, 3);
    EXPECT_NEAR(inside.b, 0x30 + (255 - 0x30) * 0.4, 3);
    const Rect caret = f->caret_box();
    EXPECT_EQ(caret.x, sel.x);  // the caret is the selection's moving end
    std::string failure = compare_golden(img, fixture_dir() + "/goldens/text_field_selection.png", 2, 20);
    EXPECT_TRUE(failure.empty()) << failure;
    // Without focus neither is drawn.
    f->blur();
    context->update();
    raster.clear({0, 0, 0, 255});
    context->render();
    Colour plain = raster.target().at(probe_x, probe_y);
    EXPECT_EQ(plain.r, 0x10);
    EXPECT_EQ(plain.b, 0x30);
}

}  // namespace
}  // namespace qrml::test
