// The process-wide queue of UI events waiting for their mods' callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ui/core/ui_context.h"
#include "ui/core/ui_types.h"

namespace vanticui {

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};

// Entries beyond this many waiting are dropped and counted, so a mod that never drains cannot grow memory.
inline constexpr size_t kMaxQueuedCallbacks = 4096;

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);
std::optional<QueuedCallback> take_queued_ui_callback();
uint64_t dropped_ui_callback_count();

}  // namespace vanticui
