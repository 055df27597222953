// The launcher screen's state and actions: the stored cartridge image, the game-module build it follows and the
// six actions it offers. The program's neighbours (build, dialog, cartridge check, game start) come in through
// `LauncherServices`, installed by the application layer; tests install recording fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "ui/engine/data_model.h"

namespace qrml {
class Context;
}

namespace vanticui {

class UiEventListenerInstancer;

struct LauncherServices {
    // The game-module build; every member is safe to call from any thread.
    std::function<int()> code_change_counter;
    std::function<int()> code_state;
    std::function<float()> code_progress;
    std::function<std::string()> code_message;
    std::function<void()> refresh_state;
    std::function<void()> start_async_build;
    std::function<bool(std::string& error)> load_game_module;
    // Modal; calls back once before it returns.
    std::function<void(const std::function<void(bool ok, const std::filesystem::path&)>&)> open_file_dialog;
    // Status 0 means the image is the supported one; otherwise `message` says why not.
    std::function<int(const std::filesystem::path&, std::string& message)> check_rom_file;
    // 0 stored, 1 unreadable, anything else could not be written.
    std::function<int(const std::filesystem::path&)> store_rom;
    std::function<void()> start_game;
    // Whether the started game's first picture has reached the screen; until then the launcher says the game is
    // starting instead of leaving the player a black window.
    std::function<bool()> game_picture_shown;
    // False again when the start was given up (mods that failed to load): the launcher offers the start anew.
    std::function<bool()> game_started;
    std::function<void()> hide_all_contexts;
    std::function<void(int tab)> open_config_on_tab;
    std::function<void(const std::string&)> message_box;
    std::function<void()> quit;
    std::function<std::string()> version_text;
    std::function<bool()> is_rom_valid;
};

enum class CodeState : int { NoImage = 0, OutOfDate = 1, Building = 2, Ready = 3, Failed = 4 };

struct LauncherState {
    bool rom_valid = false;
    int code_state = 0;
    int code_percent = 0;
    std::string code_message;
    int code_seen = -1;
    std::string version;
    // The game was started and its first picture is not on the screen yet.
    bool starting = false;
    qrml::DataModelHandle model;
};

void set_launcher_services(LauncherServices services);
LauncherState& launcher_state();
// Back to the start-up values; for tests.
void reset_launcher_state();

// Start-up: reads whether an image is stored and starts a build a stale module needs.
void launcher_start(bool rom_valid);
// Whether the supported image is stored, as the services say (false without them).
bool launcher_rom_stored();
bool make_launcher_bindings(qrml::Context& context);
void launcher_ui_tick();
// Whole percent, rounded half up in single precision.
int progress_to_percent(float progress);

void launcher_select_rom();
void launcher_rom_selected();
void launcher_retry_prepare();
void launcher_start_game();
void launcher_open_tab(int tab);
void launcher_exit();
// The eight named events the launcher document triggers.
void register_launcher_events(UiEventListenerInstancer& instancer);

inline constexpr const char* kGameId = "qvc.n64.us";

}  // namespace vanticui
