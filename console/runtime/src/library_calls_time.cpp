// Count, time and timer entry points.
#include "console/os/timers.h"
#include "console/runtime/library_calls.h"
#include "core_entry_args.h"

using namespace vantic::detail;

extern "C" {

void osGetCount_vantic(std::uint8_t*, vantic_context* ctx) {
    // The game sees a 32-bit count that wraps; the console treats it as unsigned.
    set_result_unsigned(ctx, static_cast<std::uint32_t>(osGetCount()));
}

void osSetCount_vantic(std::uint8_t*, vantic_context* ctx) { osSetCount(arg_u32(ctx, 0)); }

void osGetTime_vantic(std::uint8_t*, vantic_context* ctx) { set_result_u64(ctx, osGetTime()); }

void osSetTime_vantic(std::uint8_t*, vantic_context* ctx) { osSetTime(arg_u64(ctx, 0)); }

void osSetTimer_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    // a1 is skipped so that the 64-bit countdown starts on an even register.
    set_result_signed(
        ctx, osSetTimer(rdram, arg_s32(ctx, 0), arg_u64(ctx, 2), stack_arg_u64(rdram, ctx, 4),
                        static_cast<std::int32_t>(stack_arg_u32(rdram, ctx, 6)), stack_arg_u32(rdram, ctx, 7)));
}

void osStopTimer_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, osStopTimer(rdram, arg_s32(ctx, 0)));
}
}
