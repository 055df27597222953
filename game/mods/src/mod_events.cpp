/*
 * Keeps, for each event index, the list of mod functions to call, and runs that list when game
 * code triggers the event. The table is sized by setup_events, filled by register_event_callback,
 * put into mod order by finish_event_setup and emptied by reset_events.
 */
#include "game/mods/mod_events.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "console/os/error_handling.h"
#include "game/mods/mod_context.h"

namespace vantic::mods {
namespace {

struct EventCallback {
    std::uint64_t mod_index;
    vantic_func_t function;
};

// Written only while no game code runs (loading and unloading mods), read without locks by game threads.
std::vector<std::vector<EventCallback>> event_callbacks;

}  // namespace

void setup_events(std::uint64_t count) { event_callbacks.resize(count); }

// The index is not checked here, so setup_events must already have made room for it.
void register_event_callback(std::uint64_t event_index, std::uint64_t mod_index, vantic_func_t callback) {
    event_callbacks[event_index].push_back({mod_index, callback});
}

void finish_event_setup(const ModContext& context) {
    for (auto& callbacks : event_callbacks) {
        std::sort(callbacks.begin(), callbacks.end(), [&context](const EventCallback& a, const EventCallback& b) {
            return context.get_mod_order_index(a.mod_index) < context.get_mod_order_index(b.mod_index);
        });
    }
}

void reset_events() { event_callbacks.clear(); }

}  // namespace vantic::mods

extern "C" void vantic_trigger_event(std::uint8_t* rdram, vantic_context* ctx, std::uint32_t event_index) {
    using vantic::mods::event_callbacks;
    // After reset_events the table is empty, so even event 0 ends up here.
    if (event_index >= event_callbacks.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index,
                    event_callbacks.size());
        std::fflush(stdout);
        palimon::error_handling::message_box("Encountered an error with loaded mods: event index out of bounds");
        palimon::error_handling::quick_exit(__FILE__, __LINE__, "vantic_trigger_event");
    }
    // Every callback starts from the registers of the trigger, and the caller gets them back
    // unchanged; what callbacks write to rdram stays.
    const vantic_context saved = *ctx;
    for (const auto& callback : event_callbacks[event_index]) {
        callback.function(rdram, ctx);
        *ctx = saved;
    }
}
