// Looks and behaviour of the plain widgets against their tables.
#include "widget_fixture.h"

namespace vanticui::test {
namespace {

using qrml::Property;
using qrml::PropertyId;

// Flags are set by hand rather than through events, so each row checks the style table alone.
// Expected values are read from the node's own properties, where a missing property comes back as
// a default `Property`.
TEST_F(WidgetTest, ButtonColoursPerState) {
    // Each primary border and background below is this colour at another alpha, except the focus
    // border, which takes the light text colour.
    const Color h0{185, 125, 242, 255};
    // Takes the colour by value, so `h0` keeps its alpha of 255: `with(h0, 13)` yields {185, 125,
    // 242, 13}.
    auto with = [](Color c, uint8_t a) {
        c.a = a;
        return c;
    };
    struct Case {
        bool hover, focus, disabled;
        Color text, border, background;
    };
    // The last row sets two flags at once and has values of its own: the text keeps hover's 242
    // with disabled's alpha 128, while the background alpha is 19, neither hover's 51 nor
    // disabled's 3.
    const Case cases[] = {
        {false, false, false, {204, 204, 204, 255}, with(h0, 204), with(h0, 13)},
        // Hover only tints; focus also lights the border: the two never look alike.
        {true, false, false, {242, 242, 242, 255}, with(h0, 204), with(h0, 51)},
        {false, true, false, {242, 242, 242, 255}, {242, 242, 242, 255}, with(h0, 76)},
        {false, false, true, {204, 204, 204, 128}, with(h0, 51), with(h0, 3)},
        {true, false, true, {242, 242, 242, 128}, with(h0, 63), with(h0, 19)},
    };
    for (const Case& c : cases) {
        // A new button per row, so no flag from an earlier row can carry over.
        auto* b = ctx.create_element<Button>(root, "Go", ButtonStyle::Primary);
        b->set_style_enabled("hover", c.hover);
        b->set_style_enabled("focus", c.focus);
        b->set_style_enabled("disabled", c.disabled);
        b->apply_styles();
        EXPECT_EQ(local(b, PropertyId::Color), colour(c.text));
        EXPECT_EQ(local(b, PropertyId::BorderLeftColor), colour(c.border));
        EXPECT_EQ(local(b, PropertyId::BackgroundColor), colour(c.background));
    }
    auto* secondary = ctx.create_element<Button>(root, "Go", ButtonStyle::Secondary);
    // With no flag set, the secondary style has another base colour but the same background alpha,
    // 13, as the first primary row.
    EXPECT_EQ(local(secondary, PropertyId::BackgroundColor), colour({23, 214, 232, 13}));
    auto* plain = ctx.create_element<Button>(root, "Go", ButtonStyle(2));
    EXPECT_EQ(local(plain, PropertyId::Color), colour({204, 204, 204, 255}));
    // Asks whether the property exists instead of comparing colours: style 2 must leave background
    // and border unset, yet still set text colour, weight and padding.
    EXPECT_FALSE(plain->properties().contains(PropertyId::BackgroundColor));
    EXPECT_FALSE(plain->properties().contains(PropertyId::BorderTopColor));
    EXPECT_EQ(local(plain, PropertyId::FontWeight), Property::keyword(700));
    EXPECT_EQ(local(plain, PropertyId::PaddingTop), Property::dp(23));
}

TEST_F(WidgetTest, DisabledButtonIgnoresClicksAndHover) {
    auto* b = ctx.create_element<Button>(root, "Go", ButtonStyle::Primary);
    int pressed = 0;
    b->add_pressed_callback([&] { ++pressed; });
    send(b, "click");
    EXPECT_EQ(pressed, 1);
    b->set_enabled(false);
    EXPECT_TRUE(b->is_style_enabled("disabled"));
    EXPECT_EQ(local(b, PropertyId::Cursor), Property::string(""));
    // Both events go out before the checks: the count must stay at the 1 from the enabled click,
    // and the hover flag must stay off.
    send(b, "click");
    send(b, "mouseover");
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(b->is_style_enabled("hover"));
    b->set_enabled(true);
    EXPECT_FALSE(b->is_style_enabled("hover")) << "only the next hover event turns it on";
    send(b, "mouseover");
    EXPECT_TRUE(b->is_style_enabled("hover"));
}

TEST_F(WidgetTest, ButtonTextArrivesWithTheUpdatePass) {
    auto* b = ctx.create_element<Button>(root, "A & B", ButtonStyle::Primary);
    // Creation only queues the text; the node stays empty until `frame()` runs the context's
    // updates.
    EXPECT_EQ(b->get_node()->inner_text(), "");
    frame();
    EXPECT_EQ(b->get_node()->inner_text(), "A & B");
    EXPECT_EQ(b->get_id(), "Button-1048576");
}

TEST_F(WidgetTest, ClickableReportsOnlyWhileEnabled) {
    auto* c = ctx.create_element<Clickable>(root, true);
    // One log shared by the three callbacks, so the comparison also fixes the order in which they
    // fire.
    std::vector<std::string> log;
    c->add_clicked_callback([&](float x, float y) { log.push_back("click " + std::to_string(int(x + y))); });
    c->add_pressed_callback([&](float x, float) { log.push_back("press " + std::to_string(int(x))); });
    c->add_dragged_callback([&](float, float, DragPhase p) { log.push_back("drag " + std::to_string(int(p))); });
    send(c, "click", {{"mouse_x", 1}, {"mouse_y", 2}});
    send(c, "mousedown", {{"button", 0}, {"mouse_x", 5}});
    send(c, "mousedown", {{"button", 1}, {"mouse_x", 6}});
    send(c, "mouseup", {{"button", 0}, {"mouse_x", 7}});
    send(c, "dragstart", {});
    send(c, "drag", {});
    // 1 + 2 gives "click 3" and button 0 at x 5 gives "press 5". Button 1 and the mouseup add
    // nothing; dragstart and drag report phases 1 and 2.
    EXPECT_EQ(log, (std::vector<std::string>{"click 3", "press 5", "drag 1", "drag 2"}));
    EXPECT_TRUE(local(c, PropertyId::Drag).is_keyword(PropertyId::Drag, "drag"));
    c->set_enabled(false);
    send(c, "click", {});
    send(c, "mousedown", {{"button", 0}});
    send(c, "drag", {});
    // Still the four entries from before disabling: click, press and drag are each dropped.
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(WidgetTest, LabelLooks) {
    struct Case {
        uint32_t style;
        bool coloured;
        float size, spacing;
        int weight;
    };
    // Only style 0 sets a text colour on the label itself. Line height has no column because it
    // must equal the font size in each row.
    const Case cases[] = {
        {0, true, 18, 2.52f, 400}, {1, false, 20, 0, 400}, {2, false, 28, 3.08f, 700}, {3, false, 36, 2.52f, 700}};
    for (const Case& c : cases) {
        auto* l = ctx.create_element<Label>(root, "x", LabelStyle(c.style));
        EXPECT_EQ(l->properties().contains(PropertyId::Color), c.coloured);
        EXPECT_EQ(local(l, PropertyId::FontSize), Property::dp(c.size));
        EXPECT_EQ(local(l, PropertyId::LetterSpacing), Property::dp(c.spacing));
        EXPECT_EQ(local(l, PropertyId::LineHeight), Property::dp(c.size));
        EXPECT_EQ(local(l, PropertyId::FontWeight), Property::keyword(c.weight));
    }
    // A style value outside the table must not pick up a size, weight or spacing from any of its
    // rows.
    auto* odd = ctx.create_element<Label>(root, LabelStyle(7));
    // Display and box-sizing from the element, then only the font style.
    EXPECT_EQ(odd->properties().size(), 3u);
    EXPECT_TRUE(local(odd, PropertyId::FontStyle).is_keyword(PropertyId::FontStyle, "normal"));
}

TEST_F(WidgetTest, ScrollContainerDirections) {
    // One flag per axis is enough, since an axis must get its maximum size and its overflow
    // together or neither.
    struct Case {
        uint32_t direction;
        bool max_width, max_height;
    };
    // Direction 0 limits the width, 1 the height and 5 neither; flex basis and height are 100% in
    // all three.
    for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{5, false, false}}) {
        auto* s = ctx.create_element<ScrollContainer>(root, ScrollDirection(c.direction));
        EXPECT_EQ(s->properties().contains(PropertyId::MaxWidth), c.max_width);
        EXPECT_EQ(s->properties().contains(PropertyId::OverflowX), c.max_width);
        EXPECT_EQ(s->properties().contains(PropertyId::MaxHeight), c.max_height);
        EXPECT_EQ(s->properties().contains(PropertyId::OverflowY), c.max_height);
        EXPECT_EQ(local(s, PropertyId::FlexBasis), Property::percent(100));
        EXPECT_EQ(local(s, PropertyId::Height), Property::percent(100));
    }
}

TEST_F(WidgetTest, TextInputKeepsTypedTextAndCallsBackOnlyForUsers) {
    auto* password = ctx.create_element<TextInput>(root, false);
    EXPECT_EQ(*password->get_node()->attribute("type"), "password");
    auto* input = ctx.create_element<TextInput>(root, true);
    // `attribute` returns a pointer, and null means the attribute is absent: a plain input sets no
    // type at all.
    EXPECT_EQ(input->get_node()->attribute("type"), nullptr);
    std::vector<std::string> changes;
    std::vector<bool> focus;
    input->add_text_changed_callback([&](const std::string& t) { changes.push_back(t); });
    // The added "!" tells the two callbacks apart, proving that both run, in the order they were
    // added.
    input->add_text_changed_callback([&](const std::string& t) { changes.push_back(t + "!"); });
    input->set_focus_callback([&](bool f) { focus.push_back(f); });
    input->set_text("code");
    EXPECT_EQ(input->get_text(), "code");
    EXPECT_EQ(input->get_input_text(), "code");
    // Setting the text from code updates both getters at once but must not reach the change
    // callbacks.
    EXPECT_TRUE(changes.empty());
    // Stands in for typing: the change event below carries no parameters, so the new text has to
    // come from this attribute.
    input->set_attribute("value", "typed");
    send(input, "change");
    EXPECT_EQ(changes, (std::vector<std::string>{"typed", "typed!"}));
    EXPECT_EQ(input->get_text(), "typed");
    send(input, "focus");
    send(input, "blur");
    EXPECT_EQ(focus, (std::vector<bool>{true, false}));
}

TEST_F(WidgetTest, TypeNamesMakeTheIds) {
    // Braced initialisers run left to right, so the elements are created in list order, which the
    // id numbers below depend on.
    std::vector<Element*> made{ctx.create_element<Container>(root, FlexDirection::Column, JustifyContent::Center),
                               ctx.create_element<Image>(root, "logo"), ctx.create_element<Span>(root, "s")};
    EXPECT_EQ(made[0]->get_id(), "Container-1048576");
    // The prefix is the widget's type name, which for `Image` differs from the class name. The
    // number rises by one per element, whatever its type.
    EXPECT_EQ(made[1]->get_id(), "ImageView-1048577");
    EXPECT_EQ(made[2]->get_id(), "Span-1048578");
    EXPECT_EQ(*made[1]->get_node()->attribute("src"), "logo");
    EXPECT_TRUE(local(made[0], PropertyId::FlexDirection).is_keyword(PropertyId::FlexDirection, "column"));
}

}  // namespace
}  // namespace vanticui::test
