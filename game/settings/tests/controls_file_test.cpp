/*
 * Checks how controls.json becomes input bindings, and how the reset and assign functions treat
 * the two slots of each input. The bindings are shared by the whole process, so the tests first
 * fill them with a junk value or reset them. Junk that is still there after a call shows that the
 * slot was not written. An empty value shows that it was cleared, and the two results are kept
 * apart throughout.
 */
#include <gtest/gtest.h>

#include "game/settings/settings_files.h"
#include "test_folder.h"

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;
using vantic::GameInput;
using vantic::InputDevice;
using vantic::InputField;

namespace {

// The value of a cleared slot.
constexpr InputField kEmpty{};
// The first number is the input type and the second the input id. This pair differs from every
// default that the tests expect, so it can't be mistaken for a loaded binding.
constexpr InputField kJunk{1, 99};

// Overwrites both slots of every input on both devices, so no binding from an earlier test can
// make a check pass.
void fill_with_junk() {
    for (int i = 0; i < vantic::get_num_inputs(); i++) {
        for (auto device : {InputDevice::Keyboard, InputDevice::Controller}) {
            vantic::set_input_binding(GameInput(i), 0, device, kJunk);
            vantic::set_input_binding(GameInput(i), 1, device, kJunk);
        }
    }
}

InputField binding(GameInput input, int slot, InputDevice device) {
    return vantic::get_input_binding(input, slot, device);
}

}  // namespace

TEST(ControlsFile, DeviceMissingFromTheFileGetsItsCompleteDefaults) {
    TestFolder folder;
    // Only one keyboard input is given and "controller" is absent, so one load covers a listed
    // input, an unlisted input and an unlisted device.
    write_file(folder / "controls.json", R"({"keyboard": {"A": [{"input_type": 1, "input_id": 4},
                                                               {"input_type": 1, "input_id": 5}]}})");
    fill_with_junk();
    ASSERT_TRUE(qvc::load_controls_config(folder / "controls.json"));
    EXPECT_EQ(binding(GameInput::A, 0, InputDevice::Keyboard), (InputField{1, 4}));
    EXPECT_EQ(binding(GameInput::A, 1, InputDevice::Keyboard), (InputField{1, 5}));
    // Inputs missing under "keyboard" take their default list without clearing slot 1.
    EXPECT_EQ(binding(GameInput::B, 0, InputDevice::Keyboard), (InputField{1, 225}));
    // One default entry fills slot 0 only, so the junk in slot 1 shows that it was not touched.
    EXPECT_EQ(binding(GameInput::B, 1, InputDevice::Keyboard), kJunk);
    // The controller comes whole from its defaults, both slots written.
    EXPECT_EQ(binding(GameInput::A, 0, InputDevice::Controller), (InputField{3, 0}));
    // Unlike B on the keyboard, slot 1 is cleared here, because the device is missing from the
    // file altogether.
    EXPECT_EQ(binding(GameInput::A, 1, InputDevice::Controller), kEmpty);
    EXPECT_EQ(binding(GameInput::C_LEFT, 0, InputDevice::Controller), (InputField{4, -3}));
    EXPECT_EQ(binding(GameInput::C_LEFT, 1, InputDevice::Controller), (InputField{3, 3}));
    // Loading fills the gaps in memory only; the start of the file still reads as the test wrote
    // it, without the indentation of a saved file.
    EXPECT_EQ(read_file(folder / "controls.json").substr(0, 14), R"({"keyboard": {)");
}

// Each case puts one value under C_UP. A list with a bad element is dropped as a whole and slot 0
// takes the default {1, 82}, while an empty list is valid and changes nothing. Types and ids must
// be whole numbers and the type can't be negative, but there is no upper limit, so {9, -123} is
// kept.
TEST(ControlsFile, PerInputCases) {
    struct Case {
        const char* name;
        const char* value;  // JSON under "keyboard"."C_UP"
        // kJunk here means that the load must leave the slot alone.
        InputField slot0, slot1;
    };
    const Case cases[] = {
        {"empty array keeps both slots", "[]", kJunk, kJunk},
        {"one element sets slot 0 only", R"([{"input_type": 1, "input_id": 7}])", InputField{1, 7}, kJunk},
        {"third element ignored",
         R"([{"input_type": 1, "input_id": 7}, {"input_type": 3, "input_id": 2}, {"input_type": 1, "input_id": 9}])",
         InputField{1, 7}, InputField{3, 2}},
        {"not an array takes the defaults", R"({"input_type": 1})", InputField{1, 82}, kJunk},
        {"missing id takes the defaults", R"([{"input_type": 1}])", InputField{1, 82}, kJunk},
        {"string type takes the defaults", R"([{"input_type": "1", "input_id": 7}])", InputField{1, 82}, kJunk},
        {"negative type takes the defaults", R"([{"input_type": -1, "input_id": 7}])", InputField{1, 82}, kJunk},
        {"fractional id takes the defaults", R"([{"input_type": 1, "input_id": 7.5}])", InputField{1, 82}, kJunk},
        {"element not an object takes the defaults", R"([7, 8])", InputField{1, 82}, kJunk},
        {"unchecked range is kept", R"([{"input_type": 9, "input_id": -123}])", InputField{9, -123}, kJunk},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        write_file(folder / "controls.json", std::string(R"({"keyboard": {"C_UP": )") + c.value + "}}");
        // Repeated for every case, since the bindings of the previous one would otherwise still be
        // in place.
        fill_with_junk();
        ASSERT_TRUE(qvc::load_controls_config(folder / "controls.json")) << c.name;
        EXPECT_EQ(binding(GameInput::C_UP, 0, InputDevice::Keyboard), c.slot0) << c.name;
        EXPECT_EQ(binding(GameInput::C_UP, 1, InputDevice::Keyboard), c.slot1) << c.name;
    }

    // A device member that is not an object: every input of it takes its default list.
    TestFolder folder;
    // The member is present but unusable, which is not the same as absent: defaults are assigned
    // input by input, without clearing.
    write_file(folder / "controls.json", R"({"controller": 5})");
    fill_with_junk();
    ASSERT_TRUE(qvc::load_controls_config(folder / "controls.json"));
    EXPECT_EQ(binding(GameInput::C_UP, 0, InputDevice::Controller), (InputField{4, -4}));
    // C_UP has two default entries on the controller, so both slots are written.
    EXPECT_EQ(binding(GameInput::C_UP, 1, InputDevice::Controller), (InputField{3, 8}));
    // A has a single entry, so its slot 1 keeps the junk; in the first test, where the device was
    // absent, the same slot ended empty.
    EXPECT_EQ(binding(GameInput::A, 1, InputDevice::Controller), kJunk);
}

// A full round trip: known bindings, two changes, save, junk, load. The junk between saving and
// loading proves that the values come from the file and not from memory.
TEST(ControlsFile, SavedBindingsLoadBackUnchanged) {
    TestFolder folder;
    qvc::reset_input_bindings();
    // One change in each slot and on each device, so a mix-up of slots or devices in the file
    // would show.
    vantic::set_input_binding(GameInput::Z, 1, InputDevice::Keyboard, {1, 224});
    vantic::set_input_binding(GameInput::APPLY_MENU, 0, InputDevice::Controller, {4, -6});
    ASSERT_TRUE(qvc::save_controls_config(folder / "controls.json"));
    fill_with_junk();
    ASSERT_TRUE(qvc::load_controls_config(folder / "controls.json"));
    EXPECT_EQ(binding(GameInput::Z, 1, InputDevice::Keyboard), (InputField{1, 224}));
    EXPECT_EQ(binding(GameInput::APPLY_MENU, 0, InputDevice::Controller), (InputField{4, -6}));
    // Not changed above, so this is the default from the reset, carried through the file beside
    // the changed slot 0.
    EXPECT_EQ(binding(GameInput::APPLY_MENU, 1, InputDevice::Controller), (InputField{3, 6}));
    // An empty slot has to be saved too: a list with one element would leave the junk in slot 1.
    EXPECT_EQ(binding(GameInput::A, 1, InputDevice::Keyboard), kEmpty);
}

// The steps build on each other: every check depends on the bindings that the calls before it left
// behind.
TEST(ControlsFile, ResetOperations) {
    fill_with_junk();
    qvc::reset_single_input_binding(InputDevice::Keyboard, GameInput::START);
    EXPECT_EQ(binding(GameInput::START, 0, InputDevice::Keyboard), (InputField{1, 40}));
    EXPECT_EQ(binding(GameInput::START, 1, InputDevice::Keyboard), kEmpty) << "one-entry list clears slot 1";
    // Resetting one device leaves the same input on the other device alone.
    EXPECT_EQ(binding(GameInput::START, 0, InputDevice::Controller), kJunk);

    qvc::reset_kb_input_bindings();
    EXPECT_EQ(binding(GameInput::X_AXIS_NEG, 0, InputDevice::Keyboard), (InputField{1, 4}));
    // Still junk after the keyboard reset; the controller gets its defaults only from the next
    // call.
    EXPECT_EQ(binding(GameInput::X_AXIS_NEG, 0, InputDevice::Controller), kJunk);
    qvc::reset_cont_input_bindings();
    EXPECT_EQ(binding(GameInput::X_AXIS_NEG, 0, InputDevice::Controller), (InputField{4, -1}));

    // assign_mapping with an empty list changes nothing; with one entry it leaves slot 1 alone.
    qvc::assign_mapping(InputDevice::Keyboard, GameInput::L, {});
    // {1, 8} is the default left by the keyboard reset above, so the empty list wrote nothing.
    EXPECT_EQ(binding(GameInput::L, 0, InputDevice::Keyboard), (InputField{1, 8}));
    // Put back because the reset may have changed slot 1, and the next check needs a value that
    // only an untouched slot can hold.
    vantic::set_input_binding(GameInput::L, 1, InputDevice::Keyboard, kJunk);
    qvc::assign_mapping(InputDevice::Keyboard, GameInput::L, {{1, 10}});
    EXPECT_EQ(binding(GameInput::L, 0, InputDevice::Keyboard), (InputField{1, 10}));
    EXPECT_EQ(binding(GameInput::L, 1, InputDevice::Keyboard), kJunk);
    // The complete form writes both slots whatever the list holds, so an empty list clears them.
    qvc::assign_mapping_complete(InputDevice::Keyboard, GameInput::L, {});
    EXPECT_EQ(binding(GameInput::L, 0, InputDevice::Keyboard), kEmpty);
    EXPECT_EQ(binding(GameInput::L, 1, InputDevice::Keyboard), kEmpty);
}
