/*
 * Runs the capture of a new binding for the controls menu. start_input_capture records which input
 * and slot to fill and starts the scan; the capture then ends through
 * vantic::finish_scanning_input, which stores the binding, or vantic::cancel_scanning_input, which
 * stores none. Both reset the two indexes to -1, which means that no capture is running. The
 * functions that read or change this state do so under capture_lock, so input code and menu code
 * see it whole.
 */
#include "ui/menus/input_capture.h"

#include "game/input/bindings.h"
#include "game/input/input.h"
#include "ui/core/ui_state.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

CaptureState capture;
// A recursive mutex, so a thread that already holds the UI lock can call in here without blocking
// itself.
std::recursive_mutex* capture_lock = &ui_state_mutex;

// Also tells whether a capture is running, because the idle value -1 fails the range test.
bool valid_target(int input, int slot) {
    return input >= 0 && input < vantic::get_num_inputs() && (slot == 0 || slot == 1);
}

// The help texts are marked as well because they can name bound buttons, as gfx_help_apply_now
// does for the apply action.
void mark_capture_ended() {
    MenuModels& models = menu_models();
    mark_dirty(models.controls, "inputs");
    mark_dirty(models.controls, "active_binding_input");
    mark_dirty(models.controls, "active_binding_slot");
    mark_dirty(models.nav_help, "nav_help__accept");
    mark_dirty(models.nav_help, "nav_help__exit");
    mark_dirty(models.graphics, "gfx_help__apply");
}

// Device 0 is the controller and 1 the keyboard, as show_attached_input_device sets them; the enum
// must keep the same numbers.
vantic::InputDevice device() { return static_cast<vantic::InputDevice>(capture.cur_device); }

}  // namespace

CaptureState& capture_state() { return capture; }

// Null brings back ui_state_mutex. The pointer itself is swapped without a lock, so set it while
// no other thread is using the capture functions.
void set_capture_lock(std::recursive_mutex* lock) { capture_lock = lock ? lock : &ui_state_mutex; }

// A bad input or slot returns false and leaves a running capture untouched, while a valid one
// replaces its target.
bool start_input_capture(int input, int slot) {
    std::lock_guard guard(*capture_lock);
    if (!valid_target(input, slot)) {
        return false;
    }
    capture.scanned_input_index = input;
    capture.scanned_binding_index = slot;
    vantic::start_scanning_input(device());
    mark_dirty(menu_models().controls, "active_binding_input");
    mark_dirty(menu_models().controls, "active_binding_slot");
    return true;
}

void toggle_input_device() {
    std::lock_guard guard(*capture_lock);
    capture.cur_device = capture.cur_device == 0 ? 1 : 0;
    mark_dirty(menu_models().controls, "input_device_is_keyboard");
    mark_dirty(menu_models().controls, "inputs");
}

void show_attached_input_device(bool controller_attached) {
    std::lock_guard guard(*capture_lock);
    const int wanted = controller_attached ? 0 : 1;
    // The device must not change during a capture: finish_scanning_input reads it at the end, so
    // the new binding would be filed under the wrong device.
    if (capture.cur_device == wanted || capture.scanned_input_index != -1) {
        return;
    }
    capture.cur_device = wanted;
    mark_dirty(menu_models().controls, "input_device_is_keyboard");
    mark_dirty(menu_models().controls, "inputs");
}

void add_menu_input_hooks(vantic::InputUiHooks& hooks) {
    hooks.toggle_fullscreen = toggle_fullscreen;
    hooks.open_quit_game_prompt = qvc::open_quit_game_prompt;
    hooks.cancel_scanning_input = vantic::cancel_scanning_input;
    hooks.get_scanned_input_index = vantic::get_scanned_input_index;
    hooks.process_game_started = process_game_started;
}

}  // namespace vanticui

namespace vantic {

int get_scanned_input_index() {
    std::lock_guard guard(*vanticui::capture_lock);
    return vanticui::capture.scanned_input_index;
}

void finish_scanning_input(InputField field) {
    std::lock_guard guard(*vanticui::capture_lock);
    vanticui::CaptureState& s = vanticui::capture;
    // A press that arrives after the capture has ended finds -1 here and is ignored.
    if (!vanticui::valid_target(s.scanned_input_index, s.scanned_binding_index)) {
        return;
    }
    // The binding is stored before the indexes are cleared, since it is read from them.
    set_input_binding(static_cast<GameInput>(s.scanned_input_index), s.scanned_binding_index, vanticui::device(),
                      field);
    s.scanned_input_index = -1;
    s.scanned_binding_index = -1;
    vanticui::mark_capture_ended();
}

void cancel_scanning_input() {
    std::lock_guard guard(*vanticui::capture_lock);
    stop_scanning_input();
    vanticui::capture.scanned_input_index = -1;
    vanticui::capture.scanned_binding_index = -1;
    vanticui::mark_capture_ended();
}

}  // namespace vantic
