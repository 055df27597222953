/*
 * Stores the player's bindings and supplies the names and default fields of the game inputs.
 * Bindings sit in two global tables, one per device, indexed by game input and then by slot, each
 * cell being one packed InputField in an atomic. The name tables use the same index, so they must
 * stay in the order of the GameInput enum. The defaults are separate constants that nothing here
 * copies into the binding tables; a cell reads as the empty field until set_input_binding fills
 * it.
 */
#include "game/input/bindings.h"

#include <array>
#include <atomic>
#include <stdexcept>

namespace vantic {
namespace {

// COUNT must remain the last enumerator, because its value, 21, sizes every table here.
constexpr size_t kNumInputs = size_t(GameInput::COUNT);

// Position is meaning: get_input_from_enum_name turns an index straight back into a GameInput. A
// forgotten entry would still compile and leave an empty string at the end.
const std::array<std::string, kNumInputs> input_enum_names = {
    "A",          "B",          "Z",          "START",      "L",           "R",           "C_UP",
    "C_LEFT",     "C_DOWN",     "C_RIGHT",    "DPAD_UP",    "DPAD_RIGHT",  "DPAD_DOWN",   "DPAD_LEFT",
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG", "X_AXIS_POS", "TOGGLE_MENU", "ACCEPT_MENU", "APPLY_MENU",
};

// Display names in the same order; the stick directions read as Up, Down, Left and Right here,
// unlike their enum names.
const std::array<std::string, kNumInputs> input_names = {
    "A",
    "B",
    "Z",
    "Start",
    "L",
    "R",
    "C Up",
    "C Left",
    "C Down",
    "C Right",
    "D-Pad Up",
    "D-Pad Right",
    "D-Pad Down",
    "D-Pad Left",
    "Up",
    "Down",
    "Left",
    "Right",
    "Toggle Menu",
    "Accept (Menu)",
    "Apply (Menu)",
};

using BindingTable = std::array<std::array<std::atomic<uint64_t>, 2>, kNumInputs>;
// A zero word unpacks to type 0 and id 0, so zeroed tables mean that nothing is bound.
BindingTable controller_input_mappings{};
BindingTable keyboard_input_mappings{};

// Every device value other than Controller, Count included, selects the keyboard table.
BindingTable& table_for(InputDevice device) {
    return device == InputDevice::Controller ? controller_input_mappings : keyboard_input_mappings;
}

std::array<std::atomic<uint64_t>, 2>& row_for(GameInput input, InputDevice device) {
    // The cast turns a negative input into a very large index, so the single comparison below
    // rejects both ends of the range.
    size_t index = size_t(input);
    if (index >= kNumInputs) {
        throw std::out_of_range("array::at");
    }
    return table_for(device)[index];
}

constexpr InputField key(int32_t scancode) { return {kInputTypeKeyboard, scancode}; }
constexpr InputField button(int32_t number) { return {kInputTypeControllerButton, number}; }
constexpr InputField axis(int32_t id) { return {kInputTypeControllerAxis, id}; }

}  // namespace

int32_t get_num_inputs() { return int32_t(kNumInputs); }

// The reference points into a constant table that lives as long as the program, so callers may
// keep it.
const std::string& get_input_name(GameInput input) { return input_names.at(size_t(input)); }

const std::string& get_input_enum_name(GameInput input) { return input_enum_names.at(size_t(input)); }

GameInput get_input_from_enum_name(const std::string& name) {
    for (size_t i = 0; i < kNumInputs; i++) {
        if (input_enum_names[i] == name) {
            return GameInput(i);
        }
    }
    return GameInput::COUNT;
}

InputField get_input_binding(GameInput input, int slot, InputDevice device) {
    // The row is looked up before the slot is checked, so a bad input throws even when the slot is
    // bad too.
    auto& row = row_for(input, device);
    if (slot != 0 && slot != 1) {
        return InputField{};
    }
    // One load fetches type and id together, so a reader can't combine the type of one binding
    // with the id of another.
    return InputField::unpack(row[slot].load(std::memory_order_acquire));
}

void set_input_binding(GameInput input, int slot, InputDevice device, InputField field) {
    auto& row = row_for(input, device);
    if (slot != 0 && slot != 1) {
        return;
    }
    // The release store pairs with the acquire load in get_input_binding.
    row[slot].store(field.pack(), std::memory_order_release);
}

// Maps by name because the struct's members are not in enum order. The returned reference is valid
// only as long as this object.
const std::vector<InputField>& DefaultN64Mappings::for_input(GameInput input) const {
    switch (input) {
        case GameInput::A:
            return a;
        case GameInput::B:
            return b;
        case GameInput::Z:
            return z;
        case GameInput::START:
            return start;
        case GameInput::L:
            return l;
        case GameInput::R:
            return r;
        case GameInput::C_UP:
            return c_up;
        case GameInput::C_LEFT:
            return c_left;
        case GameInput::C_DOWN:
            return c_down;
        case GameInput::C_RIGHT:
            return c_right;
        case GameInput::DPAD_UP:
            return dpad_up;
        case GameInput::DPAD_RIGHT:
            return dpad_right;
        case GameInput::DPAD_DOWN:
            return dpad_down;
        case GameInput::DPAD_LEFT:
            return dpad_left;
        case GameInput::Y_AXIS_POS:
            return analog_up;
        case GameInput::Y_AXIS_NEG:
            return analog_down;
        case GameInput::X_AXIS_NEG:
            return analog_left;
        case GameInput::X_AXIS_POS:
            return analog_right;
        case GameInput::TOGGLE_MENU:
            return toggle_menu;
        case GameInput::ACCEPT_MENU:
            return accept_menu;
        case GameInput::APPLY_MENU:
            return apply_menu;
        // COUNT is no real input; it reaches the throw below, as do values outside the enum.
        case GameInput::COUNT:
            break;
    }
    throw std::out_of_range("array::at");
}

// SDL scancodes.
const DefaultN64Mappings default_n64_keyboard_mappings = {
    .a = {key(44)},
    .b = {key(225)},
    .l = {key(8)},
    .r = {key(21)},
    .z = {key(20)},
    .start = {key(40)},
    .c_left = {key(80)},
    .c_right = {key(79)},
    .c_up = {key(82)},
    .c_down = {key(81)},
    .dpad_left = {key(13)},
    .dpad_right = {key(15)},
    .dpad_up = {key(12)},
    .dpad_down = {key(14)},
    .analog_left = {key(4)},
    .analog_right = {key(7)},
    .analog_up = {key(26)},
    .analog_down = {key(22)},
    .toggle_menu = {key(41)},
    .accept_menu = {key(40)},
    .apply_menu = {key(9)},
};

// SDL game-controller buttons; axes as SDL axis + 1 with the sign as direction (SDL's y axes grow downwards).
const DefaultN64Mappings default_n64_controller_mappings = {
    .a = {button(0)},
    .b = {button(2)},
    .l = {button(9)},
    .r = {axis(6)},
    .z = {axis(5)},
    .start = {button(6)},
    .c_left = {axis(-3), button(3)},
    .c_right = {axis(3), button(1)},
    .c_up = {axis(-4), button(8)},
    .c_down = {axis(4), button(10)},
    .dpad_left = {button(13)},
    .dpad_right = {button(14)},
    .dpad_up = {button(11)},
    .dpad_down = {button(12)},
    .analog_left = {axis(-1)},
    .analog_right = {axis(1)},
    .analog_up = {axis(-2)},
    .analog_down = {axis(2)},
    .toggle_menu = {button(4)},
    .accept_menu = {button(0)},
    .apply_menu = {button(2), button(6)},
};

}  // namespace vantic
