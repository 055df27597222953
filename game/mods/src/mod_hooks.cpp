/*
 * Runs the mod functions attached to hook slots and lets them read what the hooked function
 * returned. Slots are created by setup_hooks, then typed and filled, and finish_hook_setup sorts
 * them before game code starts; reset_hooks drops them all. While a slot runs, run_hook keeps the
 * registers it was entered with on a stack per thread, and the exported getters read their values
 * from the top of that stack.
 */
#include "game/mods/mod_hooks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "console/os/error_handling.h"
#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"

namespace vantic::mods {
namespace {

struct HookEntry {
    std::uint64_t mod_index;
    vantic_func_t function;
};

struct HookTableEntry {
    std::vector<HookEntry> callbacks;
    bool is_return = false;
};

// Written only while no game code runs (loading and unloading mods), read without locks by game threads.
std::vector<HookTableEntry> hook_table;

// The saved contexts of the hook slots running on this thread, innermost on top, over a zero-filled bottom entry
// that the getters read outside any hook. Popping keeps the capacity, so a thread stops allocating once it has
// reached its deepest nesting.
struct HookContexts {
    std::vector<vantic_context> stack = std::vector<vantic_context>(1, vantic_context{});
};
thread_local HookContexts hook_contexts;

// The bottom entry is not popped by run_hook, so back() has an element to return even outside a
// hook.
const vantic_context& saved_context() { return hook_contexts.stack.back(); }

std::int64_t sign_extend_32(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The getters write to the callback's own registers, which run_hook restores after the callback,
// so the result does not leak into the game.
void get_return_s32(std::uint8_t*, vantic_context* ctx) { ctx->r2 = sign_extend_32(saved_context().r2); }
// Narrows before it extends, so that high bits left in the register do not count: 0x1FFFF gives -1
// here and 0xFFFF in the unsigned getter.
void get_return_s16(std::uint8_t*, vantic_context* ctx) {
    ctx->r2 = static_cast<std::int16_t>(static_cast<std::uint16_t>(saved_context().r2));
}
void get_return_u16(std::uint8_t*, vantic_context* ctx) { ctx->r2 = static_cast<std::uint16_t>(saved_context().r2); }
void get_return_s8(std::uint8_t*, vantic_context* ctx) {
    ctx->r2 = static_cast<std::int8_t>(static_cast<std::uint8_t>(saved_context().r2));
}
void get_return_u8(std::uint8_t*, vantic_context* ctx) { ctx->r2 = static_cast<std::uint8_t>(saved_context().r2); }
// A 64-bit result comes in two registers, the high half in v0 and the low half in v1. Each half is
// sign-extended on its own: 0x0000000180000000 is v0 = 1 and v1 = 0xFFFFFFFF80000000.
void get_return_64(std::uint8_t*, vantic_context* ctx) {
    const vantic_context& saved = saved_context();
    ctx->r2 = sign_extend_32(saved.r2);
    ctx->r3 = sign_extend_32(saved.r3);
}
void get_return_float(std::uint8_t*, vantic_context* ctx) { ctx->f0.u32l = saved_context().f0.u32l; }
// A double fills the whole 64-bit slot of f0.
void get_return_double(std::uint8_t*, vantic_context* ctx) { ctx->f0.u64 = saved_context().f0.u64; }

[[noreturn]] void slot_out_of_range(std::uint64_t slot) {
    std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n",
                static_cast<std::size_t>(slot), hook_table.size());
    std::fflush(stdout);
    palimon::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
    palimon::error_handling::quick_exit(__FILE__, __LINE__, "run_hook");
}

}  // namespace

void setup_hooks(std::uint64_t count) { hook_table.resize(count); }

// Must be set before finish_hook_setup, which picks the sort direction from it.
void set_hook_type(std::uint64_t slot, bool is_return) { hook_table[slot].is_return = is_return; }

void register_hook(std::uint64_t slot, std::uint64_t mod_index, vantic_func_t callback) {
    hook_table[slot].callbacks.push_back({mod_index, callback});
}

void finish_hook_setup(const ModContext& context) {
    for (HookTableEntry& entry : hook_table) {
        // Return hooks run in reverse mod order, so that mods nest: with A before B, entry runs A
        // then B, and return runs B then A.
        const bool descending = entry.is_return;
        std::sort(entry.callbacks.begin(), entry.callbacks.end(), [&](const HookEntry& a, const HookEntry& b) {
            const std::uint64_t first = context.get_mod_order_index(a.mod_index);
            const std::uint64_t second = context.get_mod_order_index(b.mod_index);
            return descending ? first > second : first < second;
        });
    }
}

void reset_hooks() { hook_table.clear(); }

std::uint64_t hook_count() { return hook_table.size(); }

// Runs the callbacks of one slot. Each of them starts with the registers the slot was entered
// with, and the caller gets those back as well; changes to rdram remain.
void run_hook(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t slot) {
    if (slot >= hook_table.size()) slot_out_of_range(slot);
    std::vector<vantic_context>& stack = hook_contexts.stack;
    // Pushed before the first callback, so that the getters see this hook's registers and not
    // those of an outer one.
    stack.push_back(*ctx);
    for (const HookEntry& callback : hook_table[slot].callbacks) {
        callback.function(rdram, ctx);
        // A callback may run hooked functions of its own, which grow the stack and move its storage.
        *ctx = stack.back();
    }
    stack.pop_back();
}

void register_hook_getters() {
    overlays::register_base_export("vantichook_get_return_s32", &get_return_s32);
    // Unsigned and pointer results share the signed getter, because a 32-bit value is held
    // sign-extended in the register whatever its type.
    overlays::register_base_export("vantichook_get_return_u32", &get_return_s32);
    overlays::register_base_export("vantichook_get_return_ptr", &get_return_s32);
    overlays::register_base_export("vantichook_get_return_s16", &get_return_s16);
    overlays::register_base_export("vantichook_get_return_u16", &get_return_u16);
    overlays::register_base_export("vantichook_get_return_s8", &get_return_s8);
    overlays::register_base_export("vantichook_get_return_u8", &get_return_u8);
    overlays::register_base_export("vantichook_get_return_s64", &get_return_64);
    overlays::register_base_export("vantichook_get_return_u64", &get_return_64);
    overlays::register_base_export("vantichook_get_return_float", &get_return_float);
    overlays::register_base_export("vantichook_get_return_double", &get_return_double);
}

}  // namespace vantic::mods
