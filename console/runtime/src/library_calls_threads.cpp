// Thread and message-queue entry points.
#include "console/os/message_queue.h"
#include "console/os/threads.h"
#include "console/runtime/library_calls.h"
#include "core_entry_args.h"

using namespace vantic::detail;

extern "C" {

// The first four arguments come from registers and the last two from the caller's stack in RDRAM.
// The index given to stack_arg_u32 counts from the first argument, so 4 and 5 mean the fifth and
// sixth, not stack slots four and five.
void osCreateThread_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    osCreateThread(rdram, arg_s32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2), arg_s32(ctx, 3),
                   static_cast<std::int32_t>(stack_arg_u32(rdram, ctx, 4)),
                   static_cast<std::int32_t>(stack_arg_u32(rdram, ctx, 5)));
}

void osStartThread_vantic(std::uint8_t* rdram, vantic_context* ctx) { osStartThread(rdram, arg_s32(ctx, 0)); }

void osStopThread_vantic(std::uint8_t* rdram, vantic_context* ctx) { osStopThread(rdram, arg_s32(ctx, 0)); }

void osDestroyThread_vantic(std::uint8_t* rdram, vantic_context* ctx) { osDestroyThread(rdram, arg_s32(ctx, 0)); }

// Yielding does nothing here: the calling thread simply carries on, and no other thread is given a
// turn by this call.
void osYieldThread_vantic(std::uint8_t*, vantic_context*) {}

void osSetThreadPri_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    osSetThreadPri(rdram, arg_s32(ctx, 0), arg_s32(ctx, 1));
}

void osGetThreadPri_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, osGetThreadPri(rdram, arg_s32(ctx, 0)));
}

void osGetThreadId_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, osGetThreadId(rdram, arg_s32(ctx, 0)));
}

void osCreateMesgQueue_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    osCreateMesgQueue(rdram, arg_s32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2));
}

// The message is read unsigned because it is an opaque 32-bit word, while the queue address and
// the blocking flag are read signed. The status of osSendMesg becomes the call's result.
void osSendMesg_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, osSendMesg(rdram, arg_s32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2)));
}

void osJamMesg_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, osJamMesg(rdram, arg_s32(ctx, 0), arg_u32(ctx, 1), arg_s32(ctx, 2)));
}

// Here the second argument is an address in RDRAM that receives the message, not the message
// itself, hence arg_s32 where send and jam use arg_u32.
void osRecvMesg_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, osRecvMesg(rdram, arg_s32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2)));
}
}
