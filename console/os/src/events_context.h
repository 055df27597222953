#pragma once
// State shared by the event threads, the VI state and the SP task queue.
#include <cstdint>
#include <mutex>

#include "console/os/message_queue.h"

namespace palimon::detail {

// Guards the VI states and the registered event messages; held while SP, DP, VI and AI messages are posted.
std::mutex& events_mutex();

// Posts an external message; a registration without a queue posts nothing.
void post_event(std::uint32_t queue, std::uint32_t message, EventMessageSource source);

struct RegisteredMessage {
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
};
// The registered messages of the SP, DP, AI and SI events (guarded by events_mutex()).
RegisteredMessage& registered_message(EventMessageSource source);

}  // namespace palimon::detail
