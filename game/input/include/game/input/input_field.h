#pragma once
// One physical input (a key, a controller button or a controller axis direction) and its display text.
#include <cstdint>
#include <string>

namespace vantic {

enum class InputDevice : int32_t { Controller = 0, Keyboard = 1, Count = 2 };

// input_type: 0 none, 1 keyboard scancode, 2 display only, 3 controller button, 4 controller axis (SDL axis + 1,
// negated for the negative direction).
struct InputField {
    uint32_t input_type = 0;
    int32_t input_id = 0;

    bool operator==(const InputField&) const = default;
    // The text the controls menu shows; keys, buttons and axes become symbols of the prompt font.
    std::string to_string() const;

    // Both fields in one word, so a binding is stored and loaded whole.
    uint64_t pack() const { return (uint64_t{input_type} << 32) | uint32_t(input_id); }
    static InputField unpack(uint64_t word) { return {uint32_t(word >> 32), int32_t(uint32_t(word))}; }
};

inline constexpr uint32_t kInputTypeNone = 0;
inline constexpr uint32_t kInputTypeKeyboard = 1;
inline constexpr uint32_t kInputTypeDisplayOnly = 2;
inline constexpr uint32_t kInputTypeControllerButton = 3;
inline constexpr uint32_t kInputTypeControllerAxis = 4;

std::string keyboard_input_to_string(int32_t scancode);
std::string controller_button_to_string(int32_t button);
std::string controller_axis_to_string(int32_t axis);

}  // namespace vantic
