#include "console/os/error_handling.h"

#include <atomic>

#include "base/platform/log.h"

namespace palimon::error_handling {

namespace {
// Read from any thread that reports an error, written once at start.
std::atomic<void (*)(const char*)> g_message_box{nullptr};
}  // namespace

void set_callbacks(const callbacks_t& callbacks) { g_message_box.store(callbacks.message_box); }

void message_box(const char* text) {
    platform::log::print(platform::log::Area::Untagged, "%s", text);
    if (auto callback = g_message_box.load()) {
        callback(text);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    platform::log::exit_with_status(status, function, file, line);
}

}  // namespace palimon::error_handling
