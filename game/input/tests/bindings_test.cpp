/*
 * Checks the binding tables, their names and defaults, and the display text of bindings. The tests
 * share one process-wide set of bindings, so a write in one is visible to those that run later.
 * The last test runs a writer thread against a reader to show that a binding's type and id change
 * as one value.
 */
#include "game/input/bindings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "game/input/input_field.h"

using vantic::GameInput;
using vantic::InputDevice;
using vantic::InputField;

TEST(Bindings, NamesAndLookups) {
    EXPECT_EQ(vantic::get_num_inputs(), 21);
    EXPECT_EQ(vantic::get_input_enum_name(GameInput::C_LEFT), "C_LEFT");
    EXPECT_EQ(vantic::get_input_name(GameInput::C_LEFT), "C Left");
    EXPECT_EQ(vantic::get_input_name(GameInput::Y_AXIS_POS), "Up");
    EXPECT_EQ(vantic::get_input_name(GameInput::APPLY_MENU), "Apply (Menu)");
    EXPECT_EQ(vantic::get_input_from_enum_name("A"), GameInput::A);
    // Lookup is case-sensitive, and an unknown name gives COUNT rather than an exception.
    EXPECT_EQ(vantic::get_input_from_enum_name("a"), GameInput::COUNT);
    EXPECT_EQ(vantic::get_input_from_enum_name("APPLY_MENU"), GameInput::APPLY_MENU);
    // The round trip would catch two inputs sharing one enum name, or a name table out of step
    // with the enum.
    for (int i = 0; i < vantic::get_num_inputs(); i++) {
        EXPECT_EQ(vantic::get_input_from_enum_name(vantic::get_input_enum_name(GameInput(i))), GameInput(i));
    }
    // COUNT is the first value past the end and -1 lies before the start; both must be rejected.
    EXPECT_THROW(vantic::get_input_name(GameInput::COUNT), std::out_of_range);
    EXPECT_THROW(vantic::get_input_enum_name(GameInput(-1)), std::out_of_range);
}

TEST(Bindings, SlotsOutsideZeroAndOneAreInert) {
    vantic::set_input_binding(GameInput::B, 0, InputDevice::Keyboard, {1, 5});
    vantic::set_input_binding(GameInput::B, 1, InputDevice::Keyboard, {3, -2});
    // Slot 2 does not exist. The write must be ignored without an exception and must not spill
    // into slots 0 or 1, which the reads below confirm.
    vantic::set_input_binding(GameInput::B, 2, InputDevice::Keyboard, {1, 6});
    EXPECT_EQ(vantic::get_input_binding(GameInput::B, 0, InputDevice::Keyboard), (InputField{1, 5}));
    EXPECT_EQ(vantic::get_input_binding(GameInput::B, 1, InputDevice::Keyboard), (InputField{3, -2}));
    EXPECT_EQ(vantic::get_input_binding(GameInput::B, 2, InputDevice::Keyboard), InputField{});
    // The keyboard writes must not leak into the controller table. This expects that table to hold
    // nothing for B yet.
    EXPECT_EQ(vantic::get_input_binding(GameInput::B, 0, InputDevice::Controller), InputField{});
    // Any device value but the controller's selects the keyboard table.
    EXPECT_EQ(vantic::get_input_binding(GameInput::B, 0, InputDevice(7)), (InputField{1, 5}));
    // Written out by hand because EXPECT_THROW cannot check the message. An input out of range
    // throws, whereas a slot out of range is silently ignored.
    try {
        vantic::get_input_binding(GameInput(21), 0, InputDevice::Keyboard);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "array::at");
    }
    EXPECT_THROW(vantic::set_input_binding(GameInput(40), 0, InputDevice::Keyboard, {}), std::out_of_range);
    // Both halves of a slot travel together, including the sign of the id.
    EXPECT_EQ(InputField::unpack(InputField{0xFFFFFFFFu, -7}.pack()), (InputField{0xFFFFFFFFu, -7}));
}

TEST(Bindings, DefaultSets) {
    const auto& kb = vantic::default_n64_keyboard_mappings;
    const auto& pad = vantic::default_n64_controller_mappings;
    // Every input has exactly one default key, so none is unreachable from the keyboard.
    for (int i = 0; i < vantic::get_num_inputs(); i++) {
        EXPECT_EQ(kb.for_input(GameInput(i)).size(), 1u) << i;
        EXPECT_EQ(kb.for_input(GameInput(i))[0].input_type, 1u) << i;
    }
    EXPECT_EQ(kb.for_input(GameInput::B), (std::vector<InputField>{{1, 225}}));
    EXPECT_EQ(kb.for_input(GameInput::Y_AXIS_POS), (std::vector<InputField>{{1, 26}}));
    // Fields read as type and id: {4, -3} is axis 2 in its negative direction and {3, 3} is button
    // 3, so this input fills both slots.
    EXPECT_EQ(pad.for_input(GameInput::C_LEFT), (std::vector<InputField>{{4, -3}, {3, 3}}));
    EXPECT_EQ(pad.for_input(GameInput::Z), (std::vector<InputField>{{4, 5}}));
    // SDL's vertical stick axis grows downwards, so pushing up is the negative direction of axis
    // 1, stored as -2.
    EXPECT_EQ(pad.for_input(GameInput::Y_AXIS_POS), (std::vector<InputField>{{4, -2}}));
    EXPECT_EQ(pad.for_input(GameInput::DPAD_RIGHT), (std::vector<InputField>{{3, 14}}));
    EXPECT_EQ(pad.for_input(GameInput::APPLY_MENU), (std::vector<InputField>{{3, 2}, {3, 6}}));
}

TEST(InputDisplayNames, EveryBranch) {
    struct Case {
        InputField field;
        const char* text;
    };
    // Most entries sit at the ends of a range or just outside it, where an off-by-one would show:
    // button 14 has a symbol, 15 does not, and 20 has one again between 19 and 21.
    const Case cases[] = {
        {{0, 0}, ""},
        {{0, 12}, ""},
        // Keys: letters, digits, function keys, the named keys, shifts, and the scancode fallback.
        {{1, 4}, "\uFF21"},
        {{1, 29}, "\uFF3A"},
        {{1, 30}, "\uFF11"},
        {{1, 38}, "\uFF19"},
        {{1, 39}, "\uFF10"},
        {{1, 58}, "\u2460"},
        {{1, 69}, "\u246B"},
        {{1, 40}, "\u242E"},
        {{1, 41}, "\u242F"},
        {{1, 44}, "\u243A"},
        {{1, 57}, "\u242C"},
        {{1, 76}, "\u2437"},
        {{1, 79}, "\u23F5"},
        {{1, 82}, "\u23F6"},
        {{1, 83}, "\u2433"},
        {{1, 225}, "L\u2429"},
        {{1, 229}, "R\u2429"},
        {{1, 224}, "224"},
        {{1, 3}, "3"},
        {{1, 70}, "\u2430"},
        {{1, 84}, "84"},
        // Buttons.
        {{3, 0}, "\u21A7"},
        {{3, 1}, "\u21A6"},
        {{3, 4}, "\u21FA"},
        {{3, 6}, "\u21FB"},
        {{3, 9}, "\u2198"},
        {{3, 14}, "\u21A0"},
        {{3, 15}, "Button 15"},
        {{3, 19}, "Button 19"},
        {{3, 20}, "\u21E7"},
        {{3, 21}, "Button 21"},
        {{3, -1}, "Button -1"},
        // Axes, both directions, and beyond the six.
        {{4, 1}, "\u21C0"},
        {{4, -1}, "\u21BC"},
        {{4, 2}, "\u21C2"},
        {{4, -2}, "\u21BE"},
        {{4, 4}, "\u21C3"},
        {{4, -4}, "\u21BF"},
        {{4, 5}, "\u2196"},
        {{4, -5}, "\u21DC"},
        {{4, 6}, "\u2197"},
        {{4, -6}, "\u21DD"},
        {{4, 7}, "Axis 6+"},
        {{4, -9}, "Axis 8-"},
        {{4, 0}, "Axis -1-"},
        // Types without a symbol.
        {{2, 5}, "2,5"},
        {{9, -3}, "9,-3"},
    };
    for (const Case& c : cases) {
        // The type and id are printed on failure because the symbols themselves are hard to tell
        // apart in a log.
        EXPECT_EQ(c.field.to_string(), c.text) << c.field.input_type << "," << c.field.input_id;
    }
}

TEST(Bindings, ReadersNeverSeeHalfAWrite) {
    // The two values differ in both type and id, so a mix such as {1, -6} would match neither and
    // expose a torn read.
    const InputField first{1, 44}, second{3, -6};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; i++) {
            vantic::set_input_binding(GameInput::A, 0, InputDevice::Controller, i % 2 ? first : second);
        }
        done = true;
    });
    size_t reads = 0;
    // The second condition guarantees at least one read even if the writer finishes before this
    // loop starts.
    while (!done || reads == 0) {
        InputField seen = vantic::get_input_binding(GameInput::A, 0, InputDevice::Controller);
        // The empty field is accepted because the reader may get there before the first write.
        ASSERT_TRUE(seen == first || seen == second || seen == InputField{}) << seen.input_type << "," << seen.input_id;
        reads++;
    }
    writer.join();
}
