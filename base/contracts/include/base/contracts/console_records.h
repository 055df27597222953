#pragma once
// The console's thread, message-queue and signal-processor task records as they lie in RDRAM, seen through the
// host window: 32-bit fields are native words, a 16-bit field at console offset N sits at host offset N ^ 2.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The signal-processor task descriptor: sixteen 32-bit words, read as host words.
struct OSTask {
    std::uint32_t type;  // 1 graphics, 2 audio
    std::uint32_t flags;
    std::uint32_t ucode_boot;
    std::uint32_t ucode_boot_size;
    std::uint32_t ucode;
    std::uint32_t ucode_size;
    std::uint32_t ucode_data;
    std::uint32_t ucode_data_size;
    std::uint32_t dram_stack;
    std::uint32_t dram_stack_size;
    std::uint32_t output_buff;
    std::uint32_t output_buff_size;
    std::uint32_t data_ptr;  // the display list of a graphics task
    std::uint32_t data_size;
    std::uint32_t yield_data_ptr;
    std::uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64, "OSTask is 64 bytes");

namespace palimon {
inline constexpr std::uint32_t kTaskTypeGraphics = 1;
inline constexpr std::uint32_t kTaskTypeAudio = 2;
}  // namespace palimon
