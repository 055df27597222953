/*
 * Notices when the game window is destroyed from outside, on X11 only. watch_game_window registers
 * the window once it exists, note_window_system_event forwards each X11 event to the platform
 * watch, and game_window_gone reports the result.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "base/platform/x11_display.h"
#include "input_state.h"

namespace vantic::detail {

void watch_game_window() {
    static bool watching = false;
    if (watching) {
        return;
    }
    // The game window is SDL's first window.
    SDL_Window* window = SDL_GetWindowFromID(1);
    if (window == nullptr) {
        return;
    }
    watching = true;
    // The window system's own events carry the window's DestroyNotify.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SysWMinfo info;
    // SDL requires the caller's version in this field before the query, and fails the call
    // otherwise.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        platform::x11::watch_window(static_cast<unsigned long>(info.info.x11.window));
    }
}

void note_window_system_event(const SDL_Event& event) {
    const SDL_SysWMmsg* msg = event.syswm.msg;
    if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11) {
        platform::x11::note_event(&msg->msg.x11.event);
    }
}

bool game_window_gone() { return platform::x11::watched_window_gone(); }

}  // namespace vantic::detail
