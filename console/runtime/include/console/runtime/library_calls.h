/*
 * Gives translated game code its operating-system layer. The host parameters are the same for
 * every function, so the compiler cannot catch a mismatch in guest arguments. Message queues tie
 * the families together: a thread blocks on a queue until another thread or a timer posts to it.
 */
#pragma once
// Library entry points of the thread, message, timer and system families: translated-function signature,
// arguments from a0-a3 and the guest stack, results in v0/v1. The device families declare theirs beside their
// services.
#include <cstdint>

#include "vantic_abi.h"

extern "C" {
void osInitialize_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osInitialize_common_vantic(std::uint8_t* rdram, vantic_context* ctx);

// Six arguments: the thread's initial stack pointer and priority do not fit in a0-a3 and lie at
// sp+0x10 and sp+0x14.
void osCreateThread_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osStartThread_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osStopThread_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osDestroyThread_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osYieldThread_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSetThreadPri_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osGetThreadPri_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osGetThreadId_vantic(std::uint8_t* rdram, vantic_context* ctx);

void osCreateMesgQueue_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSendMesg_vantic(std::uint8_t* rdram, vantic_context* ctx);
// Puts the message at the front of the queue, where osSendMesg appends, so it is received next.
void osJamMesg_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osRecvMesg_vantic(std::uint8_t* rdram, vantic_context* ctx);

void osGetCount_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSetCount_vantic(std::uint8_t* rdram, vantic_context* ctx);
// The 64-bit time is returned with its high word in v0 and low word in v1.
void osGetTime_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSetTime_vantic(std::uint8_t* rdram, vantic_context* ctx);
// 64-bit arguments are aligned to register pairs: the timer is in a0, a1 is skipped, the countdown
// is in a2:a3, the interval at sp+0x10, the queue at sp+0x18 and the message at sp+0x1C.
void osSetTimer_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osStopTimer_vantic(std::uint8_t* rdram, vantic_context* ctx);

void osInvalDCache_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osInvalICache_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osWritebackDCache_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osWritebackDCacheAll_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSetIntMask_vantic(std::uint8_t* rdram, vantic_context* ctx);
// The previous mask returned in v0 must be handed to __osRestoreInt, which lets such pairs nest.
void __osDisableInt_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osRestoreInt_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osSetFpcCsr_vantic(std::uint8_t* rdram, vantic_context* ctx);
void vantic_set_current_frame_poll_id(std::uint8_t* rdram, vantic_context* ctx);
void osUnmapTLBAll_vantic(std::uint8_t* rdram, vantic_context* ctx);

void osVoiceInit_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceSetWord_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceCheckWord_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceStopReadData_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceMaskDictionary_vantic(std::uint8_t* rdram, vantic_context* ctx);
// Starts a recognition whose result osVoiceGetReadData later collects.
void osVoiceStartReadData_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceControlGain_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceGetReadData_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osVoiceClearDictionary_vantic(std::uint8_t* rdram, vantic_context* ctx);
}
