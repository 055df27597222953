#pragma once
// The system clipboard, owned by the window's thread: on X11 the clipboard is served by that thread's event loop, and
// SDL's clipboard calls are only safe there. Other threads (the developer overlay builds its frames on the
// display-list thread) leave their text here, and the window's thread hands it over at its next turn; they paste
// from the copy the window's thread last read.
#include <string>

namespace platform {

// Any thread. A later request replaces an earlier one that was not delivered yet.
void request_clipboard_text(std::string text);

// The window's thread, once per turn of its loop: puts the requested text on the clipboard, and reads the clipboard
// again when it may have changed (first turn, another program took it, the window regained focus). True when there
// was a request.
bool deliver_clipboard_text();

// Any thread: the clipboard's text as the window's thread last saw it.
std::string clipboard_text();

}  // namespace platform
