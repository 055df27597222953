#pragma once
// Display-list events: messages a caller can ask for when a given display list reaches a stage on the gfx thread.
#include <cstdint>

namespace palimon {
// Stage 0 submitted, 1 parsed, 2 completed.
void osExQueueDisplaylistEvent(std::uint32_t queue, std::uint32_t message, std::uint32_t display_list,
                               std::uint32_t stage);
}  // namespace palimon

namespace palimon::extensions {
void on_displaylist_submitted(std::uint32_t display_list);
void on_displaylist_parsed(std::uint32_t display_list);
void on_displaylist_completed(std::uint32_t display_list);
void dispatch_displaylist_events(std::uint32_t display_list, std::uint32_t stage);
}  // namespace palimon::extensions
