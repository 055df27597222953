// The module's entry and everything translated code calls outside itself, each forwarded through the host
// table: the console library calls, the runtime hooks and the few C library functions compiled code needs.
#include "qvc_game_host.h"
#include "qvc_game_stamp.h"

#define QVC_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

const qvc_host_table* qvc_host;

// The translated audio microcode's data memory; the host copies its own in and out around every task.
uint8_t dmem[4096];
uint32_t n_aspMain(uint8_t* rdram, uint32_t ucode_address);

#define QVC_FORWARD_LIBRARY_CALL(name) \
    void name##_vantic(uint8_t* rdram, vantic_context* ctx) { qvc_host->library[QVC_SLOT_##name](rdram, ctx); }
QVC_LIBRARY_CALLS(QVC_FORWARD_LIBRARY_CALL)
#undef QVC_FORWARD_LIBRARY_CALL

void cop0_status_write(vantic_context* ctx, uint32_t value) { qvc_host->cop0_w(ctx, value); }
gpr cop0_status_read(vantic_context* ctx) { return qvc_host->cop0_r(ctx); }
void switch_error(const char* function_name, uint32_t vram, uint32_t jump_table) {
    qvc_host->switch_error(function_name, vram, jump_table);
}
void do_break(uint32_t vram) { qvc_host->do_break(vram); }
vantic_func_t get_function(int32_t vram) { return qvc_host->get_function(vram); }
void pause_self(uint8_t* rdram) { qvc_host->pause_self(rdram); }
void vantic_syscall_handler(uint8_t* rdram, vantic_context* ctx, int32_t instruction_vram) {
    qvc_host->syscall(rdram, ctx, instruction_vram);
}
// The game's own code defines no events and is not traced.
void vantic_trigger_event(uint8_t*, vantic_context*, uint32_t) {}
void vantic_trace_entry(const char*) {}
void vantic_trace_return(const char*) {}
void qvc_ws_on_bg_load(const void* ignored, uint32_t rom_address) { qvc_host->ws_on_bg_load(ignored, rom_address); }
// The game's background loader calls the border hook as a translated function: (ignored pointer, cartridge
// offset) arrive in a0 and a1.
void qvc_ws_on_bg_load_vantic(uint8_t* rdram, vantic_context* ctx) {
    qvc_host->ws_on_bg_load(rdram, static_cast<uint32_t>(ctx->r5));
}

void* memcpy(void* to, const void* from, size_t count) { return qvc_host->memcpy(to, from, count); }
void* memmove(void* to, const void* from, size_t count) { return qvc_host->memmove(to, from, count); }
void* memset(void* to, int value, size_t count) { return qvc_host->memset(to, value, count); }
int memcmp(const void* a, const void* b, size_t count) { return qvc_host->memcmp(a, b, count); }
int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qvc_host->vprintf(format, args);
    va_end(args);
    return result;
}
int fegetround(void) { return qvc_host->fegetround(); }
int fesetround(int mode) { return qvc_host->fesetround(mode); }
float sqrtf(float value) { return qvc_host->sqrtf(value); }
double sqrt(double value) { return qvc_host->sqrt(value); }
void abort(void) {
    qvc_host->abort();
    __builtin_unreachable();
}

// Rounding helpers of translated conversions; single instructions on the module's target.
double trunc(double x) { return __builtin_trunc(x); }
float truncf(float x) { return __builtin_truncf(x); }
double floor(double x) { return __builtin_floor(x); }
float floorf(float x) { return __builtin_floorf(x); }
double ceil(double x) { return __builtin_ceil(x); }
float ceilf(float x) { return __builtin_ceilf(x); }
double fabs(double x) { return __builtin_fabs(x); }
float fabsf(float x) { return __builtin_fabsf(x); }
double round(double x) {
    const double t = __builtin_trunc(x);
    return __builtin_fabs(x - t) >= 0.5 ? t + __builtin_copysign(1.0, x) : t;
}
float roundf(float x) {
    const float t = __builtin_truncf(x);
    return __builtin_fabsf(x - t) >= 0.5f ? t + __builtin_copysignf(1.0f, x) : t;
}

}  // extern "C"

// Codes for a host this module cannot work with.
enum : int {
    kNoTable = 1,
    kWrongAbiVersion = 2,
    kWrongTableSize = 3,
    kWrongExportsSize = 4,
    kNoBootEntry = 5,
    kTooManySections = 6,
};

QVC_EXPORT int qvc_game_init(const qvc_host_table* table, qvc_module_exports* exports) {
    if (table == nullptr || exports == nullptr) {
        return kNoTable;
    }
    if (table->abi_version != QVC_HOST_ABI_VERSION) {
        return kWrongAbiVersion;
    }
    if (table->size != sizeof(qvc_host_table)) {
        return kWrongTableSize;
    }
    if (exports->size != sizeof(qvc_module_exports)) {
        return kWrongExportsSize;
    }
    qvc_host = table;
    if (!qvc_fill_section_exports(exports)) {
        return kTooManySections;
    }
    exports->boot_entry = qvc_find_function(QVC_BOOT_ADDRESS);
    if (exports->boot_entry == nullptr) {
        return kNoBootEntry;
    }
    exports->stamp = QVC_GAME_STAMP;
    exports->audio_microcode = n_aspMain;
    exports->dmem = dmem;
    return 0;
}
