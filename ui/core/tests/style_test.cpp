// Style setters: the properties each writes, in order, and the enumeration fallbacks.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "ui/core/ui_style.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

using qrml::Property;
using qrml::PropertyId;
using Writes = std::vector<std::pair<PropertyId, Property>>;

// Runs each setter case against a fresh recorder and compares the properties it writes with an
// expected list. RecordingStyle overrides set_property, through which the setters write, logs the
// call and forwards it to Style, so writes keeps order and repeats while properties() holds one
// value per id. The table supplies the setter calls as lambdas, with raw numbers cast to
// enumerations, which also reaches values outside the handled range. The last two tests check how
// repeated values replace each other and that an element passes its writes on to its node.
class RecordingStyle : public Style {
public:
    Writes writes;
    void set_property(PropertyId id, const Property& p) override {
        writes.emplace_back(id, p);
        Style::set_property(id, p);
    }
};

Property kw(PropertyId id, const char* name) { return Property::keyword(id, name); }
// A unit the setter doesn't map keeps its number but is marked Unknown: Unit(3) with 50 is still
// written.
Property unknown_unit(float v) { return {qrml::Unit::Unknown, v, {}, {}}; }
Property colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Property::colour_value({r, g, b, a}); }

struct SetterCase {
    const char* name;
    // Takes the base type, so the case reaches the recorder through the virtual set_property.
    std::function<void(Style&)> set;
    // In the order of the writes; empty means that the setter must write nothing.
    Writes expected;
};

// Values out of range are handled per setter: display 14 and 200 become block, overflow 9 visible,
// align-items 9 flex-start and tab index 7 none, while flex direction 4, position 2 and nav
// direction 4 write nothing. The fallback of one setter therefore says nothing about another's.
std::vector<SetterCase> setter_cases() {
    using P = PropertyId;
    // Shorthands expand to single properties: flex without a basis also writes auto for it, and
    // gap writes row before column. The font weight is cut to 16 bits, so 65936, which is 65536 +
    // 400, is written as 400.
    return {
        {"display 5", [](Style& s) { s.set_display(Display(5)); }, {{P::Display, kw(P::Display, "flex")}}},
        {"display 14", [](Style& s) { s.set_display(Display(14)); }, {{P::Display, kw(P::Display, "block")}}},
        {"display 200", [](Style& s) { s.set_display(Display(200)); }, {{P::Display, kw(P::Display, "block")}}},
        {"flex direction 1",
         [](Style& s) { s.set_flex_direction(FlexDirection(1)); },
         {{P::FlexDirection, kw(P::FlexDirection, "column")}}},
        {"flex direction 2",
         [](Style& s) { s.set_flex_direction(FlexDirection(2)); },
         {{P::FlexDirection, kw(P::FlexDirection, "row-reverse")}}},
        {"flex direction 4", [](Style& s) { s.set_flex_direction(FlexDirection(4)); }, {}},
        {"visibility 2", [](Style& s) { s.set_visibility(Visibility(2)); }, {}},
        {"position 0", [](Style& s) { s.set_position(Position(0)); }, {{P::Position, kw(P::Position, "absolute")}}},
        {"position 2", [](Style& s) { s.set_position(Position(2)); }, {}},
        {"font style 2", [](Style& s) { s.set_font_style(FontStyle(2)); }, {}},
        {"cursor 0", [](Style& s) { s.set_cursor(Cursor(0)); }, {{P::Cursor, Property::string("")}}},
        {"cursor 1", [](Style& s) { s.set_cursor(Cursor(1)); }, {{P::Cursor, Property::string("pointer")}}},
        {"cursor 2", [](Style& s) { s.set_cursor(Cursor(2)); }, {}},
        {"overflow 3",
         [](Style& s) { s.set_overflow(Overflow(3)); },
         {{P::OverflowX, kw(P::OverflowX, "scroll")}, {P::OverflowY, kw(P::OverflowY, "scroll")}}},
        {"overflow 9",
         [](Style& s) { s.set_overflow(Overflow(9)); },
         {{P::OverflowX, kw(P::OverflowX, "visible")}, {P::OverflowY, kw(P::OverflowY, "visible")}}},
        {"width %", [](Style& s) { s.set_width(50, Unit(2)); }, {{P::Width, Property::percent(50)}}},
        {"width dp", [](Style& s) { s.set_width(50, Unit(1)); }, {{P::Width, Property::dp(50)}}},
        {"width px", [](Style& s) { s.set_width(50, Unit(0)); }, {{P::Width, Property::px(50)}}},
        {"width unit 3", [](Style& s) { s.set_width(50, Unit(3)); }, {{P::Width, unknown_unit(50)}}},
        {"padding",
         [](Style& s) { s.set_padding(8, Unit::Dp); },
         {{P::PaddingLeft, Property::dp(8)},
          {P::PaddingTop, Property::dp(8)},
          {P::PaddingRight, Property::dp(8)},
          {P::PaddingBottom, Property::dp(8)}}},
        {"border width",
         [](Style& s) { s.set_border_width(2, Unit::Px); },
         {{P::BorderTopWidth, Property::px(2)},
          {P::BorderBottomWidth, Property::px(2)},
          {P::BorderLeftWidth, Property::px(2)},
          {P::BorderRightWidth, Property::px(2)}}},
        {"border colour",
         [](Style& s) {
             // Border sides go top, bottom, left, right, but padding and margin go left, top,
             // right, bottom. The lists are compared in order, so reordering the writes fails the
             // test.
             s.set_border_color({1, 2, 3, 4});
         },
         {{P::BorderTopColor, colour(1, 2, 3, 4)},
          {P::BorderBottomColor, colour(1, 2, 3, 4)},
          {P::BorderLeftColor, colour(1, 2, 3, 4)},
          {P::BorderRightColor, colour(1, 2, 3, 4)}}},
        {"flex grow shrink",
         [](Style& s) { s.set_flex(1, 0); },
         {{P::FlexGrow, Property::number(1)},
          {P::FlexShrink, Property::number(0)},
          {P::FlexBasis, kw(P::FlexBasis, "auto")}}},
        {"flex with basis",
         [](Style& s) { s.set_flex(2, 1, 30, Unit::Percent); },
         {{P::FlexGrow, Property::number(2)},
          {P::FlexShrink, Property::number(1)},
          {P::FlexBasis, Property::percent(30)}}},
        {"margin auto",
         [](Style& s) { s.set_margin_auto(); },
         {{P::MarginLeft, kw(P::MarginLeft, "auto")},
          {P::MarginTop, kw(P::MarginTop, "auto")},
          {P::MarginRight, kw(P::MarginRight, "auto")},
          {P::MarginBottom, kw(P::MarginBottom, "auto")}}},
        {"gap",
         [](Style& s) { s.set_gap(4, Unit::Dp); },
         {{P::RowGap, Property::dp(4)}, {P::ColumnGap, Property::dp(4)}}},
        {"font weight wraps to 16 bits",
         [](Style& s) { s.set_font_weight(65936); },
         {{P::FontWeight, Property::keyword(400)}}},
        {"focusable", [](Style& s) { s.set_focusable(true); }, {{P::Focus, kw(P::Focus, "auto")}}},
        {"not focusable", [](Style& s) { s.set_focusable(false); }, {{P::Focus, kw(P::Focus, "none")}}},
        {"tab index 7", [](Style& s) { s.set_tab_index(TabIndex(7)); }, {{P::TabIndex, kw(P::TabIndex, "none")}}},
        {"text transform 2",
         [](Style& s) { s.set_text_transform(TextTransform(2)); },
         {{P::TextTransform, kw(P::TextTransform, "uppercase")}}},
        {"align items 9",
         [](Style& s) { s.set_align_items(AlignItems(9)); },
         {{P::AlignItems, kw(P::AlignItems, "flex-start")}}},
        {"justify 5",
         [](Style& s) { s.set_justify_content(JustifyContent(5)); },
         {{P::JustifyContent, kw(P::JustifyContent, "space-evenly")}}},
        {"drag 1", [](Style& s) { s.set_drag(Drag(1)); }, {{P::Drag, kw(P::Drag, "drag")}}},
        {"nav auto right",
         [](Style& s) { s.set_nav_auto(NavDirection::Right); },
         {{P::NavRight, kw(P::NavRight, "auto")}}},
        {"nav none left", [](Style& s) { s.set_nav_none(NavDirection::Left); }, {{P::NavLeft, kw(P::NavLeft, "none")}}},
        {"nav manual down",
         [](Style& s) { s.set_nav_manual(NavDirection::Down, ".x"); },
         {{P::NavDown, Property::string(".x")}}},
        {"nav direction 4", [](Style& s) { s.set_nav_auto(NavDirection(4)); }, {}},
        {"opacity", [](Style& s) { s.set_opacity(0.5f); }, {{P::Opacity, Property::number(0.5f)}}},
    };
}

TEST(StyleSetters, WriteTheirPropertiesInOrder) {
    for (const SetterCase& c : setter_cases()) {
        // A new style per case, so both the log and the map start empty.
        RecordingStyle style;
        c.set(style);
        EXPECT_EQ(style.writes, c.expected) << c.name;
        // Equal sizes show that no property was written twice, which the map alone would hide.
        EXPECT_EQ(style.properties().size(), c.expected.size()) << c.name;
    }
}

TEST(StyleSetters, LaterValueReplacesEarlierAndSkippedValuesKeepIt) {
    Style style;
    style.set_color({1, 1, 1, 1});
    style.set_color({2, 2, 2, 2});
    style.set_flex_direction(FlexDirection::Column);
    // Direction 4 writes nothing, so the column set before it stays; a fallback write here would
    // replace it. Two setters called twice thus leave two entries.
    style.set_flex_direction(FlexDirection(4));
    EXPECT_EQ(style.properties().size(), 2u);
    EXPECT_EQ(style.properties().at(PropertyId::Color), colour(2, 2, 2, 2));
    EXPECT_TRUE(style.properties().at(PropertyId::FlexDirection).is_keyword(PropertyId::FlexDirection, "column"));
}

using ElementSetters = UiTest;

TEST_F(ElementSetters, ReachTheNodeAndTheMap) {
    ContextId ctx = open_new_context();
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    e->set_padding(8, Unit::Dp);
    for (PropertyId id :
         {PropertyId::PaddingLeft, PropertyId::PaddingTop, PropertyId::PaddingRight, PropertyId::PaddingBottom}) {
        // Fatal on null, as the next line dereferences the pointer.
        ASSERT_NE(e->get_node()->local_property(id), nullptr);
        EXPECT_EQ(*e->get_node()->local_property(id), Property::dp(8));
    }
    // The constructor's display block and box-sizing border-box, then the four paddings.
    EXPECT_EQ(e->properties().size(), 6u);
    Element* target = ctx.create_element<Element>(ctx.get_root_element());
    e->set_nav(NavDirection::Up, target);
    // The target is named by a selector built from its id. 1048577 is 0x100001, which has the form
    // of a second slot table key: version 1 above the low 20 bits and slot 1. Creating another
    // element before the target would change the number.
    EXPECT_EQ(e->properties().at(PropertyId::NavUp), Property::string("#Element-1048577"));
    // The cast selects the constructor that takes a parent Element; another takes an engine
    // element, so a bare nullptr would be ambiguous.
    Element loose(static_cast<Element*>(nullptr));
    e->set_nav(NavDirection::Down, &loose);
    EXPECT_EQ(e->properties().at(PropertyId::NavDown), Property::string("#")) << "not yet a resource";
    ctx.close();
}

}  // namespace
}  // namespace vanticui::test
