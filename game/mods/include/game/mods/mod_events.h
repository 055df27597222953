#pragma once
// Mod events: the loader attaches mod functions to global event indices before game code runs; mod code fires
// them with vantic_trigger_event, which runs every callback of the event on the caller's thread.
#include <cstdint>

#include "vantic_abi.h"

namespace vantic::mods {

class ModContext;

// Resizes the table to `count` events; existing events keep their callbacks.
void setup_events(std::uint64_t count);
void register_event_callback(std::uint64_t event_index, std::uint64_t mod_index, vantic_func_t callback);
// Callbacks run in the load order of their mods.
void finish_event_setup(const ModContext& context);
void reset_events();

}  // namespace vantic::mods

extern "C" {
// Runs the event's callbacks, each with the caller's registers as they were on entry; an index beyond the
// table ends the process.
void vantic_trigger_event(std::uint8_t* rdram, vantic_context* ctx, std::uint32_t event_index);
}
