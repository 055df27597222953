// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the test framework's names.
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace {

// Calls `act` for every top-level window with this title on its own connection; returns how many.
int for_windows_named(const std::string& display_name, const std::string& title,
                      const std::function<void(Display*, Window)>& act) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        // The list is a snapshot, so `act` may destroy windows without disturbing the loop.
        for (unsigned i = 0; i < count; i++) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            const bool match = title == name;
            XFree(name);
            if (!match) continue;
            act(display, children[i]);
            found++;
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace

// The count is of requests sent, not of windows gone: each owner decides what to do with the
// message. Nothing is flushed here because XCloseDisplay, at the end of for_windows_named, sends
// what is still buffered.
int close_windows_named(const std::string& display_name, const std::string& title) {
    return for_windows_named(display_name, title, [](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    });
}

int destroy_windows_named(const std::string& display_name, const std::string& title) {
    return for_windows_named(display_name, title, [](Display* display, Window window) {
        XDestroyWindow(display, window);
        // Waits until the server has processed the destruction, so the window is gone before the
        // next one is handled.
        XSync(display, False);
    });
}

// With several matches the last one that carries a valid property wins, since each call of the
// lambda overwrites `pid`.
long pid_of_window_named(const std::string& display_name, const std::string& title) {
    long pid = -1;
    for_windows_named(display_name, title, [&pid](Display* display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(display, "_NET_WM_PID", False);
        if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && items == 1 && format == 32) {
            // Format-32 data arrives as an array of longs, whatever the size of a long.
            pid = *reinterpret_cast<long*>(data);
        }
        if (data) XFree(data);
    });
    return pid;
}

// The area has to lie within the root window; the server answers anything else with a BadMatch
// error instead of an image.
std::string screen_area_rgb(const std::string& display_name, int x, int y, int width, int height) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return {};
    std::string rgb;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    // The shifts below hold only for this channel layout, so a screen with other masks gives an
    // empty string.
    if (image != nullptr && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
        for (int row = 0; row < height; row++) {
            for (int column = 0; column < width; column++) {
                const unsigned long pixel = XGetPixel(image, column, row);
                // Pixel 0x203040 yields the bytes 0x20, 0x30, 0x40. The pixel at (column, row)
                // starts at byte (row * width + column) * 3.
                rgb.push_back(char((pixel & image->red_mask) >> 16));
                rgb.push_back(char((pixel & image->green_mask) >> 8));
                rgb.push_back(char(pixel & image->blue_mask));
            }
        }
    }
    // Frees the pixel data together with the image structure.
    if (image != nullptr) XDestroyImage(image);
    XCloseDisplay(display);
    return rgb;
}
