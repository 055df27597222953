#pragma once
// The console's thread and message-queue records as they lie in RDRAM, seen through the host window: 32-bit
// fields are native words, a 16-bit field at console offset N sits at host offset N ^ 2.
#include <cstdint>
#include <cstring>

#include "vantic_abi.h"

namespace palimon {
struct UltraThreadContext;
}

struct OSThread {
    std::int32_t next;      // 0x00: next thread in whatever queue holds this one
    std::int32_t priority;  // 0x04
    std::int32_t queue;     // 0x08: -1 run queue, else guest address of a list head word, 0 none
    std::int32_t unused_0c;
    std::uint16_t unused_12;  // console half-word 0x12
    std::uint16_t state;      // console half-word 0x10: 0 created, 1 started
    std::int32_t id;          // 0x14
    std::int32_t unused_18;
    std::int32_t unused_1c;
    // 0x20: host pointer to the thread's host side, in host byte order. Kept as bytes because the record is only
    // guaranteed 4-byte alignment.
    unsigned char context_bytes[8];
    std::int32_t sp;  // 0x28: initial stack pointer

    palimon::UltraThreadContext* context() const {
        palimon::UltraThreadContext* value;
        std::memcpy(&value, context_bytes, sizeof(value));
        return value;
    }
    void set_context(palimon::UltraThreadContext* value) { std::memcpy(context_bytes, &value, sizeof(value)); }
};
static_assert(offsetof(OSThread, state) == 0x12 && offsetof(OSThread, id) == 0x14);
static_assert(offsetof(OSThread, context_bytes) == 0x20 && offsetof(OSThread, sp) == 0x28);
static_assert(alignof(OSThread) == 4);

struct OSMesgQueue {
    std::int32_t receivers;    // head of the threads blocked receiving
    std::int32_t senders;      // head of the threads blocked sending
    std::int32_t valid_count;  // messages held
    std::int32_t first;        // ring index of the oldest message
    std::int32_t msg_count;    // ring capacity
    std::int32_t msg;          // guest address of the ring of 32-bit messages
};
static_assert(sizeof(OSMesgQueue) == 0x18);

namespace palimon {

// Host address of a guest address inside the RDRAM window.
inline std::uint8_t* guest_ptr(std::uint8_t* rdram, std::int32_t address) {
    return rdram + VANTIC_HOST_OFFSET(static_cast<std::uint32_t>(address));
}
inline OSThread* thread_ptr(std::uint8_t* rdram, std::int32_t address) {
    return reinterpret_cast<OSThread*>(guest_ptr(rdram, address));
}
inline OSMesgQueue* queue_ptr(std::uint8_t* rdram, std::int32_t address) {
    return reinterpret_cast<OSMesgQueue*>(guest_ptr(rdram, address));
}
inline std::int32_t& guest_word(std::uint8_t* rdram, std::int32_t address) {
    return *reinterpret_cast<std::int32_t*>(guest_ptr(rdram, address));
}
// True when [address, address + size) lies in the read-write part of the window.
inline bool guest_range_valid(std::int32_t address, std::uint32_t size) {
    std::uint64_t offset = VANTIC_HOST_OFFSET(static_cast<std::uint32_t>(address));
    return offset + size <= VANTIC_WINDOW_SIZE;
}

}  // namespace palimon

inline std::int32_t MQ_GET_COUNT(const OSMesgQueue* queue) { return queue->valid_count; }
inline bool MQ_IS_EMPTY(const OSMesgQueue* queue) { return queue->valid_count == 0; }
inline bool MQ_IS_FULL(const OSMesgQueue* queue) { return queue->valid_count >= queue->msg_count; }
