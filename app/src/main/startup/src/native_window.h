#pragma once
// The native handle of the game window; kept apart because the window-manager header drags in X11's macros.
struct SDL_Window;

namespace qvc {

// On X11 the native window is an id; without window-manager information the renderer gets the SDL window.
void* native_window_handle(SDL_Window* window);

}  // namespace qvc
