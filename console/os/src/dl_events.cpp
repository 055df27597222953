/*
 * Keeps a locked list of requests, each naming a display list and a stage, and posts a request's
 * message to its queue when that list is reported at that stage.
 */
#include <list>
#include <mutex>

#include "console/os/extensions.h"
#include "events_context.h"

namespace palimon {
namespace {

struct DLEvent {
    std::uint32_t queue;
    std::uint32_t message;
    std::uint32_t display_list;
    std::uint32_t stage;
};

std::mutex extension_mutex;
std::list<DLEvent> extension_events;

}  // namespace

void osExQueueDisplaylistEvent(std::uint32_t queue, std::uint32_t message, std::uint32_t display_list,
                               std::uint32_t stage) {
    std::lock_guard lock(extension_mutex);
    extension_events.push_back({queue, message, display_list, stage});
}

namespace extensions {

// Address and stage must both match. Every matching request is posted in the order it was queued,
// duplicates included, and erased at once, so a display list submitted again needs a new request.
// The erase returns the next element, which is why the iterator advances only in the other branch.
void dispatch_displaylist_events(std::uint32_t display_list, std::uint32_t stage) {
    std::lock_guard lock(extension_mutex);
    for (auto it = extension_events.begin(); it != extension_events.end();) {
        if (it->display_list == display_list && it->stage == stage) {
            detail::post_event(it->queue, it->message, EventMessageSource::SP);
            it = extension_events.erase(it);
        } else {
            ++it;
        }
    }
}

void on_displaylist_submitted(std::uint32_t display_list) { dispatch_displaylist_events(display_list, 0); }
void on_displaylist_parsed(std::uint32_t display_list) { dispatch_displaylist_events(display_list, 1); }
void on_displaylist_completed(std::uint32_t display_list) { dispatch_displaylist_events(display_list, 2); }

}  // namespace extensions
}  // namespace palimon
