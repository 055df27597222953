// The slider's value algorithm, label formats, arrows, pointer and focus pulse.
#include "widget_fixture.h"

namespace vanticui::test {
namespace {

using qrml::Property;
using qrml::PropertyId;

class SliderTest : public WidgetTest {
protected:
    // Every slider made in one test records into the same list, so changes holds the callbacks of
    // all of them in order.
    Slider* make(SliderType type = SliderType::Double) {
        auto* s = ctx.create_element<Slider>(root, type);
        s->add_value_changed_callback([this](double v) { changes.push_back(v); });
        return s;
    }
    // The frame comes first so that a pending label update is applied before the text is read.
    std::string label(Slider* s) {
        frame();
        return s->get_label()->get_node()->inner_text();
    }
    // The bare number of the handle's Left property, which is a percentage of the range: 50 means
    // halfway.
    float handle_left(Slider* s) { return s->get_handle()->properties().at(PropertyId::Left).value; }
    std::vector<double> changes;
};

TEST_F(SliderTest, NewSliderReadsFiftyAtHalfway) {
    Slider* s = make();
    EXPECT_EQ(label(s), "50.0");
    EXPECT_EQ(s->get_handle()->properties().at(PropertyId::Left), Property::percent(50));
    EXPECT_EQ(s->get_id(), "Slider-1048580") << "label, bar, line and handle became resources first";
}

// Each row sets step, range and value, then checks three results that follow different rules: the
// stored value, the label and the handle's position.
TEST_F(SliderTest, ValueTable) {
    struct Case {
        SliderType type;
        double step, min, max, value;
        double stored;
        const char* text;
        float handle;
    };
    // A step snaps to the nearest multiple: 1.3 / 0.5 = 2.6 rounds to 3, giving 1.5. Step 0 leaves
    // the value alone. Values outside the range are stored and shown as they are, and only the
    // handle is held to 0..100. The handle is (value - min) / (max - min), so -0.5 in -10..10 is
    // 9.5 / 20 = 47.5 percent. Percent and Integer labels drop the fraction, and the unlisted type
    // 9 is labelled like Double.
    const Case cases[] = {
        {SliderType::Double, 0.5, 0, 100, 1.3, 1.5, "1.5", 1.5f},
        {SliderType::Percent, 0, 0, 100, 49.9, 49.9, "49%", 49.9f},
        {SliderType::Integer, 0, -10, 10, -0.5, -0.5, "0", 47.5f},
        {SliderType::Double, 0, 0, 100, 150, 150, "150.0", 100},
        {SliderType::Double, 0, 0, 100, -3, -3, "-3.0", 0},
        {SliderType::Double, 0, 20, 20, 30, 30, "30.0", 0},               // no range: the handle at the start
        {SliderType::Double, 1e-300, 0, 100, 7.25, 7.25, "7.2", 7.25f},   // quotient beyond 32 bits: not snapped
        {SliderType::Integer, 0, 0, 1e12, 5e11, 5e11, "2147483647", 50},  // the label holds to int
        {SliderType(9), 0.25, 0, 10, 2.4, 2.5, "2.5", 25},
    };
    for (const Case& c : cases) {
        Slider* s = make(c.type);
        s->set_step_value(c.step);
        s->set_min_value(c.min);
        s->set_max_value(c.max);
        // The value goes last because changing the range does not move the handle by itself. No
        // row uses 50, the value a new slider already has, since setting that again would leave
        // the handle where it was.
        s->set_value(c.value);
        EXPECT_DOUBLE_EQ(s->get_value(), c.stored) << c.text;
        EXPECT_EQ(label(s), c.text);
        EXPECT_NEAR(handle_left(s), c.handle, 1e-4) << c.text;
    }
    EXPECT_TRUE(changes.empty()) << "set_value calls no callbacks";
}

// Setting 50 on a slider that already holds 50 counts as no change, so the handle stays at 50
// percent although 50 of 200 would be 25. Setting 100 is a real change and places it by the new
// range: 100 / 200 = 50 percent.
TEST_F(SliderTest, RangeChangesWaitForTheNextValueChange) {
    Slider* s = make();
    s->set_min_value(0);
    s->set_max_value(200);
    s->set_value(50);
    EXPECT_FLOAT_EQ(handle_left(s), 50);
    s->set_value(100);
    EXPECT_FLOAT_EQ(handle_left(s), 50);
}

TEST_F(SliderTest, ArrowsStepWithinTheRange) {
    Slider* s = make();
    send(s, "keydown", {{"key_identifier", 92}});
    EXPECT_EQ(s->get_value(), 50) << "step 0 changes nothing";
    s->set_step_value(10);
    // set_value does not clamp, so the arrows start from 150, above the default maximum of 100.
    s->set_value(150);
    struct Step {
        int key;
        double value;
    };
    // Key 92 adds a step and 90 takes one away. The first press gives 150 + 10 = 160, held to 100;
    // the second stays at 100; key 90 then gives 90. Keys 91 and 93 leave the value alone.
    const Step steps[] = {{92, 100}, {92, 100}, {90, 90}, {91, 90}, {93, 90}};
    for (const Step& st : steps) {
        send(s, "keydown", {{"key_identifier", st.key}});
        EXPECT_EQ(s->get_value(), st.value) << st.key;
    }
    // Only presses that alter the value call back, so the second 92 at the maximum adds no entry.
    EXPECT_EQ(changes, (std::vector<double>{100, 90}));
}

TEST_F(SliderTest, PressOnTheHandleMovesTheValueToThePointer) {
    root->set_width(400, Unit::Px);
    Slider* s = make();
    s->set_width(300, Unit::Px);
    ctx.get_document()->show();
    // The bar has no width until the document is shown and laid out, and the pointer positions
    // below are worked out from that width.
    ui_state->context->update();
    Clickable* bar = s->get_bar();
    float width = bar->get_client_width();
    ASSERT_GT(width, 0);
    float x = bar->get_absolute_left() + width / 4;
    // The press is sent to the handle, but the position is measured along the bar: a quarter of
    // its width in 0..100 is 25.
    send(s->get_handle(), "mousedown", {{"button", 0}, {"mouse_x", x}});
    EXPECT_NEAR(s->get_value(), 25, 1e-4);
    ASSERT_FALSE(changes.empty());
    EXPECT_NEAR(changes.back(), 25, 1e-4);
    EXPECT_EQ(ui_state->context->focus_element(), s->get_node()) << "the slider takes focus";
    // A pointer 50 pixels left of the bar is held to the minimum instead of giving a negative
    // value.
    send(s->get_bar(), "drag", {{"mouse_x", bar->get_absolute_left() - 50}});
    EXPECT_EQ(s->get_value(), 0);
}

TEST_F(SliderTest, FocusPulsesTheHandleEveryFrame) {
    Slider* s = make();
    frame();
    std::vector<bool> focus;
    s->set_focus_callback([&](bool f) { focus.push_back(f); });
    send(s, "focus");
    EXPECT_TRUE(s->get_handle()->is_style_enabled("focus"));
    const Color pulse_start{162, 239, 246, 255};
    const Color pulse_middle{23, 214, 232, 255};
    clock.since_start = std::chrono::milliseconds(0);
    frame();
    EXPECT_EQ(local(s->get_handle(), PropertyId::BackgroundColor), colour(pulse_start));
    // No event is sent between the two frames, so the colour can only move on if the pulse update
    // runs again by itself.
    clock.since_start = std::chrono::milliseconds(375);
    frame();
    EXPECT_EQ(local(s->get_handle(), PropertyId::BackgroundColor), colour(pulse_middle))
        << "the update queued itself again";
    send(s, "blur");
    frame();
    EXPECT_EQ(local(s->get_handle(), PropertyId::BackgroundColor), colour({204, 204, 204, 255}));
    EXPECT_EQ(focus, (std::vector<bool>{true, false}));
}

TEST_F(SliderTest, DisablingGreysTheHandleAndStopsFocus) {
    Slider* s = make();
    s->set_enabled(false);
    EXPECT_FALSE(s->get_handle()->is_enabled());
    EXPECT_EQ(local(s->get_handle(), PropertyId::BackgroundColor), colour({102, 102, 102, 255}));
    // Focus is blocked by a property set on the slider itself, while the grey colour is set on its
    // handle.
    EXPECT_TRUE(local(s, PropertyId::Focus).is_keyword(PropertyId::Focus, "none"));
    s->set_enabled(true);
    EXPECT_EQ(local(s->get_handle(), PropertyId::BackgroundColor), colour({204, 204, 204, 255}));
}

// Whatever type goes in, the value is kept as a double: 7 reads back as 7.0, and 2.5 read as an
// unsigned integer gives 2. An empty variant leaves the previous 2.5 in place.
TEST_F(SliderTest, InputValues) {
    Slider* s = make();
    s->set_input_value(uint32_t{7});
    EXPECT_EQ(s->get_input_value_double(), 7.0);
    s->set_input_value(2.5f);
    EXPECT_EQ(s->get_input_value_u32(), 2u);
    s->set_input_value(std::monostate{});
    EXPECT_EQ(s->get_value(), 2.5);
}

}  // namespace
}  // namespace vanticui::test
