/*
 * Wraps one SDL window, either created here and destroyed with the object or borrowed from the
 * caller. One of the setup calls comes first, because the event filter is installed only once both
 * a window and a listener are known. From then on an SDL event goes to the listener and, if not
 * consumed, to the filter that was there before. Full-screen state and window position are
 * remembered between calls so that only changes act or are reported.
 */
#include "renderer/host/application_window.h"

#include <SDL2/SDL.h>

#include "base/platform/log.h"

namespace PRISMO {

// SDL gives 0 for an unspecified rate, so zero or less counts as 60. A rate ending in 9 goes up by
// one: 59 gives 60 and 119 gives 120, while 144 stays.
uint32_t refreshRateFromDisplayMode(int hz) {
    if (hz <= 0) {
        return 60;
    }
    const uint32_t rate = uint32_t(hz);
    return rate % 10 == 9 ? rate + 1 : rate;
}

ApplicationWindow::~ApplicationWindow() {
    // The filter holds a pointer to this object, so it must go before the object does; otherwise
    // the next event would call into freed memory.
    removeSdlEventFilter();
    if (ownsWindow && sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
    }
}

void ApplicationWindow::setup(SDL_Window* window, Listener* listener) {
    this->listener = listener;
    sdlWindow = window;
}

void ApplicationWindow::setup(const char* title, Listener* listener) {
    constexpr int Width = 1280, Height = 720;
    sdlWindow = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width, Height,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (sdlWindow == nullptr) {
        platform::log::print(platform::log::Area::Untagged, "SDL_CreateWindow failed: %s", SDL_GetError());
    }
    ownsWindow = sdlWindow != nullptr;
    this->listener = listener;
}

void ApplicationWindow::sdlCheckFilterInstallation() {
    // The installed flag makes repeated calls harmless. A second installation would save our own
    // filter as the previous one, and passing an event on would then recurse without end.
    if (sdlEventFilterInstalled || sdlWindow == nullptr || listener == nullptr ||
        !listener->usesWindowMessageFilter()) {
        return;
    }
    if (SDL_GetEventFilter(&previousSdlEventFilter, &previousSdlEventFilterUserdata) != SDL_TRUE) {
        previousSdlEventFilter = nullptr;
        previousSdlEventFilterUserdata = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::sdlEventFilter, this);
    sdlEventFilterInstalled = true;
}

void ApplicationWindow::removeSdlEventFilter() {
    if (sdlEventFilterInstalled) {
        SDL_SetEventFilter(previousSdlEventFilter, previousSdlEventFilterUserdata);
        sdlEventFilterInstalled = false;
    }
}

int ApplicationWindow::sdlEventFilter(void* userdata, SDL_Event* event) {
    auto* self = static_cast<ApplicationWindow*>(userdata);
    if (self->listener != nullptr && self->listener->sdlEventFilter(event)) {
        // SDL drops an event when the filter returns 0 and queues it when the filter returns 1.
        return 0;
    }
    if (self->previousSdlEventFilter != nullptr) {
        return self->previousSdlEventFilter(self->previousSdlEventFilterUserdata, event);
    }
    return 1;
}

void ApplicationWindow::setFullScreen(bool fullScreen) {
    if (fullScreen == this->fullScreen || sdlWindow == nullptr) {
        return;
    }
    // Borderless on the window's display; SDL restores the earlier placement (maximized or not) on the way back.
    SDL_SetWindowFullscreen(sdlWindow, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    this->fullScreen = fullScreen;
}

void ApplicationWindow::detectRefreshRate() {
    // Without a window the first display is asked. On either failure below, the rate stored
    // earlier stays in force.
    const int display = sdlWindow != nullptr ? SDL_GetWindowDisplayIndex(sdlWindow) : 0;
    if (display < 0) {
        platform::log::print(platform::log::Area::Untagged, "SDL_GetWindowDisplayIndex failed.");
        return;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        platform::log::print(platform::log::Area::Untagged, "SDL_GetCurrentDisplayMode failed.");
        return;
    }
    refreshRate.store(refreshRateFromDisplayMode(mode.refresh_rate));
}

bool ApplicationWindow::detectWindowMoved() {
    if (sdlWindow == nullptr) {
        return false;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    if (x == lastWindowX && y == lastWindowY) {
        return false;
    }
    lastWindowX = x;
    lastWindowY = y;
    return true;
}

}  // namespace PRISMO
