// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the test framework's names.
#include "x11_windows.h"

#include <X11/Xlib.h>

// Looks only at direct children of the root window. The result counts the requests sent, not the
// windows that have gone, and is also 0 when the display cannot be opened.
int close_windows_named(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int closed = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (unsigned i = 0; i < count; i++) {
            char* name = nullptr;
            // Windows without a name are common and are skipped.
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            const bool match = title == name;
            XFree(name);
            if (!match) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            // Format 32 means the data is passed as longs, which is why `data.l` is filled.
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            closed++;
        }
        XFree(children);
    }
    // Closing the display also flushes requests still waiting in Xlib's buffer.
    XCloseDisplay(display);
    return closed;
}
