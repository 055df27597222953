#pragma once
// Errors the player must see, and the way out for failures nothing can recover from.

namespace palimon::error_handling {

struct callbacks_t {
    // Shows `text` to the player; may be left empty.
    void (*message_box)(const char* text) = nullptr;
};

// Stores the callbacks; the runtime installs them when it starts.
void set_callbacks(const callbacks_t& callbacks);
// Writes the text and a line break to standard error, then hands it to the message-box callback if any.
void message_box(const char* text);
// Reports the status with the place it came from, then ends the process through std::quick_exit.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status = 1);

}  // namespace palimon::error_handling
