// Specificity and order, inheritance, computed values and pseudo-classes from state and attributes.
#include <functional>

#include "support/engine_fixture.h"

namespace qrml::test {
namespace {

// Checks which value an element ends up with when several rules, its parents or its state have a
// say. The first two tests load kBody with kSheet, so a rule or element added for one expectation
// can change another. The later tests load small documents of their own, for hover by pointer
// position and for keywords and value parsers. Where a test changes state and then reads a
// computed value, it calls context->update() in between.
const char* kSheet = R"(
div { color: #ff0000; padding-top: 1px; }
.a { color: #00ff00; }
#x { color: #0000ff; }
div.a { padding-left: 1px; }
.a { padding-left: 2px; }
.b { padding-left: 3px; }
.c { padding-left: 4px; }
section > span { margin-top: 5px; }
section span { margin-bottom: 6px; }
[data-on] { margin-left: 7px; }
[data-mode=dark] { margin-left: 8px; }
.box { background-color: #111111; width: 10dp; height: 2em; padding-right: 0.5em; }
.box:hover { background-color: #222222; }
.box:focus { border-top-width: 1px; }
.box:focus-visible { border-top-width: 2px; }
.box:active { border-left-width: 3px; }
.box:checked { border-right-width: 4px; }
.box:disabled { border-bottom-width: 5px; }
.box:hover:active { opacity: 0.5; }
body { font-size: 20px; }
)";

// The ids name the cases. "deep" sits in a div inside the section, so it is a descendant but not a
// child of it, and "light" has data-mode with another value and no data-on, so neither attribute
// rule matches it.
const char* kBody = R"(
<div id="x" class="a">x</div>
<div id="y" class="a">y</div>
<p id="p" class="a">p</p>
<div id="bc" class="b c">bc</div>
<section id="s"><span id="direct">d</span><div id="mid"><span id="deep">e</span></div></section>
<div id="on" data-on="">o</div>
<div id="dark" data-on="" data-mode="dark">k</div>
<div id="light" data-mode="light">l</div>
<div id="local" class="a" style="color: #abcdef; padding-left: 9px">m</div>
<div id="box" class="box">b</div>
)";

// One expectation: the computed value of one property on the element with this id.
struct Row {
    const char* id;
    PropertyId property;
    Property expected;
};

class CascadeTest : public EngineTest {};

TEST_F(CascadeTest, SpecificityOrderInheritanceAndComputedValues) {
    // Set before loading, so that the 10dp width of .box comes out as 20px.
    context->set_dp_ratio(2.0f);
    Document* doc = load(kBody, kSheet);
    ASSERT_NE(doc, nullptr);
    // Alpha is 255 because a six-digit colour is opaque.
    auto colour = [](uint8_t r, uint8_t g, uint8_t b) { return Property::colour_value({r, g, b, 255}); };
    // By the weights of parse_compound, div.a has 257 against 256 for .a, so its 1px holds
    // although .a comes later. .b and .c tie at 256 and order decides. [data-on] and
    // [data-mode=dark] tie as well, so "dark" gets its 8px from the later rule.
    const Row rows[] = {
        {"x", PropertyId::Color, colour(0, 0, 255)},          // id beats class beats type
        {"y", PropertyId::Color, colour(0, 255, 0)},          // class beats type
        {"p", PropertyId::Color, colour(0, 255, 0)},          // class without a type
        {"p", PropertyId::PaddingTop, Property::px(0)},       // type rule for another tag does not apply
        {"y", PropertyId::PaddingLeft, Property::px(1)},      // div.a outranks a later .a
        {"bc", PropertyId::PaddingLeft, Property::px(4)},     // equal specificity: the later rule wins
        {"direct", PropertyId::MarginTop, Property::px(5)},   // child combinator
        {"deep", PropertyId::MarginTop, Property::px(0)},     // ... only for direct children
        {"deep", PropertyId::MarginBottom, Property::px(6)},  // descendant combinator
        {"on", PropertyId::MarginLeft, Property::px(7)},      // attribute presence
        {"dark", PropertyId::MarginLeft, Property::px(8)},    // attribute value, later and weightier
        {"light", PropertyId::MarginLeft, Property::px(0)},
        {"local", PropertyId::Color, colour(0xab, 0xcd, 0xef)},  // local values beat every rule
        {"local", PropertyId::PaddingLeft, Property::px(9)},
        {"box", PropertyId::Width, Property::px(20)},                              // 10dp at ratio 2
        {"box", PropertyId::Height, Property::px(40)},                             // 2em of the inherited 20px
        {"box", PropertyId::PaddingRight, Property::px(10)},                       // 0.5em
        {"box", PropertyId::FontSize, Property::px(20)},                           // inherited from body
        {"box", PropertyId::Color, colour(255, 0, 0)},                             // div rule
        {"s", PropertyId::BackgroundColor, Property::colour_value({0, 0, 0, 0})},  // initial value
    };
    for (const Row& r : rows) {
        Element* e = doc->get_element_by_id(r.id);
        // Ends the test here rather than letting the next line use a null element.
        ASSERT_NE(e, nullptr) << r.id;
        // The message names id and property, since all rows share this one line.
        EXPECT_EQ(e->computed(r.property), r.expected) << r.id << " " << property_info(r.property).name;
    }
    // Text nodes inherit the colour of their element; background is not inherited.
    Element* text = doc->get_element_by_id("x")->child(0);
    ASSERT_TRUE(text->is_text());
    EXPECT_EQ(text->computed(PropertyId::Color), colour(0, 0, 255));
    // No colour rule matches this span; the red comes from the div around it.
    EXPECT_EQ(doc->get_element_by_id("deep")->computed(PropertyId::Color), colour(255, 0, 0));
}

// Each case puts the same box into one state, checks one property and then undoes the state, so a
// case must not depend on the one before it.
TEST_F(CascadeTest, PseudoClassesFollowStateAndAttributes) {
    Document* doc = load(kBody, kSheet);
    ASSERT_NE(doc, nullptr);
    Element* box = doc->get_element_by_id("box");
    // set brings the box into the state; property is the one value that the state is expected to
    // change, or to leave alone.
    struct Case {
        const char* what;
        std::function<void(Element&)> set;
        PropertyId property;
        Property expected;
    };
    // .box:focus and .box:focus-visible both weigh 512, so with both states set the later 2px
    // wins. Opacity needs hover and active together; with hover alone it stays at its initial 1.
    const Case cases[] = {
        {"plain", [](Element&) {}, PropertyId::BackgroundColor, Property::colour_value({0x11, 0x11, 0x11, 255})},
        {"hover", [](Element& e) { e.set_pseudo_class(kHover, true); }, PropertyId::BackgroundColor,
         Property::colour_value({0x22, 0x22, 0x22, 255})},
        {"focus", [](Element& e) { e.set_pseudo_class(kFocus, true); }, PropertyId::BorderTopWidth, Property::px(1)},
        {"focus-visible wins by order",
         [](Element& e) { e.set_pseudo_class(kFocus, true), e.set_pseudo_class(kFocusVisible, true); },
         PropertyId::BorderTopWidth, Property::px(2)},
        {"active", [](Element& e) { e.set_pseudo_class(kActive, true); }, PropertyId::BorderLeftWidth, Property::px(3)},
        {"checked attribute", [](Element& e) { e.set_boolean_attribute("checked", true); },
         PropertyId::BorderRightWidth, Property::px(4)},
        {"checked state", [](Element& e) { e.set_pseudo_class(kChecked, true); }, PropertyId::BorderRightWidth,
         Property::px(4)},
        {"disabled attribute", [](Element& e) { e.set_boolean_attribute("disabled", true); },
         PropertyId::BorderBottomWidth, Property::px(5)},
        {"hover alone is not hover+active", [](Element& e) { e.set_pseudo_class(kHover, true); }, PropertyId::Opacity,
         Property::number(1)},
        {"hover and active", [](Element& e) { e.set_pseudo_class(kHover, true), e.set_pseudo_class(kActive, true); },
         PropertyId::Opacity, Property::number(0.5f)},
    };
    for (const Case& c : cases) {
        // Read in the plain state, as the reference for the check after the state is undone.
        Property before = box->computed(c.property);
        c.set(*box);
        // Styles are brought up to date here, after the state change and before the value is read.
        context->update();
        EXPECT_EQ(box->computed(c.property), c.expected) << c.what;
        // Back to the plain state; the earlier value must return with it.
        for (PseudoClass p : {kHover, kFocus, kFocusVisible, kActive, kChecked}) box->set_pseudo_class(p, false);
        // Checked and disabled can also come from attributes, so clearing the pseudo-classes alone
        // would leave the attribute cases in force. kDisabled is missing from the loop above
        // because it is only ever set through its attribute here.
        box->set_boolean_attribute("checked", false);
        box->set_boolean_attribute("disabled", false);
        context->update();
        // Shows that leaving a state takes its values away again, not only that entering it
        // applies them.
        EXPECT_EQ(box->computed(c.property), before) << c.what;
    }
}

// Moves the pointer over three overlapping boxes and checks who holds the hover state after each
// move.
TEST_F(CascadeTest, HoverFollowsTheTopmostElementUnderThePointer) {
    Document* doc = load("<div id='outer'><div id='inner'/></div><div id='over'/>",
                         "#outer { width: 100px; height: 100px; } #inner { width: 50px; height: 50px; }"
                         "#over { position: absolute; left: 40px; top: 40px; width: 20px; height: 20px; }"
                         "div:hover { background-color: #ff0000; }");
    // outer covers 0 to 100 on both axes, inner 0 to 50, and over 40 to 60. inner is a child of
    // outer, while over is its sibling.
    Element* outer = doc->get_element_by_id("outer");
    Element* inner = doc->get_element_by_id("inner");
    Element* over = doc->get_element_by_id("over");
    // (10, 10) lies in inner and outer only.
    context->set_mouse_position({10, 10});
    EXPECT_EQ(context->hover_element(), inner);
    // Hover is set on the hit element and on its parent as well.
    EXPECT_TRUE(inner->has_pseudo_class(kHover) && outer->has_pseudo_class(kHover));
    // The pseudo-class is there right after the move, but the colour it brings is read only after
    // an update.
    context->update();
    EXPECT_EQ(outer->computed(PropertyId::BackgroundColor), Property::colour_value({255, 0, 0, 255}));
    // (45, 45) lies inside all three boxes. over wins, and since it is not inside the other two,
    // both of them lose hover.
    context->set_mouse_position({45, 45});
    EXPECT_EQ(context->hover_element(), over) << "the positioned box is painted, and so hit, on top";
    EXPECT_FALSE(inner->has_pseudo_class(kHover) || outer->has_pseudo_class(kHover));
    // The absolute box adds no height to the body, which therefore ends at 100, above this point.
    context->set_mouse_position({150, 150});
    EXPECT_EQ(context->hover_element(), nullptr) << "below the body, whose height is its content's";
    EXPECT_FALSE(over->has_pseudo_class(kHover));
}

// Covers keyword values, the report for an unknown property, and the replacement of a value
// parser.
TEST_F(CascadeTest, KeywordsByIndexAndNameAndUnknownProperties) {
    Document* doc = load("<div id='d' style='display: flex; font-weight: bold; bogus-prop: 1'>t</div>");
    Element* d = doc->get_element_by_id("d");
    EXPECT_TRUE(d->computed(PropertyId::Display).is_keyword(PropertyId::Display, "flex"));
    EXPECT_EQ(d->computed(PropertyId::Display).keyword_index(), 5);
    // keyword_index gives 700 for bold, so the number is the value tied to the keyword and need
    // not be its place in a list.
    EXPECT_EQ(d->computed(PropertyId::FontWeight).keyword_index(), 700);
    EXPECT_EQ(Property::keyword(PropertyId::FlexDirection, "column").keyword_index(), 2);
    // The unknown property is only logged; display and font-weight from the same style attribute
    // still apply.
    EXPECT_TRUE(log.contains("bogus-prop"));
    // Registered parsers can be replaced by name; every property using them follows.
    const ValueParser saved = *find_parser("color");
    // This stub ignores the text and yields one fixed colour, which makes its use easy to
    // recognise.
    register_parser("color", [](std::string_view, const PropertyInfo&, Property& out) {
        out = Property::colour_value({1, 2, 3, 4});
        return true;
    });
    // Accepted although "anything" is no colour, because the stub now handles the property.
    EXPECT_TRUE(d->set_property("background-color", "anything"));
    context->update();
    EXPECT_EQ(d->computed(PropertyId::BackgroundColor), Property::colour_value({1, 2, 3, 4}));
    // Parsers are registered by a free function and not on the context, so the saved one has to go
    // back or later tests in this process would run with the stub.
    register_parser("color", saved);
}

}  // namespace
}  // namespace qrml::test
