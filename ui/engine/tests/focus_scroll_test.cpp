// Focus that keys move shows the focused box whole: every scrolling ancestor, nearest first, scrolls by the least
// amount (a box taller than the view gets its top at the view's top), and the offsets survive later layouts.
#include "support/engine_fixture.h"
#include "ui/engine/input.h"

namespace qrml::test {
namespace {

// The list is a flex item that shrinks to a fixed frame's height; a change inside it lays it out again, first
// measured at its content's full height. Rows are 20 px; in the list's content: a0..a5 at 0..120, the
// inner list (40 px tall, b0..b3 inside at 0..80) at 120..160, the tall row at 160..310, c0 at 310..330.
const char* kSheet =
    "#frame { display: flex; flex-direction: column; height: 100px; }"
    "#list { display: block; flex-grow: 1; flex-shrink: 1; overflow-y: auto; }"
    "#inner { display: block; height: 40px; overflow-y: auto; }"
    ".r { display: block; height: 20px; focus: auto; tab-index: auto; nav-up: auto; nav-down: auto; }"
    "#tall { height: 150px; }";

std::string rows(char prefix, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<div class='r' id='" + std::string(1, prefix) + std::to_string(i) + "'/>";
    return out;
}

class FocusScrollTest : public EngineTest {
protected:
    Document* load_list() {
        return load("<div id='frame'><div id='list'>" + rows('a', 6) + "<div id='inner'>" + rows('b', 4) +
                        "</div><div class='r' id='tall'/>" + rows('c', 1) + "<p id='note'/></div></div>",
                    kSheet);
    }
};

TEST_F(FocusScrollTest, KeysScrollTheNearestContainersByTheLeastAmount) {
    struct Case {
        const char* name;
        const char* from;
        float list_top, inner_top;  // offsets before the key
        int key;
        const char* to;
        float want_list, want_inner;
    };
    const Case cases[] = {
        {"below the view: its bottom meets the bottom edge", "a4", 0, 0, KI_DOWN, "a5", 20, 0},
        {"above the view: its top meets the top edge", "a2", 70, 0, KI_UP, "a1", 20, 0},
        {"already shown: nothing scrolls", "a3", 30, 0, KI_UP, "a2", 30, 0},
        {"taller than the view, from above: its top at the top", "b3", 40, 40, KI_DOWN, "tall", 160, 40},
        {"taller than the view, from below: its top at the top", "c0", 230, 0, KI_UP, "tall", 160, 0},
        {"into a nested list: the outer list scrolls", "a5", 20, 0, KI_DOWN, "b0", 40, 0},
        {"within a nested list: the inner list, then the outer", "b1", 40, 0, KI_DOWN, "b2", 60, 20},
        {"within a nested list already shown: nothing scrolls", "b0", 60, 0, KI_DOWN, "b1", 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context = std::make_unique<Context>(system, "main", Vec2i{200, 200});
        Document* doc = load_list();
        ASSERT_NE(doc, nullptr);
        Element* list = doc->get_element_by_id("list");
        Element* inner = doc->get_element_by_id("inner");
        ASSERT_EQ(list->scroll_height(), 330);
        list->set_scroll_top(c.list_top);
        inner->set_scroll_top(c.inner_top);
        // A click focuses without scrolling; only focus that keys bring is scrolled to.
        ASSERT_TRUE(context->set_focus(doc->get_element_by_id(c.from), false));
        ASSERT_EQ(list->scroll_top(), c.list_top);
        context->process_key_down(c.key);
        ASSERT_EQ(context->focus_element(), doc->get_element_by_id(c.to));
        EXPECT_EQ(list->scroll_top(), c.want_list);
        EXPECT_EQ(inner->scroll_top(), c.want_inner);
        // A change inside the list (a description that follows the focus) lays it out again at the same offset.
        doc->get_element_by_id("note")->set_inner_rml("Shown for " + std::string(c.to));
        context->update();
        EXPECT_EQ(list->scroll_top(), c.want_list);
        EXPECT_EQ(inner->scroll_top(), c.want_inner);
    }
}

TEST_F(FocusScrollTest, ShorterContentClampsTheOffsetOnceLaidOut) {
    Document* doc = load_list();
    ASSERT_NE(doc, nullptr);
    Element* list = doc->get_element_by_id("list");
    list->set_scroll_top(230);
    doc->get_element_by_id("tall")->set_property("height", "50px");
    context->update();
    EXPECT_EQ(list->scroll_height(), 230);
    EXPECT_EQ(list->scroll_top(), 130) << "the new scroll height less the 100 px view";
}

}  // namespace
}  // namespace qrml::test
