/*
 * Passes messages through ring buffers in RDRAM and blocks game threads on full or empty queues.
 * The word at mq heads the list of waiting receivers, the one at mq + 4 the list of waiting
 * senders. A successful send or receive by a game thread wakes one thread of the opposite side and
 * then calls check_running_queue. A send from a host thread leaves the ring alone and queues a
 * record that deliver_external_message places later.
 */
#include "console/os/message_queue.h"

#include "console/os/threads.h"
#include "palimon_internal.h"

namespace palimon {
namespace {

std::int32_t& ring_slot(std::uint8_t* rdram, OSMesgQueue* queue, std::int32_t index) {
    return guest_word(rdram, queue->msg + index * 4);
}

void place_message(std::uint8_t* rdram, OSMesgQueue* queue, std::uint32_t mesg, bool jam) {
    std::int32_t slot;
    if (jam) {
        // Steps first back by one, adding msg_count to avoid a negative remainder: with 4 slots,
        // first 0 becomes 3.
        queue->first = (queue->first + queue->msg_count - 1) % queue->msg_count;
        slot = queue->first;
    } else {
        slot = (queue->first + queue->valid_count) % queue->msg_count;
    }
    ring_slot(rdram, queue, slot) = static_cast<std::int32_t>(mesg);
    queue->valid_count++;
}

// Wakes one blocked receiver or sender without switching.
void wake_one(std::uint8_t* rdram, std::int32_t list_head) {
    if (!thread_queue_empty(rdram, list_head)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, list_head));
    }
}

std::int32_t send(std::uint8_t* rdram, std::int32_t mq, std::uint32_t mesg, std::int32_t flag, bool jam) {
    // A host thread has no console thread to block, so the flag is ignored and 0 means queued, not
    // delivered.
    if (!is_game_thread()) {
        enqueue_external_message(mq, mesg, jam, false);
        return 0;
    }
    dequeue_external_messages(rdram);
    OSMesgQueue* queue = queue_ptr(rdram, mq);
    while (MQ_IS_FULL(queue)) {
        if (flag != OS_MESG_BLOCK) {
            check_running_queue(rdram);
            return -1;
        }
        // Full is tested again after each wake-up, since another sender may have taken the slot
        // first.
        thread_queue_insert(rdram, mq + 4, this_thread());
        run_next_thread_and_wait(rdram);
    }
    place_message(rdram, queue, mesg, jam);
    wake_one(rdram, mq);
    check_running_queue(rdram);
    return 0;
}

}  // namespace

bool deliver_external_message(std::uint8_t* rdram, const QueuedMessage& message) {
    // A record for no queue, or one outside the window, would fault: drop it.
    if (!guest_range_valid(message.mq, sizeof(OSMesgQueue))) {
        return true;
    }
    OSMesgQueue* queue = queue_ptr(rdram, message.mq);
    if (MQ_IS_FULL(queue)) {
        // Without requeue the message is dropped and counts as done.
        return !message.requeue;
    }
    place_message(rdram, queue, message.mesg, message.jam);
    wake_one(rdram, message.mq);
    return true;
}

}  // namespace palimon

using namespace palimon;

extern "C" void osCreateMesgQueue(std::uint8_t* rdram, std::int32_t mq, std::int32_t msg, std::int32_t count) {
    OSMesgQueue* queue = queue_ptr(rdram, mq);
    queue->receivers = 0;
    queue->senders = 0;
    queue->valid_count = 0;
    queue->first = 0;
    queue->msg_count = count;
    queue->msg = msg;
}

extern "C" std::int32_t osSendMesg(std::uint8_t* rdram, std::int32_t mq, std::uint32_t mesg, std::int32_t flag) {
    return send(rdram, mq, mesg, flag, false);
}

extern "C" std::int32_t osJamMesg(std::uint8_t* rdram, std::int32_t mq, std::uint32_t mesg, std::int32_t flag) {
    return send(rdram, mq, mesg, flag, true);
}

extern "C" std::int32_t osRecvMesg(std::uint8_t* rdram, std::int32_t mq, std::int32_t out, std::int32_t flag) {
    dequeue_external_messages(rdram);
    OSMesgQueue* queue = queue_ptr(rdram, mq);
    // A queue with no slots counts as empty, which also keeps the modulo below from dividing by
    // zero.
    while (MQ_IS_EMPTY(queue) || queue->msg_count == 0) {
        if (flag != OS_MESG_BLOCK) {
            check_running_queue(rdram);
            return -1;
        }
        thread_queue_insert(rdram, mq, this_thread());
        run_next_thread_and_wait(rdram);
    }
    // With out 0 the message is still consumed, just not copied.
    if (out != 0) {
        guest_word(rdram, out) = ring_slot(rdram, queue, queue->first);
    }
    queue->first = (queue->first + 1) % queue->msg_count;
    queue->valid_count--;
    wake_one(rdram, mq + 4);
    check_running_queue(rdram);
    return 0;
}

extern "C" void osInitialize() {}
