/*
 * Runs the launcher screen, from choosing a ROM through preparing the code to starting the game.
 * Menu events call the launcher_ functions, which act through the plugged-in services and record
 * results in one state object whose fields are bound to "launcher_model". A ROM that passes its
 * check is stored and sets off a rebuild; launcher_ui_tick then copies the build's progress into
 * the state whenever its change counter moves. After a start, the same tick waits for the game's
 * picture before hiding the menus. Services must be set before the bindings are made, because the
 * version text is read then.
 */
#include "ui/menus/launcher.h"

#include "ui/core/ui_event_listeners.h"
#include "ui/engine/context.h"

namespace vanticui {
namespace {

LauncherServices services;
// The data model points at these fields, so a reset assigns over the object instead of replacing
// it.
LauncherState state;

void call(const std::function<void()>& f) {
    if (f) {
        f();
    }
}

void show_error(const std::string& text) {
    if (services.message_box) {
        services.message_box(text);
    }
}

// The state is refreshed first, so the build starts after the refresh has returned.
void rebuild() {
    call(services.refresh_state);
    call(services.start_async_build);
}

// Can run before the model exists; the flag is then simply read once it is bound.
void mark_rom_valid() {
    state.rom_valid = true;
    if (state.model) {
        state.model.dirty_variable("qvc_rom_valid");
    }
}

void store_chosen(const std::filesystem::path& path) {
    std::string message;
    // 0 means the file is accepted. A missing service counts as a failure, here and for store_rom
    // below.
    int status = services.check_rom_file ? services.check_rom_file(path, message) : 1;
    if (status != 0) {
        show_error(message);
        return;
    }
    // 0 is stored, 1 means the ROM could not be opened, and another number, such as 2, means it
    // could not be saved.
    int stored = services.store_rom ? services.store_rom(path) : 1;
    if (stored == 0) {
        mark_rom_valid();
        rebuild();
    } else if (stored == 1) {
        show_error("Failed to open ROM file.");
    } else {
        show_error(
            "The ROM was verified, but it could not be saved to the app data folder. Please check that the folder "
            "is writable and try again.");
    }
}

}  // namespace

void set_launcher_services(LauncherServices s) { services = std::move(s); }

LauncherState& launcher_state() { return state; }

void reset_launcher_state() { state = LauncherState{}; }

// Marks nothing dirty, as create_launcher_menu calls this before the model is made.
void launcher_start(bool rom_valid) {
    state.rom_valid = rom_valid;
    rebuild();
}

bool launcher_rom_stored() { return services.is_rom_valid && services.is_rom_valid(); }

bool make_launcher_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("launcher_model");
    if (!model) {
        return false;
    }
    model.bind("qvc_rom_valid", &state.rom_valid);
    model.bind("qvc_code_state", &state.code_state);
    model.bind("qvc_code_percent", &state.code_percent);
    model.bind("qvc_code_message", &state.code_message);
    // Copied into the state because the model keeps a pointer, which a local string would not
    // outlive.
    state.version = services.version_text ? services.version_text() : std::string();
    model.bind("version_number", &state.version);
    model.bind("qvc_starting", &state.starting);
    state.model = model.get_model_handle();
    return true;
}

// Adding 0.5 before the cast rounds to the nearest whole number for progress of zero or more:
// 0.256 gives 26.1 and so 26.
int progress_to_percent(float progress) { return static_cast<int>(progress * 100.0f + 0.5f); }

void launcher_ui_tick() {
    if (state.starting) {
        // If the game is no longer running before its picture appears, the wait ends and the menus
        // stay up.
        const bool given_up = services.game_started && !services.game_started();
        // Called without a check because launcher_start_game sets the starting flag only when this
        // service exists.
        const bool shown = !given_up && services.game_picture_shown();
        if (given_up || shown) {
            state.starting = false;
            if (state.model) {
                state.model.dirty_variable("qvc_starting");
            }
        }
        if (shown) {
            call(services.hide_all_contexts);
        }
    }
    // Only the counter is tested, so whoever supplies it must supply code_state, code_progress and
    // code_message too.
    if (!services.code_change_counter || !state.model) {
        return;
    }
    int counter = services.code_change_counter();
    if (counter == state.code_seen) {
        return;
    }
    // The counter is read before the values. A change that lands in between moves the counter
    // again, and the next tick picks it up.
    state.code_seen = counter;
    state.code_state = services.code_state();
    state.code_percent = progress_to_percent(services.code_progress());
    state.code_message = services.code_message();
    state.model.dirty_variable("qvc_code_state");
    state.model.dirty_variable("qvc_code_percent");
    state.model.dirty_variable("qvc_code_message");
}

void launcher_select_rom() {
    if (!services.open_file_dialog) {
        return;
    }
    services.open_file_dialog([](bool ok, const std::filesystem::path& path) {
        if (ok) {
            store_chosen(path);
        }
    });
}

// Goes straight to the rebuild, without the check and storing that store_chosen does.
void launcher_rom_selected() {
    mark_rom_valid();
    rebuild();
}

void launcher_retry_prepare() { rebuild(); }

// A start request before the code is Ready is ignored without a message; a module that fails to
// load shows one.
void launcher_start_game() {
    if (!services.code_state || services.code_state() != static_cast<int>(CodeState::Ready)) {
        return;
    }
    std::string error;
    if (!services.load_game_module || !services.load_game_module(error)) {
        show_error("The game could not be started: " + error);
        return;
    }
    call(services.start_game);
    // With no way to tell when the picture appears, the menus are hidden at once. Otherwise they
    // stay until launcher_ui_tick sees it.
    if (!services.game_picture_shown) {
        call(services.hide_all_contexts);
        return;
    }
    state.starting = true;
    if (state.model) {
        state.model.dirty_variable("qvc_starting");
    }
}

void launcher_open_tab(int tab) {
    if (services.open_config_on_tab) {
        services.open_config_on_tab(tab);
    }
}

void launcher_exit() { call(services.quit); }

// The numbers given to launcher_open_tab are settings tabs, so they must change along with the
// tabs of that menu.
void register_launcher_events(UiEventListenerInstancer& instancer) {
    register_event(instancer, "select_rom", [](const std::string&, qrml::Event&) { launcher_select_rom(); });
    register_event(instancer, "rom_selected", [](const std::string&, qrml::Event&) { launcher_rom_selected(); });
    register_event(instancer, "retry_prepare", [](const std::string&, qrml::Event&) { launcher_retry_prepare(); });
    register_event(instancer, "start_game", [](const std::string&, qrml::Event&) { launcher_start_game(); });
    register_event(instancer, "open_controls", [](const std::string&, qrml::Event&) { launcher_open_tab(1); });
    register_event(instancer, "open_settings", [](const std::string&, qrml::Event&) { launcher_open_tab(0); });
    register_event(instancer, "open_mods", [](const std::string&, qrml::Event&) { launcher_open_tab(4); });
    register_event(instancer, "exit_game", [](const std::string&, qrml::Event&) { launcher_exit(); });
}

}  // namespace vanticui
