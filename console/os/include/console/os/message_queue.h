#pragma once
// Console message queues, and the one path by which host threads reach them: records posted into a lock-free
// queue that game threads deliver whenever they send, receive, yield or idle.
#include <cstdint>

#include "console/os/os_types.h"

// A message posted by a host thread.
struct QueuedMessage {
    std::int32_t mq;
    std::uint32_t mesg;
    bool jam;
    // Post again when the queue is full at delivery instead of dropping.
    bool requeue;
};

namespace palimon {

// The numeric value is the source's bit in the requeue set.
enum class EventMessageSource : std::uint32_t { Timer = 0, SP = 1, SI = 2, AI = 3, VI = 4, PI = 5, DP = 6 };

// Per source: true retries a message that meets a full queue, false drops it.
struct MessageQueueControl {
    bool requeue_timer = false;
    bool requeue_sp = false;
    bool requeue_si = false;
    bool requeue_ai = false;
    bool requeue_vi = false;
    bool requeue_pi = false;
    bool requeue_dp = false;
};

// Callable from any host thread; never blocks.
void enqueue_external_message_src(std::int32_t mq, std::uint32_t mesg, bool jam, EventMessageSource source);
void enqueue_external_message(std::int32_t mq, std::uint32_t mesg, bool jam, bool requeue);
void set_message_queue_control(const MessageQueueControl& control);

// Delivery, on the running game thread only.
void dequeue_external_messages(std::uint8_t* rdram);
void wait_for_external_message(std::uint8_t* rdram);
void wait_for_external_message_timed(std::uint8_t* rdram, std::uint32_t milliseconds);

// Drops every pending and deferred record and clears the requeue bits (tests).
void reset_external_messages();

}  // namespace palimon

inline constexpr std::int32_t OS_MESG_NOBLOCK = 0;
inline constexpr std::int32_t OS_MESG_BLOCK = 1;

extern "C" {
void osCreateMesgQueue(std::uint8_t* rdram, std::int32_t mq, std::int32_t msg, std::int32_t count);
std::int32_t osSendMesg(std::uint8_t* rdram, std::int32_t mq, std::uint32_t mesg, std::int32_t flag);
std::int32_t osJamMesg(std::uint8_t* rdram, std::int32_t mq, std::uint32_t mesg, std::int32_t flag);
std::int32_t osRecvMesg(std::uint8_t* rdram, std::int32_t mq, std::int32_t out, std::int32_t flag);
void osInitialize();
}
