/*
 * Reports errors on stderr first, so the text is out even if the registered message-box callback
 * blocks or fails, and offers a logged immediate exit.
 */
#include "palimon/error_handling.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace palimon::error_handling {

namespace {
// Read from any thread that reports an error, written once at start.
std::atomic<void (*)(const char*)> g_message_box{nullptr};
}  // namespace

void set_callbacks(const callbacks_t& callbacks) { g_message_box.store(callbacks.message_box); }

void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    // Loaded once, so the pointer tested is the one called.
    if (auto callback = g_message_box.load()) {
        callback(text);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    // Skips atexit handlers and static destructors.
    std::quick_exit(status);
}

}  // namespace palimon::error_handling
