/*
 * Hands UI callbacks from the threads that raise them to whoever polls for them, through a capped
 * process-wide queue. A producer reserves a place in the waiting count before it enqueues, and the
 * taker gives it back after dequeuing, so the count is never below the number queued. Callbacks
 * past the cap are dropped and counted.
 */
#include "ui/core/ui_callbacks.h"

#include <concurrentqueue.h>

#include <atomic>

namespace vanticui {
namespace {

struct CallbackQueue {
    moodycamel::ConcurrentQueue<QueuedCallback> queue{1024};
    std::atomic<size_t> waiting{0};
    std::atomic<uint64_t> dropped{0};
};

CallbackQueue& callback_queue() {
    static CallbackQueue* q = new CallbackQueue();  // producers may run while the process exits
    return *q;
}

}  // namespace

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    CallbackQueue& q = callback_queue();
    size_t waiting = q.waiting.load();
    do {
        // A failed exchange reloads the waiting count, so the cap is checked again before another
        // try.
        if (waiting >= kMaxQueuedCallbacks) {
            q.dropped.fetch_add(1);
            return;
        }
    } while (!q.waiting.compare_exchange_weak(waiting, waiting + 1));
    q.queue.enqueue(QueuedCallback{resource, event, callback});
}

std::optional<QueuedCallback> take_queued_ui_callback() {
    CallbackQueue& q = callback_queue();
    QueuedCallback entry;
    if (!q.queue.try_dequeue(entry)) return std::nullopt;
    q.waiting.fetch_sub(1);
    return entry;
}

uint64_t dropped_ui_callback_count() { return callback_queue().dropped.load(); }

}  // namespace vanticui
