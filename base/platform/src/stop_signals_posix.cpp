/*
 * Turns SIGTERM and SIGINT into a flag for the program to poll. The handler only stores to a
 * lock-free atomic, and nothing here clears the flag again.
 */
#include <atomic>
#include <csignal>

#include "base/platform/stop_signals.h"

namespace platform {

namespace {

std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read and written from a signal handler");

void on_stop_signal(int) { g_stop_requested.store(true); }

}  // namespace

bool take_stop_signals() {
    bool ok = true;
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // sigaction stands before ok, so a failure on one signal does not skip the next.
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

bool stop_requested() { return g_stop_requested.load(); }

}  // namespace platform
