/*
 * Turns queued SDL events into menu input and tracks which device the user is on. Events enter
 * through queue_event, and InputTranslator::drain empties the queue: Back is offered to press_back
 * first, then translate routes the event and turns the left stick and buttons into keys. A held
 * controller key repeats after the queue is empty. Frame collects the devices seen, and these
 * settle cont_is_active, then update_primary_input, then update_focus; the order matters because
 * update_focus reads what the two earlier steps set.
 */
#include "ui/framework/ui_input.h"

#include <concurrentqueue.h>

#include <cmath>
#include <mutex>

#include "base/platform/timer.h"
#include "ui/core/ui_element.h"
#include "ui/core/ui_state.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"
#include "ui/engine/sdl_adapter.h"
#include "ui/framework/ui_focus.h"

namespace vanticui {
namespace {

using namespace std::chrono_literals;

constexpr float kPressThreshold = 0.5f;
constexpr float kReleaseThreshold = 0.15f;
constexpr int kMouseDistance = 100;
constexpr auto kFirstRepeat = 500ms;
constexpr auto kFurtherRepeat = 50ms;

moodycamel::ConcurrentQueue<SDL_Event>& ui_event_queue() {
    // Allocated once and never destroyed, so it can still be used while static objects are torn
    // down. 1024 is a starting capacity; enqueue allocates when more is needed.
    static auto* queue = new moodycamel::ConcurrentQueue<SDL_Event>(1024);
    return *queue;
}

bool binding_matches(const InputServices& s, MenuInput input, uint8_t button) {
    for (int slot = 0; slot < 2; ++slot) {
        InputField field = s.get_input_binding(input, slot);
        // Type 0 marks an unset slot; without this test an unset slot with code 0 would match
        // button 0.
        if (field.input_type != 0 && field.input_code == button) return true;
    }
    return false;
}

bool on_stack(const UIState& state, ContextId id) {
    for (const ContextDetails& d : state.shown_contexts) {
        if (d.context == id) return true;
    }
    return false;
}

// The topmost shown context that captures the mouse, and its document.
qrml::Document* topmost_mouse_document(UIState& state) {
    for (auto it = state.shown_contexts.rbegin(); it != state.shown_contexts.rend(); ++it) {
        if (it->context.captures_mouse()) return it->context.get_document();
    }
    return nullptr;
}

bool is_move_key(SDL_Keycode key) {
    return key == SDLK_UP || key == SDLK_DOWN || key == SDLK_LEFT || key == SDLK_RIGHT || key == SDLK_TAB;
}

// A key that acts on the focused control: moves, and Return and Space that press it.
bool is_focus_key(SDL_Keycode key) {
    return is_move_key(key) || key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE;
}

// The first key on a screen where no control has focus (a fresh screen) puts focus, shown, on the screen's autofocus
// control. A move ends there, so that the first Down shows where focus is rather than leaving it unseen or skipping a
// control; Return goes on and presses that control. A control that has focus (say, from a click) keeps it, and keys
// move on from it as usual. True when the key is used up.
bool reveal_focus(UIState& state, SDL_Keycode key) {
    if (!is_focus_key(key)) return false;
    qrml::Document* document = topmost_mouse_document(state);
    if (document == nullptr) return false;
    qrml::Element* leaf = document->focus_leaf();
    if (leaf != nullptr && VanticRml::CanFocusElement(leaf) == VanticRml::FocusCheck::Focusable) return false;
    qrml::Element* target = VanticRml::find_autofocus_element(document);
    // With nothing to focus, or focus refused, the key goes on as if no reveal had been tried.
    if (target == nullptr || !target->focus(true)) return false;
    return is_move_key(key);
}

}  // namespace

// The device flags build up over a whole drain and are not cleared within it, while the two
// capture flags are read anew for each event. settings_shown is taken once, before the first
// event.
struct InputTranslator::Frame {
    bool settings_shown = false;
    bool capture_input = false;
    bool capture_mouse = false;
    bool keyboard = false;
    bool controller = false;
    bool mouse = false;
    bool non_mouse = false;
};

InputServices InputServices::with_defaults() const {
    InputServices s = *this;
    if (!s.get_input_binding) s.get_input_binding = [](MenuInput, int) { return InputField{}; };
    if (!s.all_input_disabled) s.all_input_disabled = [] { return false; };
    if (!s.is_game_started) s.is_game_started = [] { return false; };
    if (!s.debug_mode_enabled) s.debug_mode_enabled = [] { return false; };
    if (!s.toggle_debugger) s.toggle_debugger = [] {};
    if (!s.config_context_id) s.config_context_id = [] { return ContextId::null(); };
    if (!s.config_sub_menu_context_id) s.config_sub_menu_context_id = [] { return ContextId::null(); };
    if (!s.is_prompt_open) s.is_prompt_open = [] { return false; };
    if (!s.press_back) s.press_back = [] { return false; };
    if (!s.config_cycle_tab) s.config_cycle_tab = [](int) { return false; };
    if (!s.config_menu_set_cont_or_kb) s.config_menu_set_cont_or_kb = [](bool) {};
    if (!s.get_scanned_input) s.get_scanned_input = [] { return InputField{}; };
    if (!s.finish_scanning_input) s.finish_scanning_input = [](InputField) {};
    if (!s.set_cursor_visible) s.set_cursor_visible = [](bool) {};
    if (!s.background_input_mode) s.background_input_mode = [] { return 0u; };
    if (!s.set_hint) s.set_hint = [](const char* name, const char* value) { SDL_SetHint(name, value); };
    // Repeat times are both set from and compared with this one clock, so a replacement needs only
    // to be consistent with itself.
    if (!s.now)
        s.now = [] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(platform::Timer::current()));
        };
    // Events that arrive before the UI state or its context exists are dropped, and the default
    // send_key does the same with keys.
    if (!s.pass_on) {
        s.pass_on = [](const SDL_Event& e) {
            if (ui_state && ui_state->context) qrml::sdl::input_event_handler(*ui_state->context, e);
        };
    }
    if (!s.send_key) {
        s.send_key = [](SDL_Keycode key) {
            if (ui_state && ui_state->context) ui_state->context->process_key_down(qrml::sdl::convert_key(key), 0);
        };
    }
    return s;
}

// Several threads may enqueue at once. The order of events from one thread is kept, but not the
// order between threads.
void queue_event(const SDL_Event& event) { ui_event_queue().enqueue(event); }
bool try_deque_event(SDL_Event& event) { return ui_event_queue().try_dequeue(event); }

// Bindings come before the fixed directions, so a d-pad button bound to accept acts as Return, not
// as an arrow. 0 means that the button has no key.
int cont_button_to_key(const InputServices& services, const SDL_ControllerButtonEvent& button) {
    if (binding_matches(services, MenuInput::ACCEPT_MENU, button.button)) return SDLK_RETURN;
    if (binding_matches(services, MenuInput::APPLY_MENU, button.button)) return SDLK_f;
    if (binding_matches(services, MenuInput::TOGGLE_MENU, button.button)) return SDLK_ESCAPE;
    switch (button.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return SDLK_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return SDLK_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return SDLK_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return SDLK_RIGHT;
        default:
            return 0;
    }
}

// Only the sign of `value` counts here; axis_motion has already checked the threshold. 0 is for
// axes other than the left stick.
int cont_axis_to_key(const SDL_ControllerAxisEvent& axis, float value) {
    if (axis.axis == SDL_CONTROLLER_AXIS_LEFTX) return value < 0 ? SDLK_LEFT : SDLK_RIGHT;
    if (axis.axis == SDL_CONTROLLER_AXIS_LEFTY) return value < 0 ? SDLK_UP : SDLK_DOWN;
    return 0;
}

bool get_cont_active() { return ui_state->cont_is_active; }
void set_cont_active(bool active) { ui_state->cont_is_active = active; }

void update_primary_input(UIState& state, const InputServices& services, bool mouse_seen, bool non_mouse_seen) {
    // True only after a call in which the device flips, so update_focus must follow in the same
    // pass to see it.
    state.mouse_is_active_changed = false;
    if (non_mouse_seen || mouse_seen) {
        // Keys and the controller win over the mouse within one frame.
        bool mouse = !non_mouse_seen;
        state.mouse_is_active_changed = state.mouse_is_active != mouse;
        state.mouse_is_active = mouse;
        state.mouse_is_active_initialized = true;
        services.set_cursor_visible(state.mouse_is_active);
    } else if (state.mouse_is_active_initialized) {
        // Nothing new was seen: the cursor state is set again, but not before some input has
        // decided it.
        services.set_cursor_visible(state.mouse_is_active);
    }
    qrml::Document* document = topmost_mouse_document(state);
    qrml::Element* window = document ? document->get_element_by_id("window") : nullptr;
    if (window == nullptr) return;
    if (state.mouse_is_active) {
        if (!window->has_attribute("mouse-active")) window->set_attribute("mouse-active", "true");
    } else if (window->has_attribute("mouse-active")) {
        window->remove_attribute("mouse-active");
    }
}

void update_focus(UIState& state, bool mouse_seen, bool non_mouse_seen) {
    (void)mouse_seen;
    qrml::Document* document = topmost_mouse_document(state);
    if (document == nullptr) return;
    if (non_mouse_seen || state.cont_is_active) {
        // With the controller active but no key or button seen, focus is left alone and the blur
        // below cannot happen.
        if (!non_mouse_seen) return;
        qrml::Element* leaf = document->focus_leaf();
        if (leaf != nullptr && VanticRml::CanFocusElement(leaf) == VanticRml::FocusCheck::Focusable) return;
        // Focus that keys bring is shown.
        if (qrml::Element* autofocus = VanticRml::find_autofocus_element(document)) autofocus->focus(true);
    } else if (state.mouse_is_active && state.mouse_is_active_changed) {
        // Blurs once, on the switch to the mouse. Focus that a later click brings stays, because
        // the changed flag is false by then.
        if (qrml::Element* leaf = document->focus_leaf()) leaf->blur();
    }
}

InputTranslator::InputTranslator(const InputServices& services) : services_(services.with_defaults()) {}

void InputTranslator::apply_background_input_mode() {
    uint32_t mode = services_.background_input_mode();
    // The hint is set only when the mode differs from the last one seen. Mode 0 allows background
    // events, other modes forbid them.
    if (mode != last_input_mode) services_.set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", mode == 0 ? "1" : "0");
    last_input_mode = mode;
}

void InputTranslator::send(UIState& state, SDL_Keycode key) {
    if (!reveal_focus(state, key)) services_.send_key(key);
}

void InputTranslator::axis_motion(UIState& state, const SDL_ControllerAxisEvent& axis, Frame& f) {
    // Axes other than the left stick are passed on unchanged. This also keeps the index into
    // cont_axis_held to 0 and 1, the SDL values of the two left-stick axes.
    if (axis.axis != SDL_CONTROLLER_AXIS_LEFTX && axis.axis != SDL_CONTROLLER_AXIS_LEFTY) {
        if (f.capture_input) services_.pass_on(SDL_Event{.caxis = axis});
        return;
    }
    // Maps to a range from -1 to just under 1: a raw 20000 gives about 0.61 and presses, 4000
    // gives about 0.12 and releases.
    float v = static_cast<float>(axis.value) / 32768.0f;
    bool& held = state.cont_axis_held[axis.axis];
    if (std::fabs(v) > kPressThreshold) {
        f.controller = f.non_mouse = true;
        if (!held) {
            // Marked before the capture test, so a stick pushed while nothing captures input does
            // not press a key once a menu opens; it must come back to rest first.
            held = true;
            int key = cont_axis_to_key(axis, v);
            if (!f.capture_input) return;
            send(state, key);
            latest_controller_key_pressed = key;
            next_repeat_time = services_.now() + kFirstRepeat;
        }
    } else if (std::fabs(v) < kReleaseThreshold && held) {
        held = false;
        bool x = axis.axis == SDL_CONTROLLER_AXIS_LEFTX;
        int k = latest_controller_key_pressed;
        // Ends the repeat only if it belongs to this axis: letting go of a sideways push leaves a
        // repeating Up running.
        if (x ? (k == SDLK_LEFT || k == SDLK_RIGHT) : (k == SDLK_UP || k == SDLK_DOWN)) {
            latest_controller_key_pressed = 0;
        }
    }
    if (f.capture_input) services_.pass_on(SDL_Event{.caxis = axis});
}

// False when a shoulder button moved the settings tab: the event is finished.
bool InputTranslator::button_down(UIState& state, const SDL_ControllerButtonEvent& button, Frame& f) {
    bool shoulder =
        button.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER || button.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    if (f.settings_shown && f.capture_input && !services_.is_prompt_open() &&
        on_stack(state, services_.config_context_id()) && shoulder) {
        f.controller = f.non_mouse = true;
        // When the tab cycling reports false, the shoulder button goes on like other buttons.
        if (services_.config_cycle_tab(button.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER ? -1 : 1)) return false;
    }
    int key = cont_button_to_key(services_, button);
    if (f.capture_input && key != 0) {
        send(state, key);
        // Recorded even if send used the key up to reveal focus, so holding the button still
        // starts repeating after 500 ms.
        latest_controller_key_pressed = key;
        next_repeat_time = services_.now() + kFirstRepeat;
    }
    f.controller = f.non_mouse = true;
    if (f.capture_input) services_.pass_on(SDL_Event{.cbutton = button});
    return true;
}

bool InputTranslator::translate(UIState& state, const SDL_Event& e, Frame& f) {
    auto pass_if = [&](bool capture) {
        if (capture) services_.pass_on(e);
    };
    switch (e.type) {
        case SDL_KEYDOWN:
            f.keyboard = f.non_mouse = true;
            if (e.key.keysym.scancode == SDL_SCANCODE_F8 && services_.debug_mode_enabled()) services_.toggle_debugger();
            // A key used up here is not passed on, but it still counts as keyboard input for this
            // drain.
            if (f.capture_input && reveal_focus(state, e.key.keysym.sym)) break;
            pass_if(f.capture_input);
            break;
        case SDL_MOUSEMOTION: {
            int dx = e.motion.x - state.last_mouse_x;
            int dy = e.motion.y - state.last_mouse_y;
            double distance = std::sqrt(double(dx) * dx + double(dy) * dy);
            // While keys or the controller lead, motion must reach 100 units from the last
            // recorded point to win the mouse back. The point is not updated before that, so slow
            // movement adds up. A shift of (60, 80) is exactly 100 and counts.
            if (!state.mouse_is_active && distance < kMouseDistance) {
                pass_if(f.capture_input);
                break;
            }
            state.last_mouse_x = e.motion.x;
            state.last_mouse_y = e.motion.y;
            // Motion does not take over from the controller, so the mouse flag stays unset here; a
            // mouse button press does set it.
            if (state.cont_is_active) {
                pass_if(f.capture_input);
                break;
            }
            f.mouse = true;
            pass_if(f.capture_mouse);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            f.mouse = true;
            pass_if(f.capture_mouse);
            break;
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            pass_if(f.capture_mouse);
            break;
        case SDL_CONTROLLERAXISMOTION:
            axis_motion(state, e.caxis, f);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            return button_down(state, e.cbutton, f);
        case SDL_USEREVENT:
            // Marks the axis as already held, so a stick that is still out presses nothing until
            // it has been released.
            if (e.user.code == 0 || e.user.code == 1) state.cont_axis_held[e.user.code] = true;
            pass_if(f.capture_input);
            break;
        default:
            pass_if(f.capture_input);
            break;
    }
    return true;
}

// Escape, or a controller button bound to the menu toggle: Back in the menus, the settings shortcut over the game.
bool InputTranslator::is_back(const SDL_Event& e) const {
    return (e.type == SDL_CONTROLLERBUTTONDOWN &&
            binding_matches(services_, MenuInput::TOGGLE_MENU, e.cbutton.button)) ||
           (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
}

bool InputTranslator::settings_shown() const {
    return is_context_shown(services_.config_context_id()) || is_context_shown(services_.config_sub_menu_context_id());
}

void InputTranslator::drain(UIState& state) {
    Frame f;
    f.settings_shown =
        on_stack(state, services_.config_context_id()) || on_stack(state, services_.config_sub_menu_context_id());
    SDL_Event e;
    while (try_deque_event(e)) {
        // Read for each event, because handling the previous one may have opened or closed a
        // context.
        f.capture_input = is_context_capturing_input();
        f.capture_mouse = is_context_capturing_mouse();
        // Compared by key, not by button: releasing a button that maps to the repeating key ends
        // the repeat, whichever input started it.
        if (e.type == SDL_CONTROLLERBUTTONUP &&
            cont_button_to_key(services_, e.cbutton) == latest_controller_key_pressed) {
            latest_controller_key_pressed = 0;
        }
        const bool back = is_back(e) && !services_.all_input_disabled();
        // Back on a prompt or a page answers it and goes no further: not to the menu behind, not to the shortcut.
        if (back && services_.press_back()) {
            f.keyboard = f.keyboard || e.type == SDL_KEYDOWN;
            f.controller = f.controller || e.type != SDL_KEYDOWN;
            f.non_mouse = true;
            continue;
        }
        // Looked at before the event: the Back that closes the settings must not open them again.
        const bool settings_were_shown = settings_shown();
        if (!services_.all_input_disabled() && !translate(state, e, f)) continue;
        if (services_.is_game_started() && !settings_were_shown && is_back(e) &&
            !services_.config_context_id().is_null()) {
            show_context(services_.config_context_id());
        }
    }
    if (latest_controller_key_pressed != 0 && services_.now() >= next_repeat_time) {
        // At most one repeat per drain. The deadline moves on from its old value rather than from
        // now, so after a press at 0 ms repeats fall due at 500, 550 and 600 ms whatever the frame
        // timing.
        send(state, latest_controller_key_pressed);
        next_repeat_time += kFurtherRepeat;
    }
    // Changes only when a device was seen; the controller wins over keyboard and mouse within the
    // same drain.
    if (f.keyboard || f.controller || f.mouse) state.cont_is_active = f.controller;
    services_.config_menu_set_cont_or_kb(state.cont_is_active);
    InputField scanned = services_.get_scanned_input();
    if (scanned.input_type != 0 || scanned.input_code != 0) services_.finish_scanning_input(scanned);
    update_primary_input(state, services_, f.mouse, f.non_mouse);
    update_focus(state, f.mouse, f.non_mouse);
}

// Acts as if the mouse had just been used, without a queued event. It takes ui_state_mutex itself,
// whereas drain does no locking of its own.
void InputTranslator::activate_mouse(UIState& state) {
    std::lock_guard lock(ui_state_mutex);
    update_primary_input(state, services_, true, false);
    update_focus(state, true, false);
}

}  // namespace vanticui
