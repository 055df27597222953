// Window input for the UI: the event queue the main thread fills, and its translation on the present thread
// into the engine's input, controller navigation keys with their repeat, shortcuts and the input mode.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "ui/core/ui_context.h"

namespace vanticui {

struct UIState;

// One bound physical input: type 0 is none; for a controller button the code is the SDL button number.
struct InputField {
    uint32_t input_type = 0;
    uint32_t input_code = 0;
};

enum class MenuInput : uint32_t { TOGGLE_MENU = 18, ACCEPT_MENU = 19, APPLY_MENU = 20 };

// What the translation asks of the application shell and the menus; the defaults answer as if nothing were
// bound, no menu existed and the game had not started, and hand input to the engine's "main" context.
struct InputServices {
    std::function<InputField(MenuInput input, int slot)> get_input_binding;
    std::function<bool()> all_input_disabled;
    std::function<bool()> is_game_started;
    std::function<bool()> debug_mode_enabled;
    std::function<void()> toggle_debugger;
    std::function<ContextId()> config_context_id;
    std::function<ContextId()> config_sub_menu_context_id;
    std::function<bool()> is_prompt_open;
    // Back (Escape, the menu toggle button) taken by the menus themselves: a prompt's cancel button, a page's Back
    // button. False leaves the event to the documents and the settings shortcut.
    std::function<bool()> press_back;
    std::function<bool(int step)> config_cycle_tab;
    std::function<void(bool controller)> config_menu_set_cont_or_kb;
    std::function<InputField()> get_scanned_input;
    std::function<void(InputField)> finish_scanning_input;
    std::function<void(bool visible)> set_cursor_visible;
    std::function<uint32_t()> background_input_mode;  // 0 on, 1 off
    std::function<void(const char* name, const char* value)> set_hint;
    std::function<std::chrono::steady_clock::time_point()> now;
    // The engine's side: the raw event for its SDL input handler, and a key-down of an SDL key code.
    std::function<void(const SDL_Event&)> pass_on;
    std::function<void(SDL_Keycode)> send_key;

    // Every empty member replaced by its default.
    InputServices with_defaults() const;
};

// Any thread: a copy of the event waits for the next drawn frame.
void queue_event(const SDL_Event& event);
bool try_deque_event(SDL_Event& event);

int cont_button_to_key(const InputServices& services, const SDL_ControllerButtonEvent& button);
int cont_axis_to_key(const SDL_ControllerAxisEvent& axis, float value);

bool get_cont_active();
void set_cont_active(bool active);

// Settle the input mode and the focus after a drain (the caller holds the UI lock).
void update_primary_input(UIState& state, const InputServices& services, bool mouse_seen, bool non_mouse_seen);
void update_focus(UIState& state, bool mouse_seen, bool non_mouse_seen);

// The draw hook's translation of queued events; it keeps the controller key repeat between frames.
class InputTranslator {
public:
    explicit InputTranslator(const InputServices& services = {});
    void apply_background_input_mode();
    // Drains the queue under the UI lock held by the caller, then settles repeat, mode and focus.
    void drain(UIState& state);
    // Mouse mode, as when the quit prompt opens over the game.
    void activate_mouse(UIState& state);
    const InputServices& services() const { return services_; }

private:
    struct Frame;
    bool translate(UIState& state, const SDL_Event& event, Frame& frame);
    void axis_motion(UIState& state, const SDL_ControllerAxisEvent& axis, Frame& frame);
    bool button_down(UIState& state, const SDL_ControllerButtonEvent& button, Frame& frame);
    bool is_back(const SDL_Event& event) const;
    bool settings_shown() const;
    void send(UIState& state, SDL_Keycode key);

    InputServices services_;
    int latest_controller_key_pressed = 0;
    std::chrono::steady_clock::time_point next_repeat_time;
    uint32_t last_input_mode = 2;
};

}  // namespace vanticui
