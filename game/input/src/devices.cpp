/*
 * Turns SDL's keyboard, mouse, motion and controller data into the values the game asks for. Each
 * poll_inputs call refreshes the keyboard view, the port order and the motion deltas, and advances
 * the rumble; buttons and axes are read from SDL at the moment of the query. controller_mutex
 * guards the controller lists and rumble levels, pending_mutex the motion sums. Bindings are
 * evaluated through get_input_digital and get_input_analog, which dispatch on the field's type.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/platform/files.h"
#include "base/platform/log.h"
#include "game/settings/user_settings.h"
#include "input_state.h"

namespace vantic {
namespace detail {

// Constructed on the first call, which the language makes thread-safe; every thread then shares
// the same instance.
InputState& state() {
    static InputState instance;
    return instance;
}

namespace {
// Held without a lock, so the hooks must be installed before other threads can use them.
InputUiHooks hooks;
}

const InputUiHooks& ui_hooks() { return hooks; }

bool is_capturing_input() { return hooks.is_context_capturing_input && hooks.is_context_capturing_input(); }

void queue_event(const SDL_Event& event) {
    if (hooks.queue_event) {
        hooks.queue_event(event);
    }
}

// The fallback only ends the scan; it leaves an already captured field in place.
void cancel_scan() {
    if (hooks.cancel_scanning_input) {
        hooks.cancel_scanning_input();
    } else {
        stop_scanning_input();
    }
}

int scanned_input_index() { return hooks.get_scanned_input_index ? hooks.get_scanned_input_index() : -1; }

// Closes the open and the waiting controllers, then returns the shared state to its start values.
// cur_controllers merely borrows handles, so it is cleared without closing anything. The two locks
// are taken one after the other, never nested.
void reset_input_state() {
    InputState& s = state();
    {
        std::lock_guard lock(s.controller_mutex);
        for (auto& [id, entry] : s.controller_states) {
            if (entry.controller) SDL_GameControllerClose(entry.controller);
        }
        for (SDL_GameController* controller : s.closing) SDL_GameControllerClose(controller);
        s.controller_states.clear();
        s.closing.clear();
        s.cur_controllers.clear();
        s.rumble_level = {};
    }
    for (auto& on : s.rumble_on) on = false;
    {
        std::lock_guard lock(s.pending_mutex);
        for (int i = 0; i < 2; i++) {
            s.rotation_delta[i] = s.mouse_delta[i] = s.pending_rotation[i] = s.pending_mouse[i] = 0.0f;
        }
    }
    // With a null pointer, keyboard queries answer false until the next poll.
    s.keys = nullptr;
    s.numkeys = 0;
    s.keymod = KMOD_NONE;
    s.cursor_enabled = true;
    s.right_analog_suppressed = false;
    s.scanned_input = 0;
    s.scanning_device = InputDevice::Count;
    reset_event_state();
}

}  // namespace detail

using detail::state;

namespace {
// Each thread starts at -1 and so reads every controller until it sets its own filter.
thread_local int gamepad_filter = -1;

// Return read while Alt is held belongs to the full-screen toggle, not to the game.
bool should_override_keystate(int32_t scancode, int modifiers) {
    return scancode == SDL_SCANCODE_RETURN && (modifiers & KMOD_ALT) != 0;
}

// The caller must hold controller_mutex, or a poll could rebuild the list and close handles during
// the loop. A filter beyond the last port selects nothing, so the reads come out as false or 0.
template <typename Fn>
void for_each_selected_controller(Fn&& fn) {
    auto& controllers = state().cur_controllers;
    if (gamepad_filter < 0) {
        for (SDL_GameController* controller : controllers) fn(controller);
    } else if (size_t(gamepad_filter) < controllers.size()) {
        fn(controllers[gamepad_filter]);
    }
}
}  // namespace

void set_input_ui_hooks(const InputUiHooks& new_hooks) { detail::hooks = new_hooks; }

void poll_inputs() {
    auto& s = state();
    int numkeys = 0;
    // SDL returns a pointer to its own key array, not a copy, so key states change as SDL
    // processes events, even between polls.
    s.keys = SDL_GetKeyboardState(&numkeys);
    s.numkeys = numkeys;
    s.keymod = SDL_GetModState();
    {
        std::lock_guard lock(s.controller_mutex);
        std::vector<std::pair<SDL_JoystickID, SDL_GameController*>> opened;
        for (auto& [id, entry] : s.controller_states) {
            if (entry.controller) opened.emplace_back(id, entry.controller);
        }
        // Instance ids grow with every connection, so the earliest-connected controller still present is port 0.
        std::sort(opened.begin(), opened.end());
        // The old list may still name handles that are closed below. Rebuilding and closing under
        // one lock keeps readers from seeing the state in between.
        s.cur_controllers.clear();
        for (auto& [id, controller] : opened) s.cur_controllers.push_back(controller);
        for (SDL_GameController* controller : s.closing) SDL_GameControllerClose(controller);
        s.closing.clear();
    }
    // Stands outside the block above because it locks controller_mutex itself. Each poll therefore
    // moves the rumble ramp by one step.
    update_rumble();
    std::lock_guard lock(s.pending_mutex);
    for (int i = 0; i < 2; i++) {
        // Hands over the motion gathered since the last poll and restarts the sums. Repeated reads
        // between two polls thus return the same movement.
        s.rotation_delta[i] = s.pending_rotation[i];
        s.mouse_delta[i] = s.pending_mouse[i];
        s.pending_rotation[i] = 0.0f;
        s.pending_mouse[i] = 0.0f;
    }
}

void set_rumble(int port, bool on) {
    // Other ports are ignored. The flag is only recorded here; update_rumble drives the motor.
    if (port >= 0 && port < 4) {
        state().rumble_on[port] = on;
    }
}

std::pair<uint32_t, uint32_t> get_connected_device_info(int port) {
    // Ports 0 and 1 report a controller even when none is attached, while port 2 needs at least
    // three controllers and port 3 needs four.
    if (port == 0 || port == 1 || ((port == 2 || port == 3) && get_gamepad_count() >= port + 1)) {
        return {1, 1};
    }
    return {0, 0};
}

void update_rumble() {
    auto& s = state();
    std::lock_guard lock(s.controller_mutex);
    for (size_t port = 0; port < 4; port++) {
        float old_level = s.rumble_level[port];
        // Switched on, the level climbs from 0 to 1 in six calls (0.17, 0.34 and so on, capped at
        // 1). Switched off, it fades: 1 becomes 0.91, then about 0.83, until it is held at 0.
        float level = s.rumble_on[port] ? std::min(old_level + 0.17f, 1.0f) : std::max(0.92f * old_level - 0.01f, 0.0f);
        s.rumble_level[port] = level;
        // Skips the motor only when it was already at rest, so the call that brings the level down
        // to 0 still sends the stop.
        if (port < s.cur_controllers.size() && !(old_level == 0.0f && level == 0.0f)) {
            // An S-shaped curve that keeps 0, 0.5 and 1 but softens the start: a level of 0.17
            // gives about 0.08.
            float smooth = (3.0f - 2.0f * level) * level * level;
            // The strength is kept within 0..100, so the product fits the motor's 16 bits.
            int32_t scale = get_rumble_strength() * 65535 / 100;
            auto intensity = Uint16(float(scale) * smooth);
            // Only the high-frequency motor is used. The duration, in milliseconds, is long enough
            // to hold the strength until a later call replaces it.
            SDL_GameControllerRumble(s.cur_controllers[port], 0, intensity, 1000000);
        }
    }
}

int get_gamepad_count() {
    auto& s = state();
    std::lock_guard lock(s.controller_mutex);
    return int(s.cur_controllers.size());
}

void set_gamepad_filter(int value) { gamepad_filter = value; }

bool controller_button_state(int32_t button) {
    if (button < 0 || button > 20) {
        return false;
    }
    auto& s = state();
    std::lock_guard lock(s.controller_mutex);
    bool down = false;
    for_each_selected_controller([&](SDL_GameController* controller) {
        down |= SDL_GameControllerGetButton(controller, SDL_GameControllerButton(button)) != 0;
    });
    return down;
}

float controller_axis_state(int32_t axis, bool suppressible) {
    // The sign carries the direction and the magnitude is the SDL axis plus one: -4 reads SDL axis
    // 3 in its negative direction. 0 names no axis and yields 0.
    int32_t magnitude = axis < 0 ? -axis : axis;
    if (magnitude < 1 || magnitude > 6) {
        return 0.0f;
    }
    auto& s = state();
    // Magnitudes 3 and 4 are the two axes of the right stick; other axes are never suppressed.
    bool suppressed = suppressible && s.right_analog_suppressed && (magnitude == 3 || magnitude == 4);
    std::lock_guard lock(s.controller_mutex);
    float sum = 0.0f;
    for_each_selected_controller([&](SDL_GameController* controller) {
        int16_t raw = SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(magnitude - 1));
        float value = axis > 0 ? raw / 32768.0f : -raw / 32768.0f;
        if (suppressed) value = 0.0f;
        // Clamping each reading first makes a push the other way count as 0, so one controller
        // can't cancel another's input.
        sum += std::clamp(value, 0.0f, 1.0f);
    });
    return std::clamp(sum, 0.0f, 1.0f);
}

bool get_input_digital(const InputField& field) {
    switch (field.input_type) {
        case kInputTypeKeyboard: {
            auto& s = state();
            const Uint8* keys = s.keys;
            // The pointer is null before the first poll, and the range check keeps a bad scancode
            // from reading outside SDL's array.
            return keys && field.input_id >= 0 && field.input_id < s.numkeys && keys[field.input_id] != 0 &&
                   !should_override_keystate(field.input_id, s.keymod);
        }
        case kInputTypeControllerButton:
            return controller_button_state(field.input_id);
        case kInputTypeControllerAxis:
            // An axis counts as pressed from half its travel.
            return controller_axis_state(field.input_id, true) >= 0.5f;
        default:
            return false;
    }
}

float get_input_analog(const InputField& field) {
    switch (field.input_type) {
        case kInputTypeKeyboard:
        case kInputTypeControllerButton:
            return get_input_digital(field) ? 1.0f : 0.0f;
        case kInputTypeControllerAxis:
            return controller_axis_state(field.input_id, true);
        default:
            return 0.0f;
    }
}

float get_input_analog(std::span<const InputField> fields) {
    float sum = 0.0f;
    for (const InputField& field : fields) sum += get_input_analog(field);
    // Two bindings at 0.7 give 1, not 1.4; an empty list gives 0.
    return std::clamp(sum, 0.0f, 1.0f);
}

bool get_input_digital(std::span<const InputField> fields) {
    bool down = false;
    for (const InputField& field : fields) down |= get_input_digital(field);
    return down;
}

// The sensitivity is a percentage: 100 passes the delta through, 50 halves it.
void get_gyro_deltas(float* x, float* y) {
    auto& s = state();
    float sensitivity = float(get_gyro_sensitivity());
    std::lock_guard lock(s.pending_mutex);
    *x = s.rotation_delta[0] * sensitivity / 100.0f;
    *y = s.rotation_delta[1] * sensitivity / 100.0f;
}

void get_mouse_deltas(float* x, float* y) {
    auto& s = state();
    float sensitivity = float(get_mouse_sensitivity());
    std::lock_guard lock(s.pending_mutex);
    *x = s.mouse_delta[0] * sensitivity / 100.0f;
    *y = s.mouse_delta[1] * sensitivity / 100.0f;
}

void apply_joystick_deadzone(float x_in, float y_in, float* x_out, float* y_out) {
    // The setting is kept below 100, so the divisor stays positive.
    float deadzone = float(get_joystick_deadzone()) / 100.0f;
    // Rescales what lies outside the dead zone so that the output starts at 0 instead of jumping.
    // With a setting of 10, an input of 0.1 gives 0, 0.55 gives 0.5 and 1 gives 1. Each axis is
    // treated on its own.
    auto apply = [deadzone](float v) {
        if (std::fabs(v) < deadzone) return 0.0f;
        return v > 0.0f ? (v - deadzone) / (1.0f - deadzone) : (v + deadzone) / (1.0f - deadzone);
    };
    *x_out = apply(x_in);
    *y_out = apply(y_in);
}

void get_right_analog(float* x, float* y) {
    // Each direction reads 0 to 1, so the difference runs from -1 to 1. Passing false keeps the
    // stick readable here while it is suppressed for bindings.
    float raw_x = controller_axis_state(3, false) - controller_axis_state(-3, false);
    float raw_y = controller_axis_state(4, false) - controller_axis_state(-4, false);
    apply_joystick_deadzone(raw_x, raw_y, x, y);
}

void set_right_analog_suppressed(bool suppressed) { state().right_analog_suppressed = suppressed; }

bool game_input_disabled() { return detail::is_capturing_input(); }

void start_scanning_input(InputDevice device) {
    // Clears an earlier capture so that it can't be taken for the result of this scan.
    state().scanned_input = 0;
    state().scanning_device = device;
}

void stop_scanning_input() { state().scanning_device = InputDevice::Count; }

// The exchange hands a captured field to one caller only; later calls get the empty field until
// the next capture.
InputField get_scanned_input() { return InputField::unpack(state().scanned_input.exchange(0)); }

bool all_input_disabled() { return state().scanning_device != InputDevice::Count; }

// A capture also ends the scan. The field then waits until get_scanned_input takes it or a new
// scan clears it.
void set_scanned_input(InputField field) {
    state().scanning_device = InputDevice::Count;
    state().scanned_input = field.pack();
}

bool load_controller_mappings(const std::filesystem::path& file) {
    // A FIFO or device under the name would stall the start in the open below.
    std::error_code ec;
    // A missing file passes this test on purpose of the condition: the open below then fails, and
    // SDL's reason is logged.
    if (std::filesystem::exists(file, ec) && !platform::is_regular_file(file)) {
        platform::log::print(platform::log::Area::Untagged,
                             "Failed to load controller mappings: %s is not a regular file", file.string().c_str());
        return false;
    }
    SDL_RWops* rw = SDL_RWFromFile(file.string().c_str(), "rb");
    // The 1 makes SDL close the stream itself, so there is no close here; the null test comes
    // first to keep a failed open out of the call.
    if (!rw || SDL_GameControllerAddMappingsFromRW(rw, 1) < 0) {
        platform::log::print(platform::log::Area::Untagged, "Failed to load controller mappings: %s", SDL_GetError());
        return false;
    }
    return true;
}

}  // namespace vantic

namespace vanticui {
// Only records the wish, which takes effect when the window's events are next handled.
void set_cursor_visible(bool visible) { vantic::detail::state().cursor_enabled = visible; }
}  // namespace vanticui
