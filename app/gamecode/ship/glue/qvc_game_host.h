/*
 * The game module's view of the host: the host-function table it receives and the exports record it fills.
 * The module links against nothing, so every call out of translated code goes through this table.
 */
#ifndef QVC_GAME_HOST_H
#define QVC_GAME_HOST_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "vantic_abi.h"
#include "vantic_sections.h"

/* The console library calls the host serves, in table order. */
/* One entry a line, which the formatter cannot keep for a long X-macro list. */
/* clang-format off */
#define QVC_LIBRARY_CALLS(X) \
    X(__osDisableInt) \
    X(__osMotorAccess) \
    X(__osRestoreInt) \
    X(__osSetFpcCsr) \
    X(__osSpSetPc) \
    X(osAiGetLength) \
    X(osAiGetStatus) \
    X(osAiSetFrequency) \
    X(osAiSetNextBuffer) \
    X(osContGetReadData) \
    X(osContInit) \
    X(osContStartReadData) \
    X(osCreateMesgQueue) \
    X(osCreatePiManager) \
    X(osCreateThread) \
    X(osCreateViManager) \
    X(osDestroyThread) \
    X(osEPiRawStartDma) \
    X(osGetCount) \
    X(osGetThreadPri) \
    X(osGetTime) \
    X(osInitialize) \
    X(osInvalDCache) \
    X(osInvalICache) \
    X(osJamMesg) \
    X(osMotorInit) \
    X(osPiStartDma) \
    X(osRecvMesg) \
    X(osSendMesg) \
    X(osSetEventMesg) \
    X(osSetIntMask) \
    X(osSetThreadPri) \
    X(osSetTimer) \
    X(osSpTaskLoad) \
    X(osSpTaskStartGo) \
    X(osSpTaskYield) \
    X(osSpTaskYielded) \
    X(osStartThread) \
    X(osStopThread) \
    X(osUnmapTLBAll) \
    X(osViBlack) \
    X(osViGetCurrentFramebuffer) \
    X(osViGetNextFramebuffer) \
    X(osViSetEvent) \
    X(osViSetMode) \
    X(osViSetSpecialFeatures) \
    X(osViSetYScale) \
    X(osViSwapBuffer) \
    X(osVirtualToPhysical) \
    X(osWritebackDCacheAll) \
    X(osWritebackDCache)
/* clang-format on */

#define QVC_LIBRARY_SLOT(name) QVC_SLOT_##name,
enum qvc_library_slot { QVC_LIBRARY_CALLS(QVC_LIBRARY_SLOT) QVC_LIBRARY_CALL_COUNT };
#undef QVC_LIBRARY_SLOT

#define QVC_HOST_ABI_VERSION 1u

typedef struct qvc_host_table {
    uint32_t abi_version;
    uint32_t size;
    vantic_func_t library[QVC_LIBRARY_CALL_COUNT];
    void (*cop0_w)(vantic_context* ctx, uint64_t value);
    uint64_t (*cop0_r)(vantic_context* ctx);
    void (*switch_error)(const char* function_name, uint32_t address, uint32_t jump_table);
    void (*do_break)(uint32_t address);
    vantic_func_t (*get_function)(int32_t address);
    void (*syscall)(uint8_t* rdram, vantic_context* ctx, int32_t address);
    void (*pause_self)(uint8_t* rdram);
    void (*ws_on_bg_load)(const void* ignored, uint32_t rom_address);
    void* (*memcpy)(void* to, const void* from, size_t count);
    void* (*memmove)(void* to, const void* from, size_t count);
    void* (*memset)(void* to, int value, size_t count);
    int (*memcmp)(const void* a, const void* b, size_t count);
    int (*vprintf)(const char* format, va_list args);
    int (*fegetround)(void);
    int (*fesetround)(int mode);
    float (*sqrtf)(float value);
    double (*sqrt)(double value);
    void (*abort)(void);
} qvc_host_table;

typedef struct qvc_module_exports {
    uint32_t reserved;
    uint32_t size;
    const char* stamp;
    vantic_section_entry* code_sections;
    uint64_t num_code_sections;
    uint64_t total_num_sections;
    uint32_t* overlays_by_index;
    uint64_t num_overlays;
    vantic_func_t boot_entry;
    uint32_t (*audio_microcode)(uint8_t* rdram, uint32_t ucode_address);
    uint8_t* dmem;
} qvc_module_exports;

VANTIC_STATIC_ASSERT(QVC_LIBRARY_CALL_COUNT == 51, "51 library calls");
VANTIC_STATIC_ASSERT(sizeof(qvc_host_table) == 560, "the host table is 560 bytes");
VANTIC_STATIC_ASSERT(offsetof(qvc_host_table, cop0_w) == 0x1A0, "host functions follow the library calls");
VANTIC_STATIC_ASSERT(offsetof(qvc_host_table, ws_on_bg_load) == 0x1D8, "border hook at 0x1D8");
VANTIC_STATIC_ASSERT(offsetof(qvc_host_table, abort) == 0x228, "abort last");
VANTIC_STATIC_ASSERT(sizeof(qvc_module_exports) == 80, "the exports record is 80 bytes");
VANTIC_STATIC_ASSERT(offsetof(qvc_module_exports, boot_entry) == 0x38, "boot entry at 0x38");
VANTIC_STATIC_ASSERT(offsetof(qvc_module_exports, dmem) == 0x48, "data memory at 0x48");

/* The boot address of the game's code. */
#define QVC_BOOT_ADDRESS 0x80000400u

#ifdef __cplusplus
extern "C" {
#endif
/* Set by qvc_game_init before anything else of the module runs. */
extern const qvc_host_table* qvc_host;
/* Fills the section data of the exports record; false when the tables do not fit the module's storage. */
int qvc_fill_section_exports(qvc_module_exports* exports);
vantic_func_t qvc_find_function(uint32_t vram);
#ifdef __cplusplus
}
#endif

#endif /* QVC_GAME_HOST_H */
