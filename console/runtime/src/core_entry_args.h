#pragma once
// 64-bit arguments and results of the library entry points: register pairs and stack word pairs hold the high half
// first; results go to v0 (high) and v1 (low), each sign-extended.
#include <cstdint>

#include "io_entry_args.h"

namespace vantic::detail {

inline std::uint64_t join_u64(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }

inline std::uint64_t arg_u64(const vantic_context* ctx, int first_index) {
    return join_u64(arg_u32(ctx, first_index), arg_u32(ctx, first_index + 1));
}

inline std::uint64_t stack_arg_u64(std::uint8_t* rdram, const vantic_context* ctx, int first_index) {
    return join_u64(stack_arg_u32(rdram, ctx, first_index), stack_arg_u32(rdram, ctx, first_index + 1));
}

inline void set_result_u64(vantic_context* ctx, std::uint64_t value) {
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value >> 32)));
    ctx->r3 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

inline std::int32_t arg_s32(const vantic_context* ctx, int index) {
    return static_cast<std::int32_t>(arg_u32(ctx, index));
}

}  // namespace vantic::detail
