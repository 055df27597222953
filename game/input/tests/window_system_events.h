#pragma once
// The window system's own events as SDL hands them on, built apart from the tests since Xlib's macros clash with
// the test framework's names.

// Queues an SDL_SYSWMEVENT carrying X11's DestroyNotify of the given window; false if SDL refused it.
bool push_x11_destroy_notify(unsigned long window);
