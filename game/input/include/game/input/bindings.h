#pragma once
// The game inputs the player binds, the two binding slots per device and input, and their defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "game/input/input_field.h"

namespace vantic {

enum class GameInput : int32_t {
    A,
    B,
    Z,
    START,
    L,
    R,
    C_UP,
    C_LEFT,
    C_DOWN,
    C_RIGHT,
    DPAD_UP,
    DPAD_RIGHT,
    DPAD_DOWN,
    DPAD_LEFT,
    Y_AXIS_POS,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    TOGGLE_MENU,
    ACCEPT_MENU,
    APPLY_MENU,
    COUNT,
};

int32_t get_num_inputs();
// Both throw std::out_of_range for inputs outside the 21.
const std::string& get_input_name(GameInput input);
const std::string& get_input_enum_name(GameInput input);
// GameInput::COUNT when no input has that enum name (case-sensitive).
GameInput get_input_from_enum_name(const std::string& name);

// Slots other than 0 and 1 read as the empty field and are never written. An input above 20 throws
// std::out_of_range("array::at"). Each slot is one atomic word: the menus write while game threads read.
InputField get_input_binding(GameInput input, int slot, InputDevice device);
void set_input_binding(GameInput input, int slot, InputDevice device, InputField field);

// Candidate fields per game input; the first is slot 0's default, the second (when present) slot 1's.
struct DefaultN64Mappings {
    std::vector<InputField> a;
    std::vector<InputField> b;
    std::vector<InputField> l;
    std::vector<InputField> r;
    std::vector<InputField> z;
    std::vector<InputField> start;
    std::vector<InputField> c_left;
    std::vector<InputField> c_right;
    std::vector<InputField> c_up;
    std::vector<InputField> c_down;
    std::vector<InputField> dpad_left;
    std::vector<InputField> dpad_right;
    std::vector<InputField> dpad_up;
    std::vector<InputField> dpad_down;
    std::vector<InputField> analog_left;
    std::vector<InputField> analog_right;
    std::vector<InputField> analog_up;
    std::vector<InputField> analog_down;
    std::vector<InputField> toggle_menu;
    std::vector<InputField> accept_menu;
    std::vector<InputField> apply_menu;

    const std::vector<InputField>& for_input(GameInput input) const;
};

extern const DefaultN64Mappings default_n64_keyboard_mappings;
extern const DefaultN64Mappings default_n64_controller_mappings;

}  // namespace vantic
