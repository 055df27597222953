// The program's entry: prepares the process, finds the data folder, starts the run log and runs the game.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/gamecode/gamecode.h"
#include "app/hifps/hifps.h"
#include "app/renderer/api_override.h"
#include "app/startup/mod_system.h"
#include "app/startup/runtime_configuration.h"
#include "app/startup/ui_wiring.h"
#include "app/widescreen/widescreen.h"
#include "base/platform/allocator.h"
#include "base/platform/log.h"
#include "base/platform/paths.h"
#include "base/platform/sound_library.h"
#include "base/platform/std_streams.h"
#include "base/platform/stop_signals.h"
#include "base/platform/x11_display.h"
#include "console/files/files.h"
#include "console/os/error_handling.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/runtime.h"
#include "console/runtime/version.h"
#include "game/audio/audio_output.h"
#include "game/cartridge/cli_modes.h"
#include "game/cartridge/supported_game.h"
#include "game/input/input.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/sdl_hints.h"
#include "game/settings/settings_files.h"
#include "game/shell/crash.h"
#include "game/shell/data_folder.h"
#include "game/shell/file_dialogs.h"
#include "game/shell/run_log.h"
#include "qvc/version.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramVersion = QVC_PROGRAM_VERSION;

// Follows the path that could not be made.
constexpr const char* kDataFolderAdvice =
    "\n\nSettings, your ROM copy and saves are stored there. The path above could not be made as a folder: check "
    "that you may write to the folders it lies in and that no file has taken its name (for the portable version, "
    "move the game folder to a folder you can write to), then start the game again.";

// QVC_TEST_CRASH: ends the process the way a real fault would, to exercise the crash reports.
// Kept out of the undefined-behaviour checker's reach: the null store is the point here.
__attribute__((no_sanitize("undefined"), noinline)) void provoke_test_crash(const char* kind) {
    platform::log::print(platform::log::Area::Crash, "QVC_TEST_CRASH=%s requested", kind);
    if (std::strcmp(kind, "abort") == 0) {
        std::abort();
    }
    if (std::strcmp(kind, "throw") == 0) {
        throw std::runtime_error("QVC_TEST_CRASH test exception");
    }
    volatile int* volatile target = nullptr;
    *target = 0;
}

// With the display gone, other threads may hold its connection's lock or wait on it for good: the program ends here,
// with the reason in the run log, rather than through the exit handlers or a crash report.
[[noreturn]] void end_on_lost_display(const char* display_name) {
    platform::log::print(platform::log::Area::Sdl,
                         "lost the connection to the display \"%s\"; ending with exit status 1", display_name);
    qvc::crash::note("display connection lost, exit status 1");
    std::_Exit(1);
}

// A start without a desktop session (no X or Wayland display named, no video driver chosen) cannot open a window:
// said once, before SDL falls back to a window no one sees and the renderer fails on it.
bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// Everything after the data folder is ready; returns the process's exit status.
int run_game(int argc, char** argv, const vantic::Version& project_version, const fs::path& data_folder) {
    if (!display_named()) {
        platform::log::print(platform::log::Area::Sdl,
                             "No display found: neither DISPLAY nor WAYLAND_DISPLAY is set. Start Quorvan Blocks in a "
                             "desktop session.");
        return 1;
    }
    // The settings come first: they drive SDL hints, and every hint is set before SDL starts a thread of its own.
    // Every later store of the game's graphics settings reaches the borders and the frame interpolation once they
    // are attached.
    qvc::set_graphics_refresh_hooks({qvc::widescreen::refresh, qvc::hifps::refresh});
    // Writers killed half-way (a crash, a power cut) leave their temporaries; the files themselves are whole.
    vantic::remove_stale_temporaries(data_folder);
    qvc::load_config(data_folder);
    qvc::set_startup_sdl_hints();

    // Stop signals are taken before SDL starts, which then leaves them alone: its own handling turns them into a
    // window close, which a running game answers with the quit prompt instead of quitting.
    platform::take_stop_signals();

    // SDL also adds to its hint list while a subsystem starts, so every subsystem starts before the first SDL thread
    // (the audio device's). When the window system cannot start, the window callback reports it in order and the
    // start ends there, with no audio thread beside it. The display's fault handlers come first: SDL hands errors on
    // to the handlers it finds.
    platform::x11::install_error_handlers(end_on_lost_display);
    const bool window_system_ready = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0;
    platform::quiet_sound_library();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        platform::log::print(platform::log::Area::Untagged, "Failed to initialize SDL audio: %s", SDL_GetError());
    }
    if (window_system_ready) {
        qvc::reset_audio(48000);
    }

    vantic::load_controller_mappings(qvc::get_program_path() / "vanticcontrollerdb.txt");

    // The interface functions exported to mods are registered by qvc::wire_ui() with the rest of the interface,
    // before the first game is registered.

    if (qvc::gamecode::module_is_current()) {
        if (std::string error; !qvc::gamecode::load(error)) {
            platform::log::print(platform::log::Area::Untagged, "Game code: %s", error.c_str());
        }
    }

    // Register texture packs as a kind of mod content.
    qvc::register_texture_pack_content();

    // Returns once the player quits, or with a non-zero status when the runtime could not be brought up.
    return vantic::start(qvc::runtime_configuration(argc, argv, project_version));
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the renderer builds its eight ubershader pipelines on up to eight threads at once. With two
    // arenas those threads spent about half their time in the driver's compiles waiting on each other's allocator
    // locks (the first picture came 0.2-0.3 s later); with one each, the compile memory they free is handed back
    // once the pipelines exist instead of staying resident.
    platform::limit_heap_arenas(8);
    qvc::crash::install_handlers();

    // Paths on the command line are the player's, relative to where the program was started.
    std::error_code start_error;
    const fs::path start_folder = fs::current_path(start_error);
    if (const fs::path folder = platform::executable_dir(); !folder.empty()) {
        std::error_code ec;
        fs::current_path(folder, ec);
    }

    vantic::Version project_version{-1, -1, -1, ""};
    if (!vantic::Version::from_string(kProgramVersion, project_version)) {
        palimon::error_handling::message_box((std::string("Invalid version string: ") + kProgramVersion).c_str());
        qvc::crash::mark_clean_exit();
        return 1;
    }

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show-console") == 0) {
            platform::attach_console();
            break;
        }
    }

    const fs::path data_folder = qvc::get_app_folder_path();
    vantic::register_config_path(data_folder);
    {
        std::error_code ec;
        fs::create_directories(data_folder, ec);
    }
    qvc::crash::init_logging(data_folder, kProgramVersion);

    qvc::start_mod_system();
    qvc::wire_ui();
    for (vantic::GameEntry game : qvc::supported_games()) {
        game.entry = qvc_gamecode_entrypoint;
        vantic::register_game(game);
    }

    {
        qvc::CliModeContext cli_context;
        cli_context.mark_clean_exit = qvc::crash::mark_clean_exit;
        cli_context.start_folder = start_folder;
        cli_context.gamecode.is_static = qvc::gamecode::is_static();
        cli_context.gamecode.module_is_current = qvc::gamecode::module_is_current;
        cli_context.gamecode.generate = qvc::gamecode::generate;
        if (const auto status = qvc::run_cli_modes(qvc::argument_list(argc, argv), cli_context)) {
            return *status;
        }
    }

    qvc::renderer::apply_graphics_api_arguments(argc, argv);

    if (const std::string note = qvc::app_folder_note(); !note.empty()) {
        platform::log::print(platform::log::Area::Data, "%s", note.c_str());
    }
    const auto folder_text = data_folder.u8string();
    platform::log::print(platform::log::Area::Data, "folder: %s", reinterpret_cast<const char*>(folder_text.c_str()));

    if (const std::string failure = qvc::create_data_folders(data_folder); !failure.empty()) {
        platform::log::print(platform::log::Area::Data, "cannot create %s", failure.c_str());
        palimon::error_handling::message_box(
            ("The game can't write to its data folder:\n\n" + failure + kDataFolderAdvice).c_str());
        qvc::crash::mark_clean_exit();
        return 1;
    }

    if (const char* kind = std::getenv("QVC_TEST_CRASH")) {
        provoke_test_crash(kind);
    }

    const int status = run_game(argc, argv, project_version, data_folder);
    if (status != 0) {
        qvc::crash::note("start-up failed with exit status " + std::to_string(status));
        qvc::crash::mark_clean_exit();
        return status;
    }
    qvc::crash::note("normal exit");
    qvc::crash::mark_clean_exit();
    return 0;
}
