/*
 * Places an arena heap inside the guest's RDRAM window, from the end of the loaded mods to the end
 * of the window, and offers it to host code and, by exported name, to guest code. Everything rests
 * on heap_offset, so init_heap has to run before the first allocation.
 */
#include "console/runtime/heap.h"

#include <cstdio>

#include "base/arena_heap/arena_heap.h"
#include "console/runtime/overlays.h"

namespace vantic {

std::uint32_t heap_offset_for_guest();

namespace {

std::uint32_t heap_offset = 0;

void* instance(std::uint8_t* rdram) { return rdram + heap_offset; }

}  // namespace

std::uint32_t heap_offset_for_guest() { return heap_offset; }

void init_heap(std::uint8_t* rdram, std::uint32_t address) {
    // Rounds up to 16 bytes: 0x81001234 becomes 0x81001240 before the window base is subtracted.
    heap_offset = ((address + 15u) & ~15u) - VANTIC_RDRAM_VRAM_BASE;
    const std::uint32_t size = static_cast<std::uint32_t>(VANTIC_WINDOW_SIZE) - heap_offset;
    std::printf("Initializing vantic heap at offset 0x%08X with size 0x%08X\n", heap_offset, size);
    std::fflush(stdout);
    arena_heap::init(instance(rdram), size);
}

void* alloc(std::uint8_t* rdram, std::size_t size) { return arena_heap::allocate(instance(rdram), size); }

void free(std::uint8_t* rdram, void* pointer) { arena_heap::free(instance(rdram), pointer); }

void register_heap_exports() {
    overlays::register_base_export("vantic_alloc", vantic_alloc);
    overlays::register_base_export("vantic_free", vantic_free);
}

}  // namespace vantic

extern "C" void vantic_alloc(std::uint8_t* rdram, vantic_context* ctx) {
    void* block = vantic::alloc(rdram, static_cast<std::uint32_t>(ctx->r4));
    if (block == nullptr) {
        // 0 is what guest code (and vantic_free) already treat as "no block".
        ctx->r2 = 0;
        return;
    }
    // The block's distance from rdram, added to the window base, is its guest address.
    std::uint32_t address =
        VANTIC_RDRAM_VRAM_BASE + static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - rdram);
    ctx->r2 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
}

extern "C" void vantic_free(std::uint8_t* rdram, vantic_context* ctx) {
    std::uint32_t address = static_cast<std::uint32_t>(ctx->r4);
    // 0 is no block; anything outside the arena was never handed out and would corrupt it.
    std::uint32_t offset = address - VANTIC_RDRAM_VRAM_BASE;
    // The heap's first offset is refused too, since the arena itself starts there. This checks the
    // range only; the caller must still pass an address that vantic_alloc returned.
    if (address == 0 || offset <= vantic::heap_offset_for_guest() || offset >= VANTIC_WINDOW_SIZE) {
        return;
    }
    vantic::free(rdram, rdram + (address - VANTIC_RDRAM_VRAM_BASE));
}
