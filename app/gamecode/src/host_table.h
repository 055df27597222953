/*
 * Fixes the byte layout of the two records that pass between the host and the game module.
 * make_host_imports fills the first, and a GameInitFunction takes its address together with an
 * exports record, which the module fills before returning 0, or a nonzero code on refusal. The
 * module compiles its own declarations of both records, with some other member names, so the sides
 * agree only through member order, types and sizes. A change here needs the same change there.
 */
#pragma once
// The records exchanged with the game module: the host-function table it calls through and the exports record
// it fills. Layouts are fixed by the module's ABI version.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "console/runtime/overlays.h"
#include "vantic_abi.h"

namespace qvc::gamecode {

// Must equal the number of names in the module's QVC_LIBRARY_CALLS, or every function after the
// array shifts.
inline constexpr std::size_t kLibraryEntryCount = 51;

struct HostImports {
    std::uint32_t abi_version;
    std::uint32_t size;
    vantic_func_t library[kLibraryEntryCount];
    void (*exe_cop0_w)(vantic_context* ctx, std::uint64_t value);
    std::uint64_t (*exe_cop0_r)(vantic_context* ctx);
    void (*exe_switch_error)(const char* function_name, std::uint32_t address, std::uint32_t jump_table);
    void (*exe_do_break)(std::uint32_t address);
    vantic_func_t (*exe_get_function)(std::int32_t address);
    void (*exe_syscall)(std::uint8_t* rdram, vantic_context* ctx, std::int32_t address);
    void (*exe_pause_self)(std::uint8_t* rdram);
    // The module's translated caller passes rdram as the ignored pointer and the game's second
    // argument as the cartridge offset.
    void (*ws_on_bg_load)(const void* ignored, std::uint32_t rom_address);
    void* (*exe_memcpy)(void* to, const void* from, std::size_t count);
    void* (*exe_memmove)(void* to, const void* from, std::size_t count);
    void* (*exe_memset)(void* to, int value, std::size_t count);
    int (*exe_memcmp)(const void* a, const void* b, std::size_t count);
    // Takes a va_list because the module's own variadic printf cannot hand its arguments on in any
    // other form.
    int (*exe_vprintf)(const char* format, std::va_list args);
    int (*exe_fegetround)();
    int (*exe_fesetround)(int mode);
    float (*exe_sqrtf)(float value);
    double (*exe_sqrt)(double value);
    void (*exe_abort)();
};
// Two 4-byte fields, 51 library pointers and 18 further pointers of 8 bytes each: 8 + 408 + 144 =
// 560.
static_assert(sizeof(HostImports) == 560);
static_assert(offsetof(HostImports, library) == 0x008);
static_assert(offsetof(HostImports, exe_cop0_w) == 0x1A0);
static_assert(offsetof(HostImports, ws_on_bg_load) == 0x1D8);
static_assert(offsetof(HostImports, exe_memcpy) == 0x1E0);
static_assert(offsetof(HostImports, exe_vprintf) == 0x200);
static_assert(offsetof(HostImports, exe_abort) == 0x228);

// A refused init can leave this partly filled: with code 5 the section data is already set while
// boot_entry is null.
struct ModuleExports {
    std::uint32_t reserved;
    // Set by the host before the init call; the module compares it with its own record size and
    // returns 4 if they differ.
    std::uint32_t size;
    const char* stamp;
    // Spans 24 bytes, matching the module's table pointer and two 64-bit counts, so overlays
    // starts at 0x28.
    vantic::overlays::overlay_section_table_data_t sections;
    vantic::overlays::overlays_by_index_t overlays;
    vantic_func_t boot_entry;
    std::uint32_t (*audio_microcode)(std::uint8_t* rdram, std::uint32_t ucode_address);
    // Points at the module's own 4096-byte buffer, not at a copy.
    std::uint8_t* dmem;
};
static_assert(sizeof(ModuleExports) == 80);
static_assert(offsetof(ModuleExports, stamp) == 0x08);
static_assert(offsetof(ModuleExports, sections) == 0x10);
static_assert(offsetof(ModuleExports, overlays) == 0x28);
static_assert(offsetof(ModuleExports, boot_entry) == 0x38);
static_assert(offsetof(ModuleExports, audio_microcode) == 0x40);
static_assert(offsetof(ModuleExports, dmem) == 0x48);

using GameInitFunction = int (*)(const HostImports* imports, ModuleExports* exports);

// The table as the host hands it to the module.
HostImports make_host_imports();

// The host functions that are not library entry points.
void exe_cop0_w(vantic_context* ctx, std::uint64_t value);
std::uint64_t exe_cop0_r(vantic_context* ctx);
void exe_switch_error(const char* function_name, std::uint32_t address, std::uint32_t jump_table);
void exe_do_break(std::uint32_t address);
vantic_func_t exe_get_function(std::int32_t address);
void exe_syscall(std::uint8_t* rdram, vantic_context* ctx, std::int32_t address);
void exe_pause_self(std::uint8_t* rdram);
void* exe_memcpy(void* to, const void* from, std::size_t count);
void* exe_memmove(void* to, const void* from, std::size_t count);
void* exe_memset(void* to, int value, std::size_t count);
int exe_memcmp(const void* a, const void* b, std::size_t count);
int exe_vprintf(const char* format, std::va_list args);
int exe_fegetround();
int exe_fesetround(int mode);
float exe_sqrtf(float value);
double exe_sqrt(double value);
void exe_abort();

}  // namespace qvc::gamecode

// The screen-border hook that the game calls when a background image loads.
extern "C" void qvc_ws_on_bg_load(const void* ignored, std::uint32_t rom_address);
