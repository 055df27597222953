#pragma once
// Faults of the X display connection, which Xlib would otherwise answer by ending the whole process from whichever
// thread saw them: a protocol error (such as one about a window someone else destroyed) and a lost connection.

namespace platform::x11 {

// Called once on the thread that found the connection gone, with the display's name; it must not return (Xlib
// ends the process when it does).
using ConnectionLost = void (*)(const char* display_name);

// Replaces Xlib's handlers, which end the process on any error. Protocol errors are logged and otherwise ignored,
// except that one naming the watched window marks it gone. Install before the window system starts, so that its
// own handler hands errors on to these.
void install_error_handlers(ConnectionLost on_lost);

// The window whose destruction by someone else should end the program (0: none).
void watch_window(unsigned long window);
unsigned long watched_window();

// Reads one event of the window system's loop (an XEvent): a DestroyNotify of the watched window marks it gone.
void note_event(const void* xevent);

// True once the watched window was destroyed: its DestroyNotify was read, or a request named it afterwards.
bool watched_window_gone();

// True once the connection to the display was lost.
bool connection_lost();

}  // namespace platform::x11
