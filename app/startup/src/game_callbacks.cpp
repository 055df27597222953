// The game window over SDL, the microcode lookup and the game's thread names.
#include "app/startup/game_callbacks.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "app/gamecode/gamecode.h"
#include "base/contracts/console_records.h"
#include "base/platform/clipboard.h"
#include "base/platform/log.h"
#include "base/platform/thread.h"
#include "console/os/error_handling.h"
#include "game/input/input.h"
#include "game/settings/graphics_settings.h"
#include "game/shell/crash.h"
#include "game/shell/run_log.h"

namespace qvc {
namespace {

SDL_Window* window = nullptr;

// No usable display is the player's situation, not a fault of the program: end with the status and no crash report.
[[noreturn]] void exit_error() {
    qvc::crash::note("start-up failed with exit status 1");
    qvc::crash::mark_clean_exit();
    palimon::error_handling::quick_exit("main.cpp", 66, "exit_error", 1);
}

int run_audio_microcode(std::uint8_t* rdram, std::uint32_t ucode_address) {
    return static_cast<int>(qvc_gamecode_n_aspMain(rdram, ucode_address));
}

}  // namespace

// The window and controller hints were set at start-up (qvc::set_startup_sdl_hints): the audio device's thread is
// running by now, and SDL's hint list must not grow under it.
void* create_gfx() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) < 0) {
        platform::log::print(platform::log::Area::Untagged, "Failed to initialize SDL2: %s", SDL_GetError());
        exit_error();
    }
    std::printf("SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    return nullptr;
}

palimon::renderer::WindowHandle create_window(void*) {
    // The renderer makes its swap chain on this window, so it is a Vulkan window from the start. Without a usable
    // Vulkan driver SDL refuses that; a plain window then lets the renderer's set-up tell the player why it cannot
    // draw, instead of ending here with a line in the log only.
    window = SDL_CreateWindow("Quorvan Blocks", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        platform::log::print(platform::log::Area::Untagged, "Failed to create a Vulkan window: %s", SDL_GetError());
        window = SDL_CreateWindow("Quorvan Blocks", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960,
                                  SDL_WINDOW_RESIZABLE);
    }
    qvc::apply_window_size_request(window);
    if (window == nullptr) {
        platform::log::print(platform::log::Area::Untagged, "Failed to create window: %s", SDL_GetError());
        exit_error();
    }
    palimon::renderer::WindowHandle handle;
    // The render interface takes the SDL window itself, not the window system's id under it.
    handle.window = window;
    handle.thread_id = static_cast<std::uint32_t>(platform::current_thread_id());
    return handle;
}

// The window's thread: its events, and the clipboard text the developer overlay copied meanwhile.
void update_gfx(void*) {
    vantic::handle_events();
    platform::deliver_clipboard_text();
}

SDL_Window* game_window() { return window; }

vantic::rsp::ucode_func_t get_rsp_microcode(const OSTask* task) {
    if (task->type == palimon::kTaskTypeAudio) {
        return run_audio_microcode;
    }
    platform::log::print(platform::log::Area::Untagged, "Unknown task: %u", task->type);
    return nullptr;
}

std::string get_game_thread_name(const OSThread* thread) {
    std::string name;
    switch (thread->id) {
        case 0:
            name = thread->priority == 254 ? "VIMGR" : thread->priority == 150 ? "PIMGR" : "0";
            break;
        case 1:
            name = "IDLE";
            break;
        case 3:
            name = "MAIN";
            break;
        case 17:
            name = "SCHED_AUDIO";
            break;
        case 18:
            name = "SCHED_GFX";
            break;
        case 19:
            name = "SCHED_RETRACE";
            break;
        default:
            name = std::to_string(thread->id);
            break;
    }
    return "[Game] " + name;
}

std::int64_t get_entrypoint_address() { return static_cast<std::int32_t>(0x80000400u); }

}  // namespace qvc
