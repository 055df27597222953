// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the test framework's names.
#include "x11_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

bool cursor_shows_pixels(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    bool visible = false;
    int event_base = 0, error_base = 0;
    if (XFixesQueryExtension(display, &event_base, &error_base)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            // ARGB pixels; any alpha means something is drawn.
            const unsigned long count = static_cast<unsigned long>(image->width) * image->height;
            for (unsigned long i = 0; i < count && !visible; i++) visible = (image->pixels[i] >> 24) != 0;
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return visible;
}
