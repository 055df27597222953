#pragma once
// A small allocator that keeps all of its bookkeeping inside the arena it manages: blocks are 16-byte aligned,
// freed blocks merge with free neighbours at once, and size classes by powers of two keep searches short.
#include <cstddef>
#include <cstdint>

namespace arena_heap {

inline constexpr std::size_t alignment = 16;

// Builds the allocator in place at `base` (16-byte aligned). Returns the instance (== base), or nullptr when the
// arena is misaligned or too small to hold the bookkeeping and one block.
void* init(void* base, std::size_t size);
// A 16-byte-aligned block inside the arena, or nullptr when the request cannot be met (or is 0).
void* allocate(void* instance, std::size_t size);
// Returns a block from allocate; nullptr is ignored.
void free(void* instance, void* pointer);

struct Diagnostics {
    std::size_t capacity = 0;      // bytes available for blocks, headers included
    std::size_t allocated = 0;     // bytes in used blocks, headers included
    std::size_t free_blocks = 0;   // number of free blocks
    std::size_t largest_free = 0;  // largest free block, header included
};
Diagnostics diagnostics(const void* instance);

}  // namespace arena_heap
