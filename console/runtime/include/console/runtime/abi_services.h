#pragma once
// Runtime services that translated code calls directly: the coprocessor-0 status register and the fatal reports.
#include <cstdint>

#include "vantic_abi.h"

extern "C" {
// Switches the floating-point register mode on FR changes; any other changed bit ends the process.
void cop0_status_write(vantic_context* ctx, std::uint32_t value);
gpr cop0_status_read(vantic_context* ctx);
[[noreturn]] void switch_error(const char* function_name, std::uint32_t vram, std::uint32_t jump_table_vram);
[[noreturn]] void do_break(std::uint32_t vram);
}

namespace vantic {
// A zeroed context in the 32-bit register mode, as every thread entry and boot starts with.
void prepare_context(vantic_context* ctx);
}  // namespace vantic
