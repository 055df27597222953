/*
 * Gives guest code its status-register access, its fatal traps and its starting context. A status
 * write that flips the FR bit re-aims the context's f_odd pointer, and prepare_context sets the
 * same pointer for mode 0, so a context has to pass through prepare_context before guest code uses
 * it. The traps print to stdout, flush and exit with status 1.
 */
#include "console/runtime/abi_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The result points into the context itself, so a bytewise copy of a context would still refer to
// the original.
uint32_t* f_odd_for_mode(vantic_context* ctx, std::uint8_t fr_mode) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<std::uint8_t*>(ctx) + VANTIC_F_ODD_OFFSET_MODE0 + 4u * fr_mode);
}

}  // namespace

extern "C" void cop0_status_write(vantic_context* ctx, std::uint32_t value) {
    std::uint32_t changed = value ^ ctx->cop0_status;
    if (changed & VANTIC_STATUS_FR) {
        ctx->fr_mode = (value & VANTIC_STATUS_FR) ? 1 : 0;
        ctx->f_odd = f_odd_for_mode(ctx, ctx->fr_mode);
        changed &= ~VANTIC_STATUS_FR;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        std::fflush(stdout);
        std::exit(1);
    }
    ctx->cop0_status = value;
}

extern "C" gpr cop0_status_read(vantic_context* ctx) {
    // Sign-extended to register width: 0x80000000 reads back as 0xFFFFFFFF80000000.
    return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(ctx->cop0_status)));
}

extern "C" void switch_error(const char* function_name, std::uint32_t vram, std::uint32_t jump_table_vram) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", function_name, vram,
                jump_table_vram);
    std::fflush(stdout);
    std::exit(1);
}

extern "C" void do_break(std::uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    std::fflush(stdout);
    std::exit(1);
}

namespace vantic {

void prepare_context(vantic_context* ctx) {
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->f_odd = f_odd_for_mode(ctx, 0);
}

}  // namespace vantic
