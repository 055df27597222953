#pragma once
// Arguments and results of the library entry points: a0-a3 in registers, later words on the guest stack.
#include <cstdint>

#include "vantic_abi.h"

namespace vantic::detail {

inline std::uint32_t arg_u32(const vantic_context* ctx, int index) {
    const gpr regs[4] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<std::uint32_t>(regs[index]);
}

// Argument 5 onwards (index 4 is the fifth argument), read from sp + 16 onwards.
inline std::uint32_t stack_arg_u32(std::uint8_t* rdram, const vantic_context* ctx, int index) {
    return MEM_WU(16 + 4 * (index - 4), ctx->r29);
}

inline void set_result_signed(vantic_context* ctx, std::int32_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(value));
}

inline void set_result_unsigned(vantic_context* ctx, std::uint32_t value) { ctx->r2 = value; }

}  // namespace vantic::detail
