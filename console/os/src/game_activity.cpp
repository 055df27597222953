#include "game_activity.h"

#include <blockingconcurrentqueue.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "console/os/lifecycle.h"
#include "console/os/message_queue.h"
#include "console/os/threads.h"

namespace palimon {
namespace {

struct Activity {
    std::mutex mutex;
    std::condition_variable changed;
    long awake = 0;
};
// Never destroyed: parked threads outlive the runtime, and the process may exit around them.
Activity& activity = *new Activity();
std::atomic<std::int64_t> park_limit_ms{2000};

[[noreturn]] void park() {
    detail::remove_awake_game_thread();
    // On this thread's own stack, so nothing that exit tears down is waited on.
    moodycamel::LightweightSemaphore never;
    while (true) {
        never.wait();
    }
}

}  // namespace

namespace detail {

void add_awake_game_thread() {
    std::lock_guard lock(activity.mutex);
    activity.awake++;
}

void remove_awake_game_thread() {
    std::lock_guard lock(activity.mutex);
    activity.awake--;
    activity.changed.notify_all();
}

void stop_if_exited() {
    if (!is_exited() || !is_game_thread()) {
        return;
    }
    if (is_entrypoint_thread()) {
        throw thread_terminated();
    }
    park();
}

}  // namespace detail

std::chrono::milliseconds game_thread_park_limit() { return std::chrono::milliseconds(park_limit_ms.load()); }

void set_game_thread_park_limit(std::chrono::milliseconds limit) { park_limit_ms.store(limit.count()); }

bool wait_for_game_threads_parked(std::chrono::milliseconds limit) {
    // A record for no queue wakes a thread idling for host events; delivery drops it.
    enqueue_external_message(0, 0, false, false);
    std::unique_lock lock(activity.mutex);
    return activity.changed.wait_for(lock, limit, [] { return activity.awake <= 0; });
}

}  // namespace palimon
