// The host-function table: the library entry points of the runtime and the few host functions translated code
// needs besides them. The module links against nothing else.
#include "host_table.h"

#include <immintrin.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform/log.h"
#include "console/os/threads.h"
#include "console/runtime/abi_services.h"
#include "console/runtime/io_library_calls.h"
#include "console/runtime/library_calls.h"

namespace qvc::gamecode {

// The module widens a 32-bit status value to 64 bits for this call, so the cast back drops
// nothing.
void exe_cop0_w(vantic_context* ctx, std::uint64_t value) { cop0_status_write(ctx, static_cast<std::uint32_t>(value)); }
std::uint64_t exe_cop0_r(vantic_context* ctx) { return cop0_status_read(ctx); }
void exe_switch_error(const char* function_name, std::uint32_t address, std::uint32_t jump_table) {
    switch_error(function_name, address, jump_table);
}
void exe_do_break(std::uint32_t address) { do_break(address); }
vantic_func_t exe_get_function(std::int32_t address) { return get_function(address); }
// Ends the process, so the module's syscall handler never gets control back. The address is logged
// first because nothing after the abort could report it.
void exe_syscall(std::uint8_t*, vantic_context*, std::int32_t address) {
    platform::log::print(platform::log::Area::Untagged, "syscall at 0x%08X", static_cast<unsigned>(address));
    std::abort();
}
void exe_pause_self(std::uint8_t* rdram) { pause_self(rdram); }
void* exe_memcpy(void* to, const void* from, std::size_t count) { return std::memcpy(to, from, count); }
void* exe_memmove(void* to, const void* from, std::size_t count) { return std::memmove(to, from, count); }
void* exe_memset(void* to, int value, std::size_t count) { return std::memset(to, value, count); }
int exe_memcmp(const void* a, const void* b, std::size_t count) { return std::memcmp(a, b, count); }
int exe_vprintf(const char* format, std::va_list args) { return std::vprintf(format, args); }
int exe_fegetround() { return std::fegetround(); }
// Affects the calling thread only. The SSE square roots below follow the mode set here; a result
// of 0 means it was accepted.
int exe_fesetround(int mode) { return std::fesetround(mode); }
float exe_sqrtf(float value) {
    // Zero and positive values take the single SSE instruction: 9 gives 3, and -0 stays -0. A
    // negative value or NaN fails this test and goes to std::sqrt.
    if (value >= 0.0f) {
        return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(value)));
    }
    return std::sqrt(value);
}
double exe_sqrt(double value) {
    if (value >= 0.0) {
        // The root is taken of the second operand's low half; the zeroed first operand only fills
        // the upper half, which is then discarded.
        return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(value)));
    }
    return std::sqrt(value);
}
// Must not return: the module marks the point after this call as unreachable.
void exe_abort() { std::abort(); }

// The module keeps the address of the table it is given and reads it at each forwarded call, so
// the caller must hold the returned copy at a fixed place for as long as module code can run.
HostImports make_host_imports() {
    HostImports t{};
    // qvc_game_init checks this and the size before it stores the table, and returns 2 or 3 on a
    // mismatch.
    t.abi_version = 1;
    t.size = sizeof(HostImports);
    // Order must match QVC_LIBRARY_CALLS, because the module calls by slot number: osAiGetLength
    // is slot 5 on both sides. The entries share one type, so two swapped lines would still
    // compile and send calls to the wrong function, and a dropped line would leave a null pointer
    // in the last slot.
    const vantic_func_t library[kLibraryEntryCount] = {
        __osDisableInt_vantic,
        __osMotorAccess_vantic,
        __osRestoreInt_vantic,
        __osSetFpcCsr_vantic,
        __osSpSetPc_vantic,
        osAiGetLength_vantic,
        osAiGetStatus_vantic,
        osAiSetFrequency_vantic,
        osAiSetNextBuffer_vantic,
        osContGetReadData_vantic,
        osContInit_vantic,
        osContStartReadData_vantic,
        osCreateMesgQueue_vantic,
        osCreatePiManager_vantic,
        osCreateThread_vantic,
        osCreateViManager_vantic,
        osDestroyThread_vantic,
        osEPiRawStartDma_vantic,
        osGetCount_vantic,
        osGetThreadPri_vantic,
        osGetTime_vantic,
        osInitialize_vantic,
        osInvalDCache_vantic,
        osInvalICache_vantic,
        osJamMesg_vantic,
        osMotorInit_vantic,
        osPiStartDma_vantic,
        osRecvMesg_vantic,
        osSendMesg_vantic,
        osSetEventMesg_vantic,
        osSetIntMask_vantic,
        osSetThreadPri_vantic,
        osSetTimer_vantic,
        osSpTaskLoad_vantic,
        osSpTaskStartGo_vantic,
        osSpTaskYield_vantic,
        osSpTaskYielded_vantic,
        osStartThread_vantic,
        osStopThread_vantic,
        osUnmapTLBAll_vantic,
        osViBlack_vantic,
        osViGetCurrentFramebuffer_vantic,
        osViGetNextFramebuffer_vantic,
        osViSetEvent_vantic,
        osViSetMode_vantic,
        osViSetSpecialFeatures_vantic,
        osViSetYScale_vantic,
        osViSwapBuffer_vantic,
        osVirtualToPhysical_vantic,
        osWritebackDCacheAll_vantic,
        osWritebackDCache_vantic,
    };
    std::memcpy(t.library, library, sizeof(library));
    t.exe_cop0_w = exe_cop0_w;
    t.exe_cop0_r = exe_cop0_r;
    t.exe_switch_error = exe_switch_error;
    t.exe_do_break = exe_do_break;
    t.exe_get_function = exe_get_function;
    t.exe_syscall = exe_syscall;
    t.exe_pause_self = exe_pause_self;
    // Stored without a wrapper, since the hook already has the table's signature.
    t.ws_on_bg_load = qvc_ws_on_bg_load;
    t.exe_memcpy = exe_memcpy;
    t.exe_memmove = exe_memmove;
    t.exe_memset = exe_memset;
    t.exe_memcmp = exe_memcmp;
    t.exe_vprintf = exe_vprintf;
    t.exe_fegetround = exe_fegetround;
    t.exe_fesetround = exe_fesetround;
    t.exe_sqrtf = exe_sqrtf;
    t.exe_sqrt = exe_sqrt;
    t.exe_abort = exe_abort;
    return t;
}

}  // namespace qvc::gamecode
