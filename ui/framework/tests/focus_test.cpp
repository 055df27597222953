// Tab order and the geometric navigation across scroll containers on small fixture documents.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/engine/context.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/engine/system.h"
#include "ui/framework/ui_focus.h"

namespace {

using VanticRml::find_autofocus_element;
using VanticRml::FindNextTabElement;

// Focus and navigation need only styles and layout, so the system gets no render interface and
// nothing is drawn.
class FocusTest : public ::testing::Test {
protected:
    // `system` is declared before `context` because the context is constructed from it.
    FocusTest() : system(nullptr), context(system, "main", {600, 600}) {}

    // The classes are building blocks: `f` is a focusable row in the flow, `a` a focusable box of
    // 100 by 40 placed by inline coordinates, and `scroll` a container of 200 by 300. `rcss`
    // follows them, so it wins at equal specificity. `doc` then points to the newest document,
    // which by_id() searches.
    qrml::Document* load(const std::string& body, const std::string& rcss = "", const std::string& attrs = "") {
        std::string rml =
            "<rml><head><style>body { display: block; width: 600px; height: 600px; } "
            ".f { tab-index: auto; display: block; height: 20px; } "
            ".a { position: absolute; width: 100px; height: 40px; tab-index: auto; } "
            ".scroll { position: absolute; overflow-y: auto; width: 200px; height: 300px; } " +
            rcss + "</style></head><body " + attrs + ">" + body + "</body></rml>";
        doc = context.load_document_from_memory(rml, "focus.rml");
        EXPECT_NE(doc, nullptr);
        doc->show();
        context.update();
        return doc;
    }
    qrml::Element* by_id(const char* id) { return doc->get_element_by_id(id); }
    // Turns a result into text, so that tables can compare "no element" and "the document itself"
    // in the same way as element ids.
    std::string id_of(qrml::Element* e) { return e ? (e == doc ? "document" : e->id()) : "null"; }

    // Focuses `from`, sends an arrow key's key-down to it and runs the navigation.
    std::string navigate(const char* from, int key, bool* moved = nullptr) {
        qrml::Element* e = by_id(from);
        context.set_focus(e, false);
        // The event is built by hand and passed straight to the function under test. It is never
        // dispatched, so the engine's own navigation cannot move the focus and hide a refusal.
        qrml::Event event(e, "keydown", {{"key_identifier", key}});
        bool result = qvc::ui::navigate_across_scroll_containers(event);
        if (moved) *moved = result;
        // The return value and the event must agree: propagation stops exactly when the navigation
        // took the key, otherwise the engine would handle the same key a second time or not at
        // all.
        EXPECT_EQ(!event.is_propagating(), result);
        return result ? id_of(context.focus_element()) : "declined";
    }

    qrml::System system;
    qrml::Context context;
    qrml::Document* doc = nullptr;
};

// `h` carries the focusable class but sits under a parent that is not displayed. `n` overrides its
// class with an inline `none`, while its child `m` stays focusable. The tab order is therefore a,
// m, b.
const char* kTabTree = R"(<div id="a" class="f"/>
<div id="wrap" style="display: none"><div id="h" class="f"/></div>
<div id="n" class="f" style="tab-index: none"><div id="m" class="f"/></div>
<div id="b" class="f"/>)";

TEST_F(FocusTest, TabOrderTable) {
    load(kTabTree);
    struct Case {
        const char* from;
        bool forward;
        const char* next;
    };
    // The start element need not be in the tab order itself. From `n` or the hidden `h` the search
    // goes on from their place in the tree, and both reach `m`.
    const Case cases[] = {
        {"a", true, "m"},                     // an element without tab-index only hides itself
        {"m", true, "b"},  {"b", true, "a"},  // wraps to the first
        {"a", false, "b"},                    // and backward to the last
        {"b", false, "m"}, {"n", true, "m"}, {"h", true, "m"},
    };
    for (const Case& c : cases) EXPECT_EQ(id_of(FindNextTabElement(by_id(c.from), c.forward)), c.next) << c.from;
}

TEST_F(FocusTest, FocusableDocumentComesBeforeTheWrap) {
    // The extra rule makes the body focusable, so Tab from the last element stops at the document
    // instead of going straight round to `a`.
    load(kTabTree, "body { tab-index: auto; }");
    EXPECT_EQ(id_of(FindNextTabElement(by_id("b"), true)), "document");
}

TEST_F(FocusTest, AutofocusSearch) {
    load(kTabTree);
    EXPECT_EQ(id_of(find_autofocus_element(doc)), "a") << "no autofocus: the first focusable element";
    by_id("b")->set_attribute("autofocus", "");
    EXPECT_EQ(id_of(find_autofocus_element(doc)), "b");
    // `x` has no tab-index and `y` is not displayed, so neither qualifies and the search ends with
    // null.
    load(R"(<div id="x"/><div id="y" style="display: none" class="f"/>)");
    EXPECT_EQ(find_autofocus_element(doc), nullptr);
    EXPECT_EQ(find_autofocus_element(nullptr), nullptr);
}

// Two scroll containers side by side and focusable boxes outside them.
const char* kNavTree = R"(
<div id="s1" class="scroll" style="left: 0px; top: 0px">
  <div id="s1a" class="a" style="left: 0px; top: 0px; nav-down: auto; nav-right: auto; nav-left: vertical"/>
  <div id="s1b" class="a" style="left: 0px; top: 100px; nav-down: auto; nav-up: none"/>
</div>
<div id="s2" class="scroll" style="left: 300px; top: 0px">
  <div id="s2a" class="a" style="left: 0px; top: 0px"/>
  <div id="s2twin" class="a" style="left: 0px; top: 0px"/>
</div>
<div id="out" class="a" style="left: 0px; top: 400px; nav-down: vertical; nav-up: auto"/>
<div id="out2" class="a" style="left: 0px; top: 500px"/>)";

TEST_F(FocusTest, NavigationTable) {
    // In page coordinates s1a covers y 0 to 40, s1b 100 to 140, out 400 to 440 and out2 500 to
    // 540, all from x 0. The second container starts at x 300 and holds two boxes at the same
    // place, which tests the tie.
    load(kNavTree);
    struct Case {
        const char* from;
        int key;
        const char* result;
    };
    // The layout gives the keys their directions: 93 goes down, 91 up, 92 right and 90 left. Up
    // from `out` reaches s1b and not s1a because its lower edge at 140 is nearer to 400 than 40
    // is.
    const Case cases[] = {
        {"s1a", 93, "s1b"},       // inside the same container first
        {"s1a", 92, "s2a"},       // into another container; the earlier of two equal boxes
        {"s1b", 93, "out"},       // nothing below inside: the outside candidate
        {"out", 91, "s1b"},       // from outside into a container
        {"out", 93, "declined"},  // outside to outside: left to the engine's own navigation
        {"s1a", 90, "declined"},  // "vertical" declines a horizontal key
        {"s1b", 91, "declined"},  // "none"
        {"s1b", 92, "declined"},  // no nav-right
        {"s2a", 93, "declined"},  // no nav-down on s2a
        {"s1a", 89, "declined"},  // not an arrow
    };
    for (const Case& c : cases) EXPECT_EQ(navigate(c.from, c.key), c.result) << c.from << " " << c.key;
}

// Navigation properties from the style sheet count as inline ones do, as the engine's own navigation reads them.
TEST_F(FocusTest, StyleSheetNavigationPropertiesCount) {
    // Page positions are 50 for `above`, 100 for `first` and 200 for `second`. Up from `second`
    // has to find `first` within the container, not the box outside.
    load(R"(<div id="above" class="a" style="left: 0px; top: 50px"/>
      <div id="sc" class="scroll" style="left: 0px; top: 100px; width: 100px; height: 200px">
        <div id="first" class="a nav" style="left: 0px; top: 0px"/>
        <div id="second" class="a nav" style="left: 0px; top: 100px"/></div>)",
         ".nav { nav-up: auto; }");
    EXPECT_EQ(navigate("second", 91), "first");
    EXPECT_EQ(navigate("second", 93), "declined") << "the sheet gives no nav-down";
}

TEST_F(FocusTest, OverlappingCandidateIsSkippedButItsDescendantsCount) {
    // `big` covers y 0 to 300 and so overlaps the start box, which spans 0 to 40; it does not
    // count as lying below. Its child starts at y 200, clearly below, and must still be found
    // although its parent was skipped.
    load(R"(<div id="sc" class="scroll" style="left: 0px; top: 0px; width: 100px; height: 40px">
        <div id="e" class="a" style="left: 0px; top: 0px; nav-down: auto"/></div>
      <div id="big" class="a" style="left: 0px; top: 0px; width: 300px; height: 300px">
        <div id="child" class="a" style="left: 0px; top: 200px"/></div>)");
    EXPECT_EQ(navigate("e", 93), "child");
}

TEST_F(FocusTest, ATabStripTakesFocusOnItsActiveTab) {
    load(R"(<div id="sc" class="scroll" style="left: 0px; top: 0px; width: 300px; height: 40px">
        <div id="e" class="a" style="left: 0px; top: 0px; nav-down: auto"/></div>
      <tabset id="set" style="position: absolute; top: 100px; left: 0px; display: block">
        <tab id="t0" style="tab-index: auto; display: inline-block; width: 50px">A</tab>
        <tab id="t1" style="tab-index: auto; display: inline-block; width: 50px">B</tab>
        <panel/><panel/></tabset>)");
    auto* set = dynamic_cast<qrml::ElementTabSet*>(by_id("set"));
    ASSERT_NE(set, nullptr);
    // Tab 0 stands first in the strip, so landing on t1 shows that the active tab decides and not
    // the position.
    set->set_active_tab(1);
    context.update();
    EXPECT_EQ(navigate("e", 93), "t1");
}

TEST(FocusScore, BoxOfIsTheBorderBoxAtItsPosition) {
    qrml::System system(nullptr);
    qrml::Context context(system, "main", {300, 300});
    auto* doc = context.load_document_from_memory(
        R"(<rml><body style="display: block"><div id="x" style="position: absolute; left: 10px; top: 20px;
           width: 30px; height: 40px; border-top-width: 5px"/></body></rml>)",
        "box.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    context.update();
    // Width and height are content sizes and the position is the corner of the border box. The top
    // border of 5 therefore leaves the top at 20 and moves the bottom to 20 + 5 + 40 = 65, while
    // the right edge is 10 + 30 = 40.
    qvc::ui::Box b = qvc::ui::box_of(doc->get_element_by_id("x"));
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(b.right, 40);
    EXPECT_EQ(b.bottom, 65);
}

}  // namespace
