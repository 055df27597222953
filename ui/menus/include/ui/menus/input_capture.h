// Rebinding on the controls tab: which row and slot are being captured, on which device, and what the end of a
// capture marks dirty. The indices are written on the UI thread and the window-event thread; both hold the UI lock.
#pragma once

#include <mutex>

#include "game/input/input.h"
#include "game/input/input_field.h"

namespace vanticui {

struct CaptureState {
    int cur_device = 0;
    int scanned_input_index = -1;
    int scanned_binding_index = -1;
    int focused_input_index = -1;
};

CaptureState& capture_state();
// The lock that guards the capture state and the models; the UI framework's lock unless a test passes its own.
void set_capture_lock(std::recursive_mutex* lock);

// Starts a capture of `input` (0 to 20) in `slot` (0 or 1); anything else is refused and starts nothing.
bool start_input_capture(int input, int slot);
// Flips between the controller and the keyboard.
void toggle_input_device();
// The tab shows the controller's bindings when one is attached, else the keyboard's: a player without a
// controller first meets the keys that work.
void show_attached_input_device(bool controller_attached);
// The input layer's hooks the menus answer: fullscreen toggle, quit confirmation, capture cancel and query.
void add_menu_input_hooks(vantic::InputUiHooks& hooks);

}  // namespace vanticui

namespace vantic {

int get_scanned_input_index();
// Stores the captured input in the row and slot being captured; ignored when no capture runs.
void finish_scanning_input(InputField field);
void cancel_scanning_input();

}  // namespace vantic
