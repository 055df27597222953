#pragma once
// An SDL window made for Vulkan on a private X server, for tests that present to a real swap chain.
#include <SDL2/SDL.h>

#include <string>

#include "base/platform/testing/xvfb_display.h"

namespace platform::testing {

class SdlTestWindow {
public:
    // Starts the X server (`screen` as Xvfb takes it) and opens a shown window of the given size at (0, 0); false
    // with `error` set when either cannot be had (no Xvfb is a reason to skip, an SDL failure is not).
    bool open(int width, int height, std::string& error, const std::string& screen = "800x600x24");
    ~SdlTestWindow();

    SDL_Window* window() const { return window_; }
    const std::string& display() const { return xvfb_.display(); }
    bool serverStarted() const { return serverStarted_; }

    // Handles the pending window events so the window system's changes reach SDL.
    void pump();
    // Waits for the window system to apply a size change (a round trip to the X server). The limit, about a minute,
    // only ends a wait for a change that never comes: a loaded machine may take seconds.
    bool waitForDrawableSize(int width, int height);

private:
    Xvfb xvfb_;
    SDL_Window* window_ = nullptr;
    bool serverStarted_ = false;
    bool sdlStarted_ = false;
};

}  // namespace platform::testing
