#pragma once
// The system clipboard, owned by the window's thread: on X11 the clipboard is served by that thread's event loop, and
// SDL's clipboard calls are only safe there. Other threads (the developer overlay builds its frames on the
// display-list thread) leave their text here, and the window's thread hands it over at its next turn.
#include <string>

namespace platform {

// Any thread. A later request replaces an earlier one that was not delivered yet.
void request_clipboard_text(std::string text);

// The window's thread, once per turn of its loop: puts the requested text on the clipboard. True when there was one.
bool deliver_clipboard_text();

}  // namespace platform
