#pragma once
// Reaching the console's records through the host window of RDRAM.
#include <cstdint>

#include "base/contracts/console_records.h"
#include "vantic_abi.h"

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
    return vantic_in_window(static_cast<std::uint32_t>(address), size);
}

}  // namespace palimon

inline std::int32_t MQ_GET_COUNT(const OSMesgQueue* queue) { return queue->valid_count; }
inline bool MQ_IS_EMPTY(const OSMesgQueue* queue) { return queue->valid_count == 0; }
inline bool MQ_IS_FULL(const OSMesgQueue* queue) { return queue->valid_count >= queue->msg_count; }
