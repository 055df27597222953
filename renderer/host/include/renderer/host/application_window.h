#pragma once
// The renderer's glue to the window it draws into: the host's SDL window or one of its own, the input filter that
// routes the window's events to a listener, borderless full screen, and the refresh rate of the window's display.
#include <atomic>
#include <cstdint>

union SDL_Event;
struct SDL_Window;

namespace PRISMO {

// The refresh rate a display mode reports, as the renderer paces to it: 0 (unknown, as on a virtual display)
// counts as 60, and rates ending in 9 (59, 119, 239) are the rounded-down forms of 60, 120 and 240.
uint32_t refreshRateFromDisplayMode(int hz);

class ApplicationWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool usesWindowMessageFilter() = 0;
        // True when the event was consumed.
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
    };

    ApplicationWindow() = default;
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    // Puts back the filter that was installed before this one, and closes a window of its own.
    ~ApplicationWindow();

    // Attaches to the host's window.
    void setup(SDL_Window* window, Listener* listener);
    // Opens a window of its own, 1280x720 centred; without one the object has no window.
    void setup(const char* title, Listener* listener);

    // Installs the event filter once the listener wants it; called at every screen update.
    void sdlCheckFilterInstallation();
    static int sdlEventFilter(void* userdata, SDL_Event* event);
    // Puts back the filter that was installed before this one.
    void removeSdlEventFilter();

    void setFullScreen(bool fullScreen);
    // Keeps the previous rate (0 before any success) when the display cannot be queried.
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate.load(); }
    // True when the window's top-left corner moved since the last call; the first call is true.
    bool detectWindowMoved();

    SDL_Window* sdlWindow = nullptr;

private:
    Listener* listener = nullptr;
    // Read by the present thread without a lock.
    std::atomic<uint32_t> refreshRate{0};
    bool fullScreen = false;
    bool ownsWindow = false;
    int lastWindowX = 2147483647;
    int lastWindowY = 2147483647;
    int (*previousSdlEventFilter)(void*, SDL_Event*) = nullptr;
    void* previousSdlEventFilterUserdata = nullptr;
    bool sdlEventFilterInstalled = false;
};

}  // namespace PRISMO
