/*
 * Lets translated game code drive devices through functions with C linkage. Each one receives
 * guest memory and the register context and returns void, so arguments and results travel through
 * registers and the guest stack. Long operations are split in two: a start call names a message
 * queue, the game waits on it, and a second call collects the data.
 */
#pragma once
// Library entry points of the cartridge, controller, rumble, signal-processor, audio and video families.
#include <cstdint>

#include "vantic_abi.h"

extern "C" {
// Seven arguments: message block, priority, direction and device address fill a0-a3; RDRAM
// address, size and queue follow at sp+0x10, sp+0x14 and sp+0x18, since the first 16 stack bytes
// are reserved for a0-a3.
void osPiStartDma_vantic(std::uint8_t* rdram, vantic_context* ctx);
// Only the handle, message block and direction are in registers; addresses, size and queue come
// from the block, which the caller fills first.
void osEPiStartDma_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osEPiReadIo_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osCartRomInit_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osDriveRomInit_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osPiGetStatus_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osCreatePiManager_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osPiGetAccess_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osPiRelAccess_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osPiRawStartDma_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osEPiRawStartDma_vantic(std::uint8_t* rdram, vantic_context* ctx);

void osVirtualToPhysical_vantic(std::uint8_t* rdram, vantic_context* ctx);
void vantic_measure_latency(std::uint8_t* rdram, vantic_context* ctx);

void osContInit_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osContReset_vantic(std::uint8_t* rdram, vantic_context* ctx);
// The matching get call takes no queue, so the completion message must be received before it.
void osContStartReadData_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osContGetReadData_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osContStartQuery_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osContGetQuery_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osContSetCh_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osMotorAccess_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osMotorInit_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osMotorStart_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osMotorStop_vantic(std::uint8_t* rdram, vantic_context* ctx);

// Loading comes before osSpTaskStartGo, which starts the loaded task.
void osSpTaskLoad_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSpTaskStartGo_vantic(std::uint8_t* rdram, vantic_context* ctx);
// This only requests a yield; osSpTaskYielded tells whether the task really yielded.
void osSpTaskYield_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSpTaskYielded_vantic(std::uint8_t* rdram, vantic_context* ctx);
void __osSpSetPc_vantic(std::uint8_t* rdram, vantic_context* ctx);

void osAiSetFrequency_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osAiSetNextBuffer_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osAiGetLength_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osAiGetStatus_vantic(std::uint8_t* rdram, vantic_context* ctx);

// The scale is a float first argument, so it arrives in f12, not a0.
void osViSetYScale_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViSetXScale_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osCreateViManager_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViBlack_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViRepeatLine_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViSetSpecialFeatures_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViGetCurrentFramebuffer_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViGetNextFramebuffer_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViSwapBuffer_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osViSetMode_vantic(std::uint8_t* rdram, vantic_context* ctx);
// a2 is a retrace count: with 2, the message comes on every second retrace.
void osViSetEvent_vantic(std::uint8_t* rdram, vantic_context* ctx);
void osSetEventMesg_vantic(std::uint8_t* rdram, vantic_context* ctx);
}
