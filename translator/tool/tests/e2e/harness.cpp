// Runs a translated test program: loads its image into an RDRAM window, calls test_entry and prints the text
// it returns, as the program's own start code does under QEMU. Usage: harness <image.bin>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/platform/vmem.h"
#include "vantic_abi.h"
#include "vantic_sections.h"

extern "C" {
#include "funcs.h"

extern vantic_section_entry vantic_section_table[];
extern const vantic_function_address vantic_function_table[];
extern const uint64_t vantic_num_functions;
extern const uint64_t vantic_num_sections;
int32_t* section_addresses;

vantic_func_t get_function(int32_t vram) {
    size_t lo = 0, hi = vantic_num_functions;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (vantic_function_table[mid].vram < uint32_t(vram)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < vantic_num_functions && vantic_function_table[lo].vram == uint32_t(vram)) {
        return vantic_function_table[lo].func;
    }
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", uint32_t(vram));
    std::exit(1);
}

void cop0_status_write(vantic_context* ctx, uint32_t value) { ctx->cop0_status = value; }
gpr cop0_status_read(vantic_context* ctx) { return gpr(int64_t(int32_t(ctx->cop0_status))); }
void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::fprintf(stderr, "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    std::exit(1);
}
void do_break(uint32_t vram) {
    std::fprintf(stderr, "Encountered break at original vram 0x%08X\n", vram);
    std::exit(1);
}
void pause_self(uint8_t*) { std::exit(1); }
void vantic_syscall_handler(uint8_t*, vantic_context*, int32_t vram) {
    std::fprintf(stderr, "syscall at 0x%08X\n", uint32_t(vram));
    std::exit(1);
}
void vantic_trigger_event(uint8_t*, vantic_context*, uint32_t) { std::abort(); }
void vantic_trace_entry(const char*) {}
void vantic_trace_return(const char*) {}
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) return 2;
    uint8_t* rdram = static_cast<uint8_t*>(platform::reserve_memory(VANTIC_RESERVATION_SIZE));
    if (rdram == nullptr ||
        !platform::protect_memory(rdram, VANTIC_RESERVATION_SIZE, platform::PageAccess::ReadWrite)) {
        return 3;
    }
    // The image starts at section 0's address less its image offset; bytes go through the byte rule.
    const uint32_t base = vantic_section_table[0].ram_addr - vantic_section_table[0].rom_addr;
    for (size_t i = 0; i < image.size(); i++) rdram[VANTIC_HOST_OFFSET((base + uint32_t(i)) ^ 3u)] = image[i];

    // Sections stay at the addresses they were linked at.
    std::vector<int32_t> addresses(vantic_num_sections);
    for (size_t i = 0; i < addresses.size(); i++) addresses[i] = int32_t(vantic_section_table[i].ram_addr);
    section_addresses = addresses.data();

    vantic_context ctx{};
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + VANTIC_F_ODD_OFFSET_MODE0);
    ctx.r29 = gpr(int64_t(int32_t(0x7FFF0000)));
    test_entry(rdram, &ctx);

    const uint32_t text = uint32_t(ctx.r2);
    const uint32_t len = *reinterpret_cast<uint32_t*>(rdram + VANTIC_HOST_OFFSET(text));
    for (uint32_t i = 0; i < len; i++) std::putchar(rdram[VANTIC_HOST_OFFSET((text + 4 + i) ^ 3u)]);
    platform::release_memory(rdram, VANTIC_RESERVATION_SIZE);
    return 0;
}
