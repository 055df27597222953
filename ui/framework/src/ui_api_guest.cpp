/*
 * Moves values between the host and the guest's registers and memory. Arguments come from
 * registers or the stack through one accessor, on which the float reader builds. Guest words are
 * stored in host order, so whole words are copied directly while single bytes need their address
 * adjusted. Reads pass through a range check that ends in a mod fault, but write_word leaves that
 * check to its caller.
 */
#include "ui_api_guest.h"

#include <cstring>

#include "console/runtime/heap.h"
#include "ui/core/ui_context.h"

namespace vanticui::guest {
namespace {

// Indexes the registers as an array starting at r0, so they must stay contiguous and in order in
// vantic_context.
gpr& reg(vantic_context* ctx, int n) { return (&ctx->r0)[n]; }

// XOR with 3 mirrors the byte's place within its word: 0x80000001 is found at 0x80000002.
uint8_t& byte_at(uint8_t* rdram, uint32_t address) { return rdram[VANTIC_HOST_OFFSET(address ^ 3)]; }

}  // namespace

void check_range(uint32_t address, uint64_t length, const char* what) {
    if (!vantic_in_window(address, length)) {
        mod_fatal_error(std::string(what) + " outside the RDRAM window");
    }
}

uint32_t read_word(uint8_t* rdram, uint32_t address, const char* what) {
    check_range(address, 4, what);
    uint32_t value = 0;
    std::memcpy(&value, rdram + VANTIC_HOST_OFFSET(address), 4);
    return value;
}

void write_word(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + VANTIC_HOST_OFFSET(address), &value, 4);
}

uint32_t arg(uint8_t* rdram, vantic_context* ctx, int n) {
    if (n < 4) return uint32_t(reg(ctx, 4 + n));
    const uint32_t sp = uint32_t(ctx->r29);
    return read_word(rdram, sp + 16 + uint32_t(n - 4) * 4, "a stack argument");
}

float arg_float(uint8_t* rdram, vantic_context* ctx, int n) {
    const uint32_t bits = arg(rdram, ctx, n);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void return_int(vantic_context* ctx, int32_t value) { ctx->r2 = gpr(int64_t(value)); }

void return_float(vantic_context* ctx, float value) { ctx->f0.fl = value; }

std::string read_string(uint8_t* rdram, uint32_t address, const char* what) {
    std::string text;
    for (uint32_t i = 0;; ++i) {
        // The longest accepted text is 1048575 bytes plus its zero.
        if (i == kMaxStringBytes) mod_fatal_error(std::string(what) + " longer than 1 MiB");
        check_range(address + i, 1, what);
        const uint8_t c = byte_at(rdram, address + i);
        if (c == 0) return text;
        text.push_back(char(c));
    }
}

Color read_color(uint8_t* rdram, uint32_t address, const char* what) {
    check_range(address, 4, what);
    return {byte_at(rdram, address), byte_at(rdram, address + 1), byte_at(rdram, address + 2),
            byte_at(rdram, address + 3)};
}

void read_bytes(uint8_t* rdram, uint32_t address, uint32_t length, std::vector<char>& out, const char* what) {
    // Checked before the resize, so a bad length allocates nothing.
    check_range(address, length, what);
    out.resize(length);
    for (uint32_t i = 0; i < length; ++i) out[i] = char(byte_at(rdram, address + i));
}

uint32_t copy_to_mod_heap(uint8_t* rdram, const std::string& text, const char* what) {
    auto* block = static_cast<uint8_t*>(vantic::alloc(rdram, text.size() + 1));
    if (block == nullptr) mod_fatal_error(std::string(what) + ": the mod heap is full");
    const uint32_t address = uint32_t(block - rdram) + VANTIC_RDRAM_VRAM_BASE;
    // Runs one step past the text to write the zero byte.
    for (size_t i = 0; i <= text.size(); ++i) byte_at(rdram, address + uint32_t(i)) = i < text.size() ? text[i] : 0;
    return address;
}

}  // namespace vanticui::guest
