/*
 * Drains SDL's event queue and routes each event to the interface, the binding scan or the shared
 * input state. handle_events polls in a loop, sdl_event_filter dispatches by type, and the
 * handlers either queue the event for the interface, record it as a scanned binding, or update
 * state. Mouse and gyro movement is added to pending totals under pending_mutex, while the
 * controller table is changed under controller_mutex. Once a quit has been decided, polling stops
 * until reset_event_state is called.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/platform/log.h"
#include "base/platform/stop_signals.h"
#include "console/os/lifecycle.h"
#include "game/settings/user_settings.h"
#include "input_state.h"

namespace vantic {

using detail::state;

namespace {

// Latched by the first quit, so palimon::quit is not requested again by later passes of the loop.
bool exited = false;
// Makes the process_game_started hook run once, on the first pass that sees the game running.
bool started = false;
// Paths gathered between SDL_DROPBEGIN and SDL_DROPCOMPLETE, handed over as one list.
std::vector<std::filesystem::path> drop_state;

// SDL reports gyro rates in radians per second and acceleration in metres per second squared; the
// motion code is fed degrees and multiples of gravity.
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kStandardGravity = 9.80665f;

// InputDevice::Count doubles as the "no scan" value.
bool scan_in_progress() { return state().scanning_device != InputDevice::Count; }

void queue_if_enabled(const SDL_Event& event) {
    if (!scan_in_progress()) {
        detail::queue_event(event);
    }
}

// These inputs get a narrower choice during a controller scan: stick and trigger axes and the
// D-pad are refused for them.
bool is_menu_input(int index) {
    return index == int(GameInput::TOGGLE_MENU) || index == int(GameInput::ACCEPT_MENU) ||
           index == int(GameInput::APPLY_MENU);
}

void handle_key_down(const SDL_Event& event) {
    const SDL_Keysym& key = event.key.keysym;
    bool alt_return = key.scancode == SDL_SCANCODE_RETURN && (key.mod & KMOD_ALT) != 0;
    // Auto-repeat is useful only while the interface is capturing input, for instance to move
    // through a list; otherwise a held key counts once. Testing it first also keeps a held F11
    // from flipping fullscreen repeatedly during play.
    if (!detail::is_capturing_input() && event.key.repeat != 0) {
        return;
    }
    if (key.scancode == SDL_SCANCODE_F11 || alt_return) {
        if (detail::ui_hooks().toggle_fullscreen) detail::ui_hooks().toggle_fullscreen();
    }
    // A scan swallows every key press. Escape cancels it whichever device is being scanned, and so
    // can't itself be bound here; other keys count only in a keyboard scan.
    if (scan_in_progress()) {
        if (key.scancode == SDL_SCANCODE_ESCAPE) {
            detail::cancel_scan();
        } else if (state().scanning_device == InputDevice::Keyboard) {
            set_scanned_input({kInputTypeKeyboard, int32_t(key.scancode)});
        }
        return;
    }
    // Alt+Return has been used up by the fullscreen toggle, so the interface must not also see a
    // Return.
    if (!alt_return) {
        detail::queue_event(event);
    }
}

void handle_axis_motion(const SDL_Event& event) {
    // This branch also covers a keyboard scan, during which queue_if_enabled drops the motion.
    if (state().scanning_device != InputDevice::Controller) {
        queue_if_enabled(event);
        return;
    }
    if (is_menu_input(detail::scanned_input_index())) {
        return;
    }
    float value = event.caxis.value / 32768.0f;
    // Shifted by one so that axis 0 can carry a sign too. Axis 2 at -20000 gives a value of about
    // -0.61 and is stored as -3.
    int32_t axis_id = int32_t(event.caxis.axis) + 1;
    // Half deflection is required, so a stick resting slightly off centre is not taken as the
    // player's choice.
    if (value > 0.5f || value < -0.5f) {
        SDL_Event user{};
        user.type = SDL_USEREVENT;
        user.user.code = event.caxis.axis;
        // Queued directly because queue_if_enabled discards events while a scan is running. The
        // event carries the plain axis number, without the shift or the sign.
        detail::queue_event(user);
        set_scanned_input({kInputTypeControllerAxis, value > 0.5f ? axis_id : -axis_id});
    }
}

void handle_button_down(const SDL_Event& event) {
    if (!scan_in_progress()) {
        detail::queue_event(event);
        return;
    }
    int32_t button = event.cbutton.button;
    // Runs before the device test below, so the controller's menu button can cancel a keyboard
    // scan as well. Both binding slots are honoured.
    for (int slot = 0; slot < 2; slot++) {
        InputField toggle = get_input_binding(GameInput::TOGGLE_MENU, slot, InputDevice::Controller);
        if (toggle.input_type != kInputTypeNone && toggle.input_id == button) {
            detail::cancel_scan();
            return;
        }
    }
    if (state().scanning_device == InputDevice::Keyboard) {
        return;
    }
    // The range test relies on SDL numbering the four D-pad buttons consecutively, from up to
    // right.
    if (is_menu_input(detail::scanned_input_index()) && button >= SDL_CONTROLLER_BUTTON_DPAD_UP &&
        button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        return;
    }
    set_scanned_input({kInputTypeControllerButton, button});
}

void handle_controller_added(const SDL_Event& event) {
    // For an added device "which" is a device index, valid only for opening it. The instance ID
    // read below stays with the controller and is the key the removal and sensor events use.
    SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
    std::printf("Controller added: %d\n", event.cdevice.which);
    if (!controller) {
        return;
    }
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    std::printf("  Instance ID: %d\n", id);
    auto& s = state();
    std::lock_guard lock(s.controller_mutex);
    detail::ControllerState& entry = s.controller_states[id];
    if (entry.controller == controller) {
        // Already open: drop the extra reference this open took.
        SDL_GameControllerClose(controller);
    } else {
        entry.controller = controller;
    }
    // Both sensors are needed: each gyro sample is processed together with the latest
    // acceleration.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }
}

void handle_controller_removed(const SDL_Event& event) {
    std::printf("Controller removed: %d\n", event.cdevice.which);
    auto& s = state();
    std::lock_guard lock(s.controller_mutex);
    auto it = s.controller_states.find(event.cdevice.which);
    if (it == s.controller_states.end()) {
        return;
    }
    // Copied out first, because erasing the entry destroys the place it is stored in.
    SDL_GameController* controller = it->second.controller;
    s.controller_states.erase(it);
    if (!controller) {
        return;
    }
    // Game threads may still read it through the ordered list until the next poll rebuilds that list.
    bool listed = std::find(s.cur_controllers.begin(), s.cur_controllers.end(), controller) != s.cur_controllers.end();
    if (listed) {
        s.closing.push_back(controller);
    } else {
        SDL_GameControllerClose(controller);
    }
}

// Acceleration samples are only stored; a gyro sample then advances the motion filter with them
// and adds to the pending rotation. controller_mutex is released before pending_mutex is taken, so
// the two are not held together here.
void handle_sensor_update(const SDL_Event& event) {
    auto& s = state();
    float rotation_x = 0.0f, rotation_y = 0.0f;
    {
        std::lock_guard lock(s.controller_mutex);
        detail::ControllerState& entry = s.controller_states[event.csensor.which];
        const float* data = event.csensor.data;
        if (event.csensor.sensor == SDL_SENSOR_ACCEL) {
            for (int i = 0; i < 3; i++) entry.latest_accel[i] = data[i] / kStandardGravity;
            return;
        }
        if (event.csensor.sensor != SDL_SENSOR_GYRO) {
            return;
        }
        // Timestamps are in milliseconds: 1000 followed by 1016 gives 0.016 seconds.
        float elapsed = float(event.csensor.timestamp - entry.prev_gyro_timestamp) * 0.001f;
        entry.prev_gyro_timestamp = event.csensor.timestamp;
        entry.motion.ProcessMotion(data[0] * kRadiansToDegrees, data[1] * kRadiansToDegrees,
                                   data[2] * kRadiansToDegrees, entry.latest_accel[0], entry.latest_accel[1],
                                   entry.latest_accel[2], elapsed);
        float g[3], n[3];
        entry.motion.GetCalibratedGyro(g[0], g[1], g[2]);
        entry.motion.GetGravity(n[0], n[1], n[2]);
        // Player space: yaw about gravity combined with roll, so turning and leaning both steer.
        float world_yaw = n[1] * g[1] + n[2] * g[2];
        // The combined yaw and roll rate is capped at 1.41 times the yaw about gravity. With g[1]
        // = 30, g[2] = 40 and gravity (0, -1, 0), world_yaw is -30, the combined rate 50 and the
        // cap 42.3, so rotation_y becomes 42.3.
        float yaw = std::min(std::sqrt(g[1] * g[1] + g[2] * g[2]), std::fabs(world_yaw) * 1.41f);
        rotation_x = g[0];
        rotation_y = world_yaw > 0.0f ? -yaw : yaw;
    }
    std::lock_guard lock(s.pending_mutex);
    s.pending_rotation[0] += rotation_x;
    s.pending_rotation[1] += rotation_y;
}

}  // namespace

// Lets handle_events poll again after a quit and announce the next game start.
void detail::reset_event_state() {
    exited = false;
    started = false;
    drop_state.clear();
}

namespace {

// Nothing is left to show a prompt in: the program quits as if the player had asked to.
bool quit_if_window_gone() {
    if (!detail::game_window_gone()) {
        return false;
    }
    platform::log::print(platform::log::Area::Sdl, "the game window was destroyed by another program; quitting");
    palimon::quit();
    return true;
}

}  // namespace

// Returns true only when the program is quitting, which is what handle_events stores in its exited
// flag. Events that were handled, dropped or answered with a prompt all return false.
bool sdl_event_filter(void* userdata, SDL_Event* event) {
    auto& s = state();
    switch (event->type) {
        case SDL_QUIT:
            // Without a quit prompt to ask the player, closing the window quits rather than being swallowed.
            if (palimon::is_game_started() && detail::ui_hooks().open_quit_game_prompt) {
                detail::ui_hooks().open_quit_game_prompt();
                if (detail::ui_hooks().activate_mouse) detail::ui_hooks().activate_mouse();
                return false;
            }
            palimon::quit();
            return true;
        case SDL_SYSWMEVENT:
            detail::note_window_system_event(*event);
            return quit_if_window_gone();
        case SDL_KEYDOWN:
            handle_key_down(*event);
            break;
        case SDL_MOUSEMOTION:
            // While the interface captures input, movement must not build up and turn the camera
            // once play resumes.
            if (!detail::is_capturing_input()) {
                std::lock_guard lock(s.pending_mutex);
                s.pending_mouse[0] += float(event->motion.xrel);
                s.pending_mouse[1] += float(event->motion.yrel);
            }
            queue_if_enabled(*event);
            break;
        case SDL_MOUSEWHEEL:
            queue_if_enabled(*event);
            break;
        case SDL_CONTROLLERAXISMOTION:
            handle_axis_motion(*event);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            handle_button_down(*event);
            break;
        case SDL_CONTROLLERBUTTONUP:
            // Releases go through even during a scan, unlike presses, so a button held when the
            // scan began does not appear stuck.
            detail::queue_event(*event);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            handle_controller_added(*event);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            handle_controller_removed(*event);
            break;
        case SDL_CONTROLLERSENSORUPDATE:
            handle_sensor_update(*event);
            break;
        case SDL_DROPBEGIN:
            drop_state.clear();
            break;
        case SDL_DROPFILE:
            if (event->drop.file) {
                // SDL passes the path as UTF-8; the char8_t cast makes std::filesystem decode it
                // that way instead of in the platform's narrow encoding.
                drop_state.emplace_back(reinterpret_cast<const char8_t*>(event->drop.file));
                // The receiver of a drop event owns its string. Clearing the pointer afterwards
                // keeps the event from holding a freed one.
                SDL_free(event->drop.file);
                event->drop.file = nullptr;
            }
            break;
        case SDL_DROPCOMPLETE:
            if (detail::ui_hooks().drop_files) detail::ui_hooks().drop_files(drop_state);
            break;
        default:
            queue_if_enabled(*event);
            break;
    }
    return false;
}

namespace {

// The cursor as the interface last asked for it, hidden while a running game reads the mouse.
void apply_mouse_mode() {
    bool capturing = detail::is_capturing_input();
    // Relative mode needs three things at once: a non-zero mouse sensitivity, no capture by the
    // interface, and a running game.
    bool relative = get_mouse_sensitivity() != 0 && !capturing ? palimon::is_game_started() : false;
    // This runs every loop: only a change reaches the window system.
    const int cursor = state().cursor_enabled && !relative ? SDL_ENABLE : SDL_DISABLE;
    if (SDL_ShowCursor(SDL_QUERY) != cursor) SDL_ShowCursor(cursor);
    if (bool(SDL_GetRelativeMouseMode()) != relative) SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

}  // namespace

void handle_events() {
    // Called on every pass because the window may not exist yet on the first ones.
    detail::watch_game_window();
    if (!exited && quit_if_window_gone()) {
        exited = true;
    }
    if (!exited && platform::stop_requested()) {
        // Asked from outside, not by the player in the window: no quit prompt, the program quits in order.
        platform::log::print(platform::log::Area::Sdl, "stop requested by a signal; quitting");
        palimon::quit();
        exited = true;
    }
    SDL_Event event;
    // Stops at the first event that quits and leaves the rest of the queue unread.
    while (!exited && SDL_PollEvent(&event)) {
        exited = sdl_event_filter(nullptr, &event);
        apply_mouse_mode();
    }
    // The interface asks for the cursor while it handles the events polled before, so its latest request is
    // applied here too: otherwise a lone key press would hide the cursor only at the next event.
    if (!exited) apply_mouse_mode();
    if (!started && palimon::is_game_started()) {
        started = true;
        if (detail::ui_hooks().process_game_started) detail::ui_hooks().process_game_started();
    }
}

}  // namespace vantic
