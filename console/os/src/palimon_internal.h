#pragma once

// Entry points shared between the OS layer's own source files; not part of its public headers.

#include <cstddef>
#include <cstdint>

#include "console/os/message_queue.h"

namespace palimon {
// False when the record met a full queue and must be tried again later.
bool deliver_external_message(std::uint8_t* rdram, const QueuedMessage& message);
// Forgets the queue of running threads when the scheduler is reset.
void reset_running_queue();
// Frees the contexts the thread cleaner left behind (its thread must have been joined); returns how many.
std::size_t reset_thread_cleaner();
}  // namespace palimon
