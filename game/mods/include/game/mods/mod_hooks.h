#pragma once
// Hook slots: the loader numbers every hooked place and attaches mod functions to it before game code runs; a
// hooked function calls run_hook with its slot at its entry or before it returns, and each callback runs with the
// hooked function's registers, which are put back afterwards.
#include <cstdint>

#include "vantic_abi.h"

namespace vantic::mods {

class ModContext;

// Resizes the table to `count` slots; new slots are entry slots, existing ones keep their callbacks.
void setup_hooks(std::uint64_t count);
void set_hook_type(std::uint64_t slot, bool is_return);
void register_hook(std::uint64_t slot, std::uint64_t mod_index, vantic_func_t callback);
// Entry callbacks run in their mods' load order, return callbacks in the reverse order.
void finish_hook_setup(const ModContext& context);
void reset_hooks();
std::uint64_t hook_count();

// A slot beyond the table ends the process.
void run_hook(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t slot);

// The getters through which a return hook reads the hooked function's result (the runtime's
// register_hook_exports reaches them through the mods backend).
void register_hook_getters();

}  // namespace vantic::mods
