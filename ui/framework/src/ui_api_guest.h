// Guest arguments and results of the UI exports: registers a0-a3 and stack words, strings, colours and byte
// ranges read through the byte-order rule, and every guest range checked against the RDRAM window first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/core/ui_types.h"
#include "vantic_abi.h"

namespace vanticui::guest {

// Resource ids with a meaning of their own: no resource, and the open context's root.
inline constexpr uint32_t kNone = 0xFFFFFFFF;
inline constexpr uint32_t kRoot = 0xFFFFFFFE;

// Longest guest string an export reads; a longer one is a mod fault.
inline constexpr uint32_t kMaxStringBytes = 1u << 20;

// Argument n (0-3 the registers a0-a3, 4 and up the stack words at sp + 16, sp + 20, ...), low 32 bits.
uint32_t arg(uint8_t* rdram, vantic_context* ctx, int n);
float arg_float(uint8_t* rdram, vantic_context* ctx, int n);
void return_int(vantic_context* ctx, int32_t value);
void return_float(vantic_context* ctx, float value);

// These end the program with a "Fatal error in mod - " text naming `what` when the range leaves the window.
void check_range(uint32_t address, uint64_t length, const char* what);
std::string read_string(uint8_t* rdram, uint32_t address, const char* what);
Color read_color(uint8_t* rdram, uint32_t address, const char* what);
void read_bytes(uint8_t* rdram, uint32_t address, uint32_t length, std::vector<char>& out, const char* what);
uint32_t read_word(uint8_t* rdram, uint32_t address, const char* what);
void write_word(uint8_t* rdram, uint32_t address, uint32_t value);
// A copy of `text` with its zero byte in the mod heap; its guest address. A full heap is a mod fault.
uint32_t copy_to_mod_heap(uint8_t* rdram, const std::string& text, const char* what);

}  // namespace vanticui::guest
