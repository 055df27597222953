#include <blockingconcurrentqueue.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "console/os/message_queue.h"
#include "game_activity.h"
#include "palimon_internal.h"

namespace palimon {

namespace {

// Never destroyed: game threads may still wait on it while the process exits.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& external_messages =
    *new moodycamel::BlockingConcurrentQueue<QueuedMessage>(192);
std::atomic<std::uint32_t> requeue_enabled{0};

// Retried records that met a full queue inside a wait. Posting them again at once would let the idle loop spin on
// them for as long as the queue stays full, so they wait for the next drain.
std::mutex deferred_mutex;
std::vector<QueuedMessage> deferred;

void post(const QueuedMessage& message) { external_messages.enqueue(message); }

void deliver_or_defer(std::uint8_t* rdram, const QueuedMessage& message) {
    if (!deliver_external_message(rdram, message)) {
        std::lock_guard lock(deferred_mutex);
        deferred.push_back(message);
    }
}

}  // namespace

void enqueue_external_message_src(std::int32_t mq, std::uint32_t mesg, bool jam, EventMessageSource source) {
    bool requeue = (requeue_enabled.load() >> static_cast<std::uint32_t>(source)) & 1u;
    post(QueuedMessage{mq, mesg, jam, requeue});
}

void enqueue_external_message(std::int32_t mq, std::uint32_t mesg, bool jam, bool requeue) {
    post(QueuedMessage{mq, mesg, jam, requeue});
}

void set_message_queue_control(const MessageQueueControl& control) {
    const bool bits[] = {control.requeue_timer, control.requeue_sp, control.requeue_si, control.requeue_ai,
                         control.requeue_vi,    control.requeue_pi, control.requeue_dp};
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < std::size(bits); i++) {
        mask |= static_cast<std::uint32_t>(bits[i]) << i;
    }
    requeue_enabled.store(mask);
}

void dequeue_external_messages(std::uint8_t* rdram) {
    detail::stop_if_exited();
    std::vector<QueuedMessage> retry;
    {
        std::lock_guard lock(deferred_mutex);
        retry.swap(deferred);
    }
    for (const QueuedMessage& message : retry) {
        post(message);
    }
    retry.clear();
    // Each record meets its full queue at most once per drain.
    QueuedMessage message;
    while (external_messages.try_dequeue(message)) {
        if (!deliver_external_message(rdram, message)) {
            retry.push_back(message);
        }
    }
    for (const QueuedMessage& again : retry) {
        post(again);
    }
}

void wait_for_external_message(std::uint8_t* rdram) {
    detail::stop_if_exited();
    QueuedMessage message;
    external_messages.wait_dequeue(message);
    // Shut-down posts a record to wake a thread idling here; it parks before touching RDRAM.
    detail::stop_if_exited();
    deliver_or_defer(rdram, message);
}

void wait_for_external_message_timed(std::uint8_t* rdram, std::uint32_t milliseconds) {
    detail::stop_if_exited();
    QueuedMessage message;
    if (external_messages.wait_dequeue_timed(message, static_cast<std::int64_t>(milliseconds) * 1000)) {
        detail::stop_if_exited();
        deliver_or_defer(rdram, message);
    }
}

void reset_external_messages() {
    QueuedMessage message;
    while (external_messages.try_dequeue(message)) {
    }
    std::lock_guard lock(deferred_mutex);
    deferred.clear();
    requeue_enabled.store(0);
}

}  // namespace palimon
