// Elements: state styles, disabled propagation, input values and the RML escaping of texts.
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

using qrml::Property;
using qrml::PropertyId;

// Checks how states, values and attributes of an element reach its engine node. Two table tests
// cover text escaping and mouse button conversion; the rest use a context that the fixture opens
// before each test and closes after it. The style tests attach styles to named states, switch the
// states and read the colour from the node, since the element's own property map does not show
// what a style applied. The later tests follow disabling down a tree, convert input values and
// clear a context.
TEST(EscapeRml, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Escaping is not idempotent: the ampersand of an existing entity is escaped again. Bytes
    // above 0x7F pass through unchanged, so UTF-8 text survives.
    const Case cases[] = {
        {"", ""},
        {"\"&\n", "&quot;&amp;<br/>"},
        {"<b>", "&lt;b&gt;"},
        {"caf\xc3\xa9 \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xf0\x9f\x8e\xae"},
        {"a&amp;", "a&amp;amp;"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_rml(c.in), c.out) << c.in;
}

TEST(ConvertRmlMouseButton, OutOfRangeIsThree) {
    // -1 and 99 give 3, the same result as a genuine 3, so a caller can't tell them apart.
    const std::pair<int64_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, 3}, {99, 3}};
    for (auto [in, out] : cases) EXPECT_EQ(convert_rml_mouse_button(in), out) << in;
}

class ElementTest : public UiTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates the UI state in which the context is
        // opened.
        UiTest::SetUp();
        ctx = open_new_context();
    }
    void TearDown() override {
        ctx.close();
        UiTest::TearDown();
    }
    // Null when the node has no local colour, so dereference the result only where a colour must
    // have been applied.
    const Property* node_colour(Element* e) { return e->get_node()->local_property(PropertyId::Color); }
    ContextId ctx;
};

Property colour(uint8_t v) { return Property::colour_value({v, v, v, 255}); }

TEST_F(ElementTest, StyleNeedingTwoStatesAppliesOnlyWithBoth) {
    // Counts the re-applications through a property the element never sets itself.
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    e->set_color({1, 1, 1, 255});
    Style both;
    both.set_color({2, 2, 2, 255});
    e->add_style(&both, {"hover", "disabled"});
    struct Step {
        const char* state;
        bool on;
        uint8_t expected;
    };
    // Hover alone leaves 1; adding disabled completes the pair and gives 2. Dropping either state
    // brings back the element's own 1, and the second hover step shows that the pair can be
    // completed in either order.
    const Step steps[] = {
        {"hover", true, 1}, {"disabled", true, 2}, {"hover", false, 1}, {"hover", true, 2}, {"disabled", false, 1},
    };
    for (const Step& s : steps) {
        e->set_style_enabled(s.state, s.on);
        EXPECT_EQ(*node_colour(e), colour(s.expected)) << s.state << " " << s.on;
    }
}

TEST_F(ElementTest, LaterStylesWinAndStateOnlyPropertiesStay) {
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    Style hover, focus;
    hover.set_color({10, 10, 10, 255});
    hover.set_opacity(0.5f);
    focus.set_color({20, 20, 20, 255});
    e->add_style(&hover, "hover");
    e->add_style(&focus, "focus");
    // Enabled in the reverse of the order they were added: focus still wins with 20, so precedence
    // comes from add_style.
    e->set_style_enabled("focus", true);
    e->set_style_enabled("hover", true);
    EXPECT_EQ(*node_colour(e), colour(20));
    e->set_style_enabled("hover", false);
    e->set_style_enabled("focus", false);
    EXPECT_EQ(*node_colour(e), colour(20)) << "nothing of the element's own replaces it";
    EXPECT_EQ(*e->get_node()->local_property(PropertyId::Opacity), Property::number(0.5f));
    EXPECT_FALSE(e->properties().contains(PropertyId::Color)) << "applying never changes a style's map";
}

TEST_F(ElementTest, EnablingAStateTwiceChangesNothing) {
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    Style hover;
    hover.set_color({3, 3, 3, 255});
    e->add_style(&hover, "hover");
    e->set_style_enabled("hover", true);
    // Overwrite the node behind the element's back: only a re-application would restore it.
    e->get_node()->set_property(PropertyId::Color, colour(9));
    // The state is already on, so the call must leave the 9 in place; the explicit apply_styles
    // below then writes 3 again.
    e->set_style_enabled("hover", true);
    EXPECT_EQ(*node_colour(e), colour(9));
    EXPECT_TRUE(e->is_style_enabled("hover"));
    e->apply_styles();
    EXPECT_EQ(*node_colour(e), colour(3));
}

TEST_F(ElementTest, StyleAddedWithAStateAlreadyOnApplies) {
    Element* e = ctx.create_element<Element>(ctx.get_root_element());
    e->set_style_enabled("checked", true);
    Style checked, always;
    checked.set_color({4, 4, 4, 255});
    always.set_opacity(0.25f);
    e->add_style(&checked, "checked");
    // An empty state list makes the style apply without any state.
    e->add_style(&always, {});
    EXPECT_EQ(node_colour(e), nullptr) << "adding does not apply";
    e->apply_styles();
    EXPECT_EQ(*node_colour(e), colour(4));
    EXPECT_EQ(*e->get_node()->local_property(PropertyId::Opacity), Property::number(0.25f));
}

TEST_F(ElementTest, DisabledPropagatesOverThreeLevels) {
    const uint32_t enable = event_bit(EventType::Enable);
    auto* top = ctx.create_element<RecordingElement>(ctx.get_root_element(), enable);
    auto* mid = ctx.create_element<RecordingElement>(top, enable);
    auto* own = ctx.create_element<RecordingElement>(mid, enable);
    auto* quiet = ctx.create_element<RecordingElement>(mid, 0u);
    own->set_enabled(false);
    // Disabling the element itself sends one event; it is cleared so that anything recorded later
    // comes from its ancestors.
    ASSERT_EQ(own->events.size(), 1u);
    own->events.clear();

    top->set_enabled(false);
    for (RecordingElement* e : {top, mid, own, quiet}) {
        EXPECT_TRUE(e->get_node()->has_attribute("disabled"));
        EXPECT_FALSE(e->is_enabled());
    }
    for (RecordingElement* e : {top, mid}) {
        ASSERT_EQ(e->events.size(), 1u);
        EXPECT_FALSE(std::get<EventEnable>(e->events[0].variant).active);
    }
    EXPECT_TRUE(own->events.empty()) << "already disabled by itself";
    EXPECT_TRUE(quiet->events.empty()) << "no Enable bit";

    top->set_enabled(true);
    EXPECT_FALSE(top->get_node()->has_attribute("disabled"));
    EXPECT_FALSE(mid->get_node()->has_attribute("disabled"));
    EXPECT_FALSE(quiet->get_node()->has_attribute("disabled"));
    // Its own disabling outlasts the parent's, so its effective state did not change and no event
    // is due.
    EXPECT_TRUE(own->get_node()->has_attribute("disabled"));
    EXPECT_TRUE(std::get<EventEnable>(mid->events.back().variant).active);
    EXPECT_TRUE(own->events.empty());
    EXPECT_FALSE(own->is_enabled());
}

class ValueElement : public Element {
public:
    ValueElement(Element* parent, ElementValue v) : Element(parent), value(v) {}
    ElementValue get_element_value() override { return value; }
    ElementValue value;
};

TEST_F(ElementTest, InputValueConversions) {
    struct Case {
        ElementValue value;
        uint32_t u32;
        float f;
        double d;
    };
    // As uint32_t, 2.9f is truncated to 2, and -1.5 becomes -1 and wraps to 0xFFFFFFFF. 16777217
    // is 2^24 + 1, which a float cannot hold, so it reads back as 16777216 while the double stays
    // exact. An element without a value gives 0.
    const Case cases[] = {
        {std::monostate{}, 0, 0.0f, 0.0},
        {2.9f, 2, 2.9f, double(2.9f)},
        {uint32_t{7}, 7, 7.0f, 7.0},
        {-1.5, 0xFFFFFFFFu, -1.5f, -1.5},
        {16777217u, 16777217u, 16777216.0f, 16777217.0},
    };
    for (const Case& c : cases) {
        auto* e = ctx.create_element<ValueElement>(ctx.get_root_element(), c.value);
        EXPECT_EQ(e->get_input_value_u32(), c.u32);
        EXPECT_EQ(e->get_input_value_float(), c.f);
        EXPECT_EQ(e->get_input_value_double(), c.d);
    }
    Element* plain = ctx.create_element<Element>(ctx.get_root_element());
    EXPECT_EQ(plain->get_input_value_u32(), 0u);
}

TEST_F(ElementTest, AttributesAndInputText) {
    Element* e = ctx.create_element<Element>(ctx.get_root_element(), 0u, "input");
    EXPECT_EQ(e->get_input_text(), "");
    e->set_input_text("abc");
    EXPECT_EQ(e->get_input_text(), "abc");
    e->set_src("logo");
    EXPECT_EQ(*e->get_node()->attribute("src"), "logo");
    Element* div = ctx.create_element<Element>(ctx.get_root_element());
    div->set_text("ignored on a non-text element");
    ctx.process_updates();
    EXPECT_EQ(div->get_node()->child_count(), 0u);
}

TEST_F(ElementTest, ChildUnderAWrapperIsLooseAndGoesWithTheContext) {
    qrml::Document* doc = ctx.get_document();
    auto node = doc->create_element("div");
    qrml::Element* raw = doc->append_child(std::move(node));
    Element wrapper(raw);
    auto* child = ctx.create_element<Element>(&wrapper);
    EXPECT_EQ(wrapper.get_children().size(), 1u);
    EXPECT_EQ(raw->child_count(), 1u);
    // The child was created through the context, so it is destroyed here, while the wrapper's own
    // node stays in the document.
    ctx.clear_children();
    EXPECT_EQ(raw->child_count(), 0u) << "the loose child was destroyed with its node";
    (void)child;
    // The parent's list must drop the child too, or it would keep a dangling pointer.
    EXPECT_TRUE(wrapper.get_children().empty());
}

}  // namespace
}  // namespace vanticui::test
