/*
 * Keeps threads in singly linked lists sorted by falling priority, linked through the next field
 * of their RDRAM records. The list heads are words in RDRAM too, except for the running queue,
 * whose head is a host variable picked by the running_queue value.
 */
#include "console/os/threads.h"
#include "palimon_internal.h"

namespace palimon {
namespace {

// Only the thread that holds the processor touches it; hand-overs order the accesses.
std::int32_t running_queue_impl = 0;

std::int32_t& head_word(std::uint8_t* rdram, std::int32_t queue) {
    return queue == running_queue ? running_queue_impl : guest_word(rdram, queue);
}

}  // namespace

void thread_queue_insert(std::uint8_t* rdram, std::int32_t queue, std::int32_t thread) {
    OSThread* record = thread_ptr(rdram, thread);
    // Points at the head or at some next field, so inserting at the front needs no special case.
    // Adding priority 10 to 20, 10, 5 stops at the old 10 and lands before it.
    std::int32_t* link = &head_word(rdram, queue);
    // A new thread goes ahead of threads of equal priority.
    while (*link != 0 && thread_ptr(rdram, *link)->priority > record->priority) {
        link = &thread_ptr(rdram, *link)->next;
    }
    record->next = *link;
    record->queue = queue;
    *link = thread;
}

// The list must not be empty; wake_one, for one, checks that first.
std::int32_t thread_queue_pop(std::uint8_t* rdram, std::int32_t queue) {
    std::int32_t& head = head_word(rdram, queue);
    std::int32_t thread = head;
    OSThread* record = thread_ptr(rdram, thread);
    head = record->next;
    record->queue = 0;
    return thread;
}

bool thread_queue_remove(std::uint8_t* rdram, std::int32_t queue, std::int32_t thread) {
    if (queue == 0) {
        return false;
    }
    std::int32_t* link = &head_word(rdram, queue);
    while (*link != 0) {
        if (*link == thread) {
            *link = thread_ptr(rdram, thread)->next;
            // The removed record keeps its next and queue values.
            return true;
        }
        link = &thread_ptr(rdram, *link)->next;
    }
    return false;
}

bool thread_queue_empty(std::uint8_t* rdram, std::int32_t queue) { return head_word(rdram, queue) == 0; }

std::int32_t thread_queue_peek(std::uint8_t* rdram, std::int32_t queue) { return head_word(rdram, queue); }

void reset_running_queue() { running_queue_impl = 0; }

}  // namespace palimon
