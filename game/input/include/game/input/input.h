#pragma once
// The input layer over SDL: the window's events, keyboard, mouse and game controllers (port order, rumble,
// motion sensors), rebinding scans, and the console controller state built from the player's bindings.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "game/input/bindings.h"
#include "game/input/input_field.h"

namespace vantic {

// What the input layer needs from the interface and the menus. Installed once at start-up, before events are
// pumped; every member may stay null (an event then goes nowhere, a query answers false or -1).
struct InputUiHooks {
    bool (*queue_event)(const SDL_Event& event) = nullptr;
    bool (*is_context_capturing_input)() = nullptr;
    void (*activate_mouse)() = nullptr;
    void (*drop_files)(const std::vector<std::filesystem::path>& paths) = nullptr;
    void (*toggle_fullscreen)() = nullptr;
    void (*process_game_started)() = nullptr;
    void (*open_quit_game_prompt)() = nullptr;
    // Ends a rebinding scan in the controls menu; without it the scan is only stopped.
    void (*cancel_scanning_input)() = nullptr;
    // The game input the controls menu is rebinding, or -1.
    int (*get_scanned_input_index)() = nullptr;
};
void set_input_ui_hooks(const InputUiHooks& hooks);

// Main thread: drains the window's events.
void handle_events();
// True only when the event ended the program (a quit before the game started).
bool sdl_event_filter(void* userdata, SDL_Event* event);

// Controller ports (game threads).
void poll_inputs();
void set_rumble(int port, bool on);
// (device, accessory): (1, 1) a controller with a rumble pack, (0, 0) nothing.
std::pair<uint32_t, uint32_t> get_connected_device_info(int port);
void update_rumble();
int get_gamepad_count();
// -1 reads every controller; k >= 0 only the controller on port k. Per thread.
void set_gamepad_filter(int value);
// True when the port has data; the stick runs from -1 to 1 on each axis.
bool get_n64_input(int port, uint16_t* buttons, float* x, float* y);

// Reads (any thread).
bool controller_button_state(int32_t button);
float controller_axis_state(int32_t axis, bool suppressible);
float get_input_analog(const InputField& field);
float get_input_analog(std::span<const InputField> fields);
bool get_input_digital(const InputField& field);
bool get_input_digital(std::span<const InputField> fields);
void get_gyro_deltas(float* x, float* y);
void get_mouse_deltas(float* x, float* y);
void apply_joystick_deadzone(float x_in, float y_in, float* x_out, float* y_out);
void get_right_analog(float* x, float* y);
void set_right_analog_suppressed(bool suppressed);
bool game_input_disabled();

// Rebinding scans (controls menu).
void start_scanning_input(InputDevice device);
void stop_scanning_input();
// The captured input, cleared in the same step.
InputField get_scanned_input();
bool all_input_disabled();
void set_scanned_input(InputField field);

// Loads SDL controller mappings (SDL's text format); prints why on standard error and returns false on failure.
bool load_controller_mappings(const std::filesystem::path& file);

}  // namespace vantic

namespace vanticui {
// Applied by the next handle_events.
void set_cursor_visible(bool visible);
}  // namespace vanticui
