#include "base/platform/testing/sdl_test_window.h"

#include <SDL2/SDL_vulkan.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform::testing {

bool SdlTestWindow::open(int width, int height, std::string& error, const std::string& screen) {
    serverStarted_ = xvfb_.start(screen);
    if (!serverStarted_) {
        error = "Xvfb could not be started";
        return false;
    }
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // The private X server has no session bus beside it; the window layer must not go looking for one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // A test that is told to stop must stop, not queue a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    sdlStarted_ = true;
    window_ = SDL_CreateWindow("prismo", 0, 0, width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    pump();
    return true;
}

SdlTestWindow::~SdlTestWindow() {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (sdlStarted_) SDL_Quit();
}

void SdlTestWindow::pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

bool SdlTestWindow::waitForDrawableSize(int width, int height) {
    for (int i = 0; i < 6000; i++) {
        pump();
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        if (w == width && h == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace platform::testing
