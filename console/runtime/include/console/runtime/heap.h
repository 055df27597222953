#pragma once
// The guest heap: an arena inside the RDRAM window, above the game's memory and the loaded mods, that host code and
// mod code allocate from.
#include <cstddef>
#include <cstdint>

#include "vantic_abi.h"

namespace vantic {

// Places the arena at `address` rounded up to 16 bytes, up to the end of the read-write window.
void init_heap(std::uint8_t* rdram, std::uint32_t address);
// A host pointer inside the arena, or nullptr when the request cannot be met.
void* alloc(std::uint8_t* rdram, std::size_t size);
void free(std::uint8_t* rdram, void* pointer);
// Exports "vantic_alloc" and "vantic_free" to mods.
void register_heap_exports();

}  // namespace vantic

extern "C" {
// a0 = size; v0 = the block's guest address, or 0 when the heap cannot satisfy the request.
void vantic_alloc(std::uint8_t* rdram, vantic_context* ctx);
// a0 = guest address from vantic_alloc; 0 is ignored.
void vantic_free(std::uint8_t* rdram, vantic_context* ctx);
}
