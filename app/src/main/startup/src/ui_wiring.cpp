/*
 * Joins the UI library to the game's input, window and asset lookup by filling records of
 * callbacks. wire_ui registers the exports, then sets the services and the input hooks, and
 * installs the render hooks last.
 */
#include "qvc/ui_wiring.h"

#include <list>

#include "input/input.h"
#include "qvc/file_dialogs.h"
#include "qvc/game_callbacks.h"
#include "vanticui/ui_api.h"
#include "vanticui/ui_drop_files.h"
#include "vanticui/ui_input.h"
#include "vanticui/ui_render_hooks.h"
#include "vanticui/ui_state.h"

namespace qvc {
namespace {

// Answers true for every event, whatever becomes of it in the queue.
bool queue_ui_event(const SDL_Event& event) {
    vanticui::queue_event(event);
    return true;
}

// The input side passes a vector and the UI takes a list, so the paths are copied in their order.
void drop_ui_files(const std::vector<std::filesystem::path>& paths) {
    vanticui::drop_files(std::list<std::filesystem::path>(paths.begin(), paths.end()));
}

void install_input_hooks() {
    vantic::InputUiHooks hooks;
    hooks.queue_event = &queue_ui_event;
    hooks.is_context_capturing_input = &vanticui::is_context_capturing_input;
    hooks.activate_mouse = &vanticui::activate_mouse;
    hooks.drop_files = &drop_ui_files;
    vantic::set_input_ui_hooks(hooks);
}

void set_ui_services() {
    vanticui::UiHookServices services;
    services.window = &game_window;
    services.asset_path = [](const std::string& name) { return get_asset_path(name.c_str()); };
    vanticui::set_ui_hook_services(services);
}

}  // namespace

void wire_ui() {
    vanticui::register_ui_exports();
    set_ui_services();
    install_input_hooks();
    vanticui::set_render_hooks();
}

}  // namespace qvc
