// Entry points of calls that have nothing to do on this host: caches, interrupts, the TLB and the voice unit.
#include "console/os/message_queue.h"
#include "console/runtime/library_calls.h"
#include "core_entry_args.h"

using namespace vantic::detail;

extern "C" {

void osInitialize_vantic(std::uint8_t*, vantic_context*) { osInitialize(); }
// Runs the same osInitialize as osInitialize_vantic, so either entry point brings up the same
// state; neither reads an argument from the context nor writes a result to it.
void __osInitialize_common_vantic(std::uint8_t*, vantic_context*) { osInitialize(); }

// The empty bodies from here on keep these entry points callable by name under C linkage while
// leaving both RDRAM and the context as they were, so no argument is read.
void osInvalDCache_vantic(std::uint8_t*, vantic_context*) {}
void osInvalICache_vantic(std::uint8_t*, vantic_context*) {}
void osWritebackDCache_vantic(std::uint8_t*, vantic_context*) {}
void osWritebackDCacheAll_vantic(std::uint8_t*, vantic_context*) {}
void osSetIntMask_vantic(std::uint8_t*, vantic_context*) {}
void __osDisableInt_vantic(std::uint8_t*, vantic_context*) {}
void __osRestoreInt_vantic(std::uint8_t*, vantic_context*) {}
// Differs from its empty neighbours because it writes a result: the answer is 0 whatever control
// word was passed, as the argument is not read and nothing is remembered between calls.
void __osSetFpcCsr_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }
void vantic_set_current_frame_poll_id(std::uint8_t*, vantic_context*) {}
void osUnmapTLBAll_vantic(std::uint8_t*, vantic_context*) {}

// No voice unit is ever present.
void osVoiceInit_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 11); }
void osVoiceSetWord_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceCheckWord_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceStopReadData_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceMaskDictionary_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceStartReadData_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceControlGain_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceGetReadData_vantic(std::uint8_t*, vantic_context*) {}
void osVoiceClearDictionary_vantic(std::uint8_t*, vantic_context*) {}
}
