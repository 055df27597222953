/*
 * Installs Xlib handlers that log protocol errors and carry on, and tracks whether one watched
 * window is gone. That loss shows up either as an error naming the window or as a DestroyNotify
 * passed to note_event, and both set the same flag. A lost connection ends the process after the
 * callback has run.
 */
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <cstdlib>

#include "base/platform/log.h"
#include "base/platform/x11_display.h"

namespace platform::x11 {

namespace {

std::atomic<unsigned long> g_watched{0};
std::atomic<bool> g_watched_gone{false};
std::atomic<bool> g_connection_lost{false};
std::atomic<int> g_errors_logged{0};
ConnectionLost g_on_lost = nullptr;

// A flood of errors about one vanished resource must not fill the log.
constexpr int kLoggedErrors = 20;

bool names_a_destroyed_window(const XErrorEvent& error) {
    return error.error_code == BadWindow || error.error_code == BadDrawable;
}

// Runs with the display locked: no Xlib call may be made here.
int on_error(Display*, XErrorEvent* error) {
    const unsigned long watched = g_watched.load();
    // Zero stands for no watched window.
    if (watched != 0 && error->resourceid == watched && names_a_destroyed_window(*error)) {
        g_watched_gone.store(true);
    }
    if (g_errors_logged.fetch_add(1) < kLoggedErrors) {
        platform::log::print(platform::log::Area::Sdl, "X error %d on request %d.%d for resource 0x%lx",
                             int(error->error_code), int(error->request_code), int(error->minor_code),
                             error->resourceid);
    }
    return 0;
}

// Xlib ends the process itself if this handler returns. _Exit leaves without running destructors
// or atexit handlers.
int on_connection_lost(Display* display) {
    g_connection_lost.store(true);
    const char* name = display ? DisplayString(display) : nullptr;
    if (g_on_lost) {
        g_on_lost(name ? name : "");
    }
    std::_Exit(1);
}

}  // namespace

void install_error_handlers(ConnectionLost on_lost) {
    // Stored first, so the callback is in place before the handler can run.
    g_on_lost = on_lost;
    XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_connection_lost);
}

void watch_window(unsigned long window) {
    // Clearing comes first: in the other order, a loss of the new window noted between the two
    // stores would be wiped out.
    g_watched_gone.store(false);
    g_watched.store(window);
}

unsigned long watched_window() { return g_watched.load(); }

void note_event(const void* xevent) {
    const auto& event = *static_cast<const XEvent*>(xevent);
    const unsigned long watched = g_watched.load();
    // The type is checked before the union is read as a destroy event.
    if (watched != 0 && event.type == DestroyNotify && event.xdestroywindow.window == watched) {
        g_watched_gone.store(true);
    }
}

bool watched_window_gone() { return g_watched_gone.load(); }

bool connection_lost() { return g_connection_lost.load(); }

}  // namespace platform::x11
