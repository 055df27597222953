/*
 * Builds the controller state the console reads from a port: a 16-bit button word and a stick
 * position. Port 0 merges gamepad and keyboard bindings, port 1 adds a fixed keypad layout to its
 * gamepad, and ports 2 and 3 use gamepad bindings alone. The gamepad filter is set to the port
 * before the controller reads and cleared after them.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>

#include "input_state.h"

namespace vantic {
namespace {

struct ButtonBit {
    GameInput input;
    uint16_t bit;
};

// The console's button word; bits 0x0040 and 0x0080 are never set.
constexpr ButtonBit kButtonBits[] = {
    {GameInput::A, 0x8000},         {GameInput::B, 0x4000},         {GameInput::Z, 0x2000},
    {GameInput::START, 0x1000},     {GameInput::L, 0x0020},         {GameInput::R, 0x0010},
    {GameInput::C_UP, 0x0008},      {GameInput::C_LEFT, 0x0002},    {GameInput::C_DOWN, 0x0004},
    {GameInput::C_RIGHT, 0x0001},   {GameInput::DPAD_UP, 0x0800},   {GameInput::DPAD_RIGHT, 0x0100},
    {GameInput::DPAD_DOWN, 0x0400}, {GameInput::DPAD_LEFT, 0x0200},
};

// Port 1's fixed numeric-keypad layout, whatever the bindings say.
struct KeypadKey {
    SDL_Scancode scancode;
    uint16_t bit;
};
constexpr KeypadKey kKeypadLayout[] = {
    {SDL_SCANCODE_KP_0, 0x8000},        {SDL_SCANCODE_KP_PERIOD, 0x4000}, {SDL_SCANCODE_KP_PLUS, 0x2000},
    {SDL_SCANCODE_KP_ENTER, 0x1000},    {SDL_SCANCODE_KP_7, 0x0020},      {SDL_SCANCODE_KP_9, 0x0010},
    {SDL_SCANCODE_KP_MINUS, 0x0008},    {SDL_SCANCODE_KP_5, 0x0004},      {SDL_SCANCODE_KP_DIVIDE, 0x0002},
    {SDL_SCANCODE_KP_MULTIPLY, 0x0001}, {SDL_SCANCODE_KP_8, 0x0800},      {SDL_SCANCODE_KP_2, 0x0400},
    {SDL_SCANCODE_KP_4, 0x0200},        {SDL_SCANCODE_KP_6, 0x0100},
};

// Both binding slots of an input. Callers keep the returned array in a local, because the span
// they pass on only borrows it.
std::array<InputField, 2> slots(GameInput input, InputDevice device) {
    return {get_input_binding(input, 0, device), get_input_binding(input, 1, device)};
}

float analog(GameInput input, InputDevice device) {
    auto fields = slots(input, device);
    return get_input_analog(std::span<const InputField>(fields));
}

bool digital(GameInput input, InputDevice device) {
    auto fields = slots(input, device);
    return get_input_digital(std::span<const InputField>(fields));
}

}  // namespace

bool get_n64_input(int port, uint16_t* buttons, float* x, float* y) {
    // Ports 0 and 1 answer without a gamepad, since keys can drive them. Port 2 needs at least
    // three gamepads and port 3 four. On false the outputs are left untouched.
    if (port < 0 || port > 3 || (port >= 2 && port >= get_gamepad_count())) {
        return false;
    }
    // The port still counts as connected, with everything released.
    if (game_input_disabled()) {
        *buttons = 0;
        *x = 0.0f;
        *y = 0.0f;
        return true;
    }

    set_gamepad_filter(port);
    uint16_t word = 0;
    for (const ButtonBit& b : kButtonBits) {
        if (digital(b.input, InputDevice::Controller) || (port == 0 && digital(b.input, InputDevice::Keyboard))) {
            word |= b.bit;
        }
    }
    if (port == 1) {
        auto& s = detail::state();
        const Uint8* keys = s.keys;
        int numkeys = s.numkeys;
        for (const KeypadKey& k : kKeypadLayout) {
            // The key array is null until it has been published, and a scancode must lie below its
            // length before it is used as an index.
            if (keys && k.scancode < numkeys && keys[k.scancode]) {
                word |= k.bit;
            }
        }
    }
    float stick_x =
        analog(GameInput::X_AXIS_POS, InputDevice::Controller) - analog(GameInput::X_AXIS_NEG, InputDevice::Controller);
    float stick_y =
        analog(GameInput::Y_AXIS_POS, InputDevice::Controller) - analog(GameInput::Y_AXIS_NEG, InputDevice::Controller);
    // Must follow the last controller read; -1 selects no particular port.
    set_gamepad_filter(-1);

    // Applied before the keyboard is added, so the deadzone shapes only the gamepad's stick.
    apply_joystick_deadzone(stick_x, stick_y, &stick_x, &stick_y);
    if (port == 0) {
        // Keys add to the stick, so the sum can leave the range: 0.8 + 0.5 = 1.3 is clamped to 1.0
        // below.
        stick_x +=
            analog(GameInput::X_AXIS_POS, InputDevice::Keyboard) - analog(GameInput::X_AXIS_NEG, InputDevice::Keyboard);
        stick_y +=
            analog(GameInput::Y_AXIS_POS, InputDevice::Keyboard) - analog(GameInput::Y_AXIS_NEG, InputDevice::Keyboard);
    }
    *buttons = word;
    *x = std::clamp(stick_x, -1.0f, 1.0f);
    *y = std::clamp(stick_y, -1.0f, 1.0f);
    return true;
}

}  // namespace vantic
