// The native handle of the game window, read from SDL's window-manager information.
#include "native_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdint>

namespace qvc {

void* native_window_handle(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(info.info.x11.window));
    }
    return window;
}

}  // namespace qvc
