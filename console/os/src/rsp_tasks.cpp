/*
 * Keeps the host's RSP callbacks and forwards init and task runs to them, and passes event
 * messages on to the external message queue.
 */
#include <atomic>

#include "console/os/message_queue.h"
#include "console/os/rsp.h"
#include "events_context.h"

namespace palimon {
namespace {

std::atomic<void (*)()> rsp_init_callback{nullptr};
std::atomic<bool (*)(std::uint8_t*, const OSTask*)> rsp_run_task_callback{nullptr};

}  // namespace

namespace detail {
void post_event(std::uint32_t queue, std::uint32_t message, EventMessageSource source) {
    if (queue == 0) {
        return;
    }
    // The message goes to the back of the queue; source selects whether a full queue means a
    // retry.
    enqueue_external_message_src(static_cast<std::int32_t>(queue), message, false, source);
}
}  // namespace detail

namespace rsp {

void set_callbacks(const callbacks_t& callbacks) {
    rsp_init_callback.store(callbacks.init);
    rsp_run_task_callback.store(callbacks.run_task);
}

void init() {
    if (auto callback = rsp_init_callback.load()) {
        callback();
    }
}

bool run_task(std::uint8_t* rdram, const OSTask* task) {
    auto callback = rsp_run_task_callback.load();
    // A missing callback gives false, the same as a callback that returns false.
    return callback != nullptr && callback(rdram, task);
}

}  // namespace rsp
}  // namespace palimon
