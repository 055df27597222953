// Radio group selection, navigation and focus forwarding; the toggle's clicks and knob animation.
#include "widget_fixture.h"

namespace vanticui::test {
namespace {

using qrml::Property;
using qrml::PropertyId;

// Drives radio and toggle elements with synthetic events, direct setters and frames, then checks
// index, style flags, navigation properties, focus and knob position. The radio fixture builds a
// group under the shared root and records each reported index, which lets a test tell a reported
// change from a silent one. Clicks that change the state are expected to report, while set_index,
// set_input_value and set_checked are expected to stay silent. Forwarded focus and the knob's
// travel need a frame() before they can be checked, and the animation test also has to advance the
// shared clock itself.
class RadioTest : public WidgetTest {
protected:
    // The callback goes on after the options, so changes holds only what is reported once the
    // group is complete. A count of 0 gives a radio without options.
    Radio* make(int count) {
        auto* r = ctx.create_element<Radio>(root);
        for (int i = 0; i < count; ++i) r->add_option("option " + std::to_string(i));
        r->add_index_changed_callback([this](uint32_t i) { changes.push_back(i); });
        return r;
    }
    // Shared by all radios made in one test and not cleared between steps, so an expectation lists
    // the whole history so far.
    std::vector<uint32_t> changes;
};

TEST_F(RadioTest, FirstOptionStartsSelectedWithoutCallback) {
    Radio* r = make(3);
    EXPECT_EQ(r->get_index(), 0u);
    EXPECT_TRUE(r->get_options()[0]->is_style_enabled("checked"));
    EXPECT_FALSE(r->get_options()[1]->is_style_enabled("checked"));
    EXPECT_TRUE(changes.empty());
    // Links between neighbours are "#id" selector strings: the middle one of three options names
    // option 0 on its left and option 2 on its right.
    EXPECT_EQ(r->get_options()[1]->properties().at(PropertyId::NavLeft),
              Property::string("#" + r->get_options()[0]->get_id()));
    EXPECT_EQ(r->get_options()[1]->properties().at(PropertyId::NavRight),
              Property::string("#" + r->get_options()[2]->get_id()));
}

TEST_F(RadioTest, ClicksSelect) {
    Radio* r = make(3);
    RadioOption* first = r->get_options()[0];
    RadioOption* third = r->get_options()[2];
    send(first, "click");
    EXPECT_TRUE(changes.empty()) << "the selected option only takes focus";
    EXPECT_EQ(ui_state->context->focus_element(), first->get_node());
    // A whole press is sent, yet one entry is expected: mousedown, mouseup and click together must
    // count as a single selection.
    send(third, "mousedown", {{"button", 0}});
    send(third, "mouseup", {{"button", 0}});
    send(third, "click");
    EXPECT_EQ(changes, (std::vector<uint32_t>{2}));
    EXPECT_FALSE(first->is_style_enabled("checked"));
    EXPECT_TRUE(third->is_style_enabled("checked"));
}

TEST_F(RadioTest, WithNoOptionSelectedAPressOnTheFirstSelectsIt) {
    Radio* r = make(3);
    // With the selection cleared, a click on option 0 is a change and reports 0. In ClicksSelect
    // the same click reported nothing, because option 0 was already selected.
    r->clear_selection();
    for (RadioOption* o : r->get_options()) EXPECT_FALSE(o->is_style_enabled("checked"));
    ctx.get_document()->show();
    ui_state->context->update();
    ctx.close();
    r->get_node()->focus();
    ctx.open();
    // The forwarding happens during this pass, so the focus check has to follow it.
    frame();
    EXPECT_EQ(ui_state->context->focus_element(), r->get_options()[0]->get_node()) << "focus still lands on an option";
    send(r->get_options()[0], "click");
    EXPECT_EQ(changes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(r->get_index(), 0u);
    EXPECT_TRUE(r->get_options()[0]->is_style_enabled("checked"));
    // Cleared once more so that set_index also starts from the unselected state.
    r->clear_selection();
    r->set_index(2);
    EXPECT_TRUE(r->get_options()[2]->is_style_enabled("checked"));
    EXPECT_FALSE(r->get_options()[0]->is_style_enabled("checked"));
}

TEST_F(RadioTest, IndexInputs) {
    Radio* r = make(3);
    struct Case {
        ElementValue value;
        uint32_t index;
    };
    // The cases run in order on one radio, and a rejected value keeps the index before it. 2.9
    // truncates to 2 and 1 is taken; then 3 (one past the last option), -1 and 1e20 all leave 1;
    // 0.2 truncates to 0.
    const Case cases[] = {{2.9, 2}, {uint32_t{1}, 1}, {uint32_t{3}, 1}, {-1.0f, 1}, {1e20, 1}, {0.2f, 0}};
    for (const Case& c : cases) {
        r->set_input_value(c.value);
        EXPECT_EQ(r->get_index(), c.index);
        EXPECT_EQ(r->get_input_value_u32(), c.index);
    }
    // 7 is out of range for three options, so the 0 from the last case has to survive.
    r->set_index(7);
    EXPECT_EQ(r->get_index(), 0u);
    // Without options even index 0 is out of range, and the index still reads 0. This radio
    // reports into the same vector, so the final check covers both groups.
    Radio* empty = make(0);
    empty->set_index(0);
    empty->set_input_value(uint32_t{2});
    EXPECT_EQ(empty->get_index(), 0u);
    EXPECT_TRUE(changes.empty());
}

TEST_F(RadioTest, NavigationReachesTheOptions) {
    Radio* r = make(3);
    Element* target = ctx.create_element<Element>(root);
    // A blocked direction reaches every option. Right and Left apply at the ends: option 2 takes
    // the Right target and option 0 the Left one, while option 1 must not take the Right target.
    r->set_nav_none(NavDirection::Up);
    r->set_nav(NavDirection::Right, target);
    r->set_nav_manual(NavDirection::Left, ".back");
    for (RadioOption* o : r->get_options()) {
        EXPECT_TRUE(o->properties().at(PropertyId::NavUp).is_keyword(PropertyId::NavUp, "none"));
    }
    EXPECT_EQ(r->get_options()[2]->properties().at(PropertyId::NavRight), Property::string("#" + target->get_id()));
    EXPECT_NE(r->get_options()[1]->properties().at(PropertyId::NavRight), Property::string("#" + target->get_id()));
    EXPECT_EQ(r->get_options()[0]->properties().at(PropertyId::NavLeft), Property::string(".back"));
    EXPECT_EQ(r->properties().at(PropertyId::NavLeft), Property::string(".back"));
}

TEST_F(RadioTest, FocusIsForwardedToTheSelectedOptionOnTheNextPass) {
    Radio* r = make(3);
    r->set_index(1);
    ctx.get_document()->show();
    ui_state->context->update();
    std::vector<bool> focus;
    // Set after set_index and the first update, so the vector holds just the focus changes caused
    // below.
    r->set_focus_callback([&](bool f) { focus.push_back(f); });
    ctx.close();
    r->get_node()->focus();
    ctx.open();
    EXPECT_EQ(ui_state->context->focus_element(), nullptr) << "the radio gives its own focus up";
    // One frame moves the focus from nothing to option 1, the index set above, rather than to the
    // first option.
    frame();
    EXPECT_EQ(ui_state->context->focus_element(), r->get_options()[1]->get_node());
    EXPECT_TRUE(r->get_options()[1]->is_style_enabled("focus"));
    // The radio's own blur reports first, then its gain, then the option's gain on its behalf.
    EXPECT_EQ(focus, (std::vector<bool>{false, true, true}));
}

using ToggleTest = WidgetTest;

TEST_F(ToggleTest, ClickAnimatesTheKnobToTheEnd) {
    auto* t = ctx.create_element<Toggle>(root);
    std::vector<bool> calls;
    t->add_checked_callback([&](bool c) { calls.push_back(c); });
    frame();
    EXPECT_EQ(t->get_knob_position(), 4);
    // State, styles and callback change with the click itself, before any frame; only the knob's
    // travel is spread over later frames.
    send(t, "click");
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    EXPECT_TRUE(t->is_style_enabled("checked"));
    EXPECT_TRUE(t->get_knob()->is_style_enabled("checked"));
    // 16 ms frames move the knob by 11.84 dp each: 74 dp take seven frames, just over 0.1 s.
    const float expected[] = {15.84f, 27.68f, 39.52f, 51.36f, 63.2f, 75.04f, 78.0f, 78.0f};
    // Each entry adds 11.84 to the one before, starting from 4. After 75.04 a full step would give
    // 86.88, so the seventh is clamped to 78, and the eighth checks that the knob stays there.
    for (float position : expected) {
        clock.since_start += std::chrono::milliseconds(16);
        frame();
        EXPECT_NEAR(t->get_knob_position(), position, 1e-3);
        EXPECT_NEAR(t->get_knob()->properties().at(PropertyId::Left).value, position, 1e-3);
    }
    EXPECT_EQ(calls.size(), 1u);
    // At the same speed 500 ms would be 370 dp of travel, so a knob still being moved past its end
    // would show here.
    clock.since_start += std::chrono::milliseconds(500);
    frame();
    EXPECT_EQ(t->get_knob_position(), 78) << "at rest no update waits";
}

TEST_F(ToggleTest, SetCheckedJumpsWithoutCallbacks) {
    auto* t = ctx.create_element<Toggle>(root);
    int calls = 0;
    t->add_checked_callback([&](bool) { ++calls; });
    t->set_checked(true);
    // No frame has run: both the position and the Left property must already be at the end.
    EXPECT_EQ(t->get_knob_position(), 78);
    EXPECT_EQ(t->get_knob()->properties().at(PropertyId::Left), Property::dp(78));
    t->set_checked(true);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(local(t, PropertyId::BorderTopColor), colour({34, 177, 76, 255}));
    EXPECT_EQ(local(t->get_knob(), PropertyId::BackgroundColor), colour({34, 177, 76, 255}));
}

TEST_F(ToggleTest, StateColoursAndDisabledClicks) {
    auto* t = ctx.create_element<Toggle>(root);
    struct Case {
        bool checked, hover, disabled;
        Color border, knob;
    };
    // Checked picks the hue and disabled lowers alpha from 255 to 128, while hover leaves the
    // checked colours as they are. One toggle runs through all rows, so each row also shows that
    // nothing of the previous state remains.
    const Case cases[] = {
        {false, false, false, {177, 76, 34, 255}, {177, 76, 34, 255}},
        {true, true, false, {34, 177, 76, 255}, {34, 177, 76, 255}},
        {true, false, true, {34, 177, 76, 128}, {34, 177, 76, 128}},
        {false, false, true, {177, 76, 34, 128}, {177, 76, 34, 128}},
    };
    for (const Case& c : cases) {
        t->set_checked(c.checked);
        t->set_enabled(!c.disabled);
        t->set_style_enabled("hover", c.hover);
        EXPECT_EQ(local(t, PropertyId::BorderTopColor), colour(c.border));
        EXPECT_EQ(local(t->get_knob(), PropertyId::BackgroundColor), colour(c.knob));
    }
    // Hover is taken off by hand first, so the last check can show that mouseover on a disabled
    // toggle does not set it.
    t->set_style_enabled("hover", false);
    t->set_checked(false);
    t->set_enabled(false);
    int calls = 0;
    t->add_checked_callback([&](bool) { ++calls; });
    send(t, "click");
    send(t, "mouseover");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(t->is_checked());
    EXPECT_FALSE(t->is_style_enabled("hover"));
}

}  // namespace
}  // namespace vanticui::test
