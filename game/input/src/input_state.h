#pragma once
// State shared by the event filter, the port callbacks and the reads.
#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/gyro_calibration/gamepad_motion.h"
#include "game/input/input.h"

namespace vantic::detail {

struct ControllerState {
    SDL_GameController* controller = nullptr;
    float latest_accel[3] = {};
    gyro_calibration::GamepadMotion motion;
    uint32_t prev_gyro_timestamp = 0;
};

struct InputState {
    std::atomic<const Uint8*> keys{nullptr};
    std::atomic<int> keymod{KMOD_NONE};
    std::atomic<int> numkeys{0};

    // Guards the ordered controller list, the controller table, the controllers waiting to be closed and the
    // rumble levels.
    std::mutex controller_mutex;
    std::vector<SDL_GameController*> cur_controllers;
    std::unordered_map<SDL_JoystickID, ControllerState> controller_states;
    // Removed controllers that the ordered list still holds; closed once the next poll has dropped them.
    std::vector<SDL_GameController*> closing;
    std::array<float, 4> rumble_level{};

    std::array<std::atomic<bool>, 4> rumble_on{};

    // Guards all four deltas.
    std::mutex pending_mutex;
    float rotation_delta[2] = {};
    float mouse_delta[2] = {};
    float pending_rotation[2] = {};
    float pending_mouse[2] = {};

    std::atomic<bool> cursor_enabled{true};
    std::atomic<bool> right_analog_suppressed{false};
    std::atomic<uint64_t> scanned_input{0};
    std::atomic<InputDevice> scanning_device{InputDevice::Count};
};

InputState& state();
const InputUiHooks& ui_hooks();

bool is_capturing_input();
void queue_event(const SDL_Event& event);
void cancel_scan();
int scanned_input_index();

// Watches SDL's game window, once there is one, for its destruction by someone else (X11 only).
void watch_game_window();
// Hands an SDL_SYSWMEVENT's window-system event to the watch.
void note_window_system_event(const SDL_Event& event);
// True once the watched window was destroyed by someone else.
bool game_window_gone();

// Clears the event loop's exited and started flags and the file drop in progress.
void reset_event_state();

// Closes every controller and clears the state (the event loop's included); for tests that run several scenarios in one
// process.
void reset_input_state();

}  // namespace vantic::detail
