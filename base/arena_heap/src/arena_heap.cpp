/*
 * Manages blocks laid end to end behind an Instance record at the start of the arena. Each header
 * gives the block's own size and that of the block below, so both neighbours are found by
 * arithmetic; free blocks also sit on doubly linked lists, one per size class. allocate unlinks a
 * fitting block and relists what it splits off, while free joins a block with its free neighbours
 * and lists the result. The size selects the list, so a listed block must be unlinked before its
 * size changes. Nothing locks, so calls on one instance must not overlap.
 */
#include "base/arena_heap/arena_heap.h"

#include <bit>

namespace arena_heap {
namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t min_block = 32;  // header plus the two free-list links
constexpr std::size_t bin_count = 64;
constexpr std::uint64_t used_flag = 1;

// The links share memory with the first bytes handed to the caller, so they hold nothing usable
// while the block is used.
struct Block {
    std::uint64_t size_flags;  // block size including this header; bit 0 marks a used block
    std::uint64_t prev_size;   // size of the block just below, 0 for the first block
    // Only in free blocks:
    Block* next_free;
    Block* prev_free;

    // Sizes are multiples of 16, which leaves bit 0 free for the flag.
    std::size_t size() const { return size_flags & ~used_flag; }
    bool used() const { return size_flags & used_flag; }
};

struct Instance {
    std::uint8_t* begin;  // first block
    std::uint8_t* end;    // one past the last block
    // Bit n is set exactly when bins[n] is not null; link and unlink keep the two in step.
    std::uint64_t nonempty_bins;
    std::size_t allocated;
    Block* bins[bin_count];
};

constexpr std::size_t instance_size = (sizeof(Instance) + alignment - 1) & ~(alignment - 1);

// Rounds log2 down, so sizes 64 to 127 share bin 6. The size must not be 0.
std::size_t bin_of(std::size_t size) { return static_cast<std::size_t>(std::bit_width(size) - 1); }

Block* block_at(std::uint8_t* address) { return reinterpret_cast<Block*>(address); }
std::uint8_t* bytes(Block* block) { return reinterpret_cast<std::uint8_t*>(block); }

Block* next_block(Instance* heap, Block* block) {
    std::uint8_t* next = bytes(block) + block->size();
    return next < heap->end ? block_at(next) : nullptr;
}

void link(Instance* heap, Block* block) {
    std::size_t bin = bin_of(block->size());
    block->prev_free = nullptr;
    block->next_free = heap->bins[bin];
    if (block->next_free) {
        block->next_free->prev_free = block;
    }
    heap->bins[bin] = block;
    heap->nonempty_bins |= std::uint64_t{1} << bin;
}

void unlink(Instance* heap, Block* block) {
    std::size_t bin = bin_of(block->size());
    if (block->prev_free) {
        block->prev_free->next_free = block->next_free;
    } else {
        heap->bins[bin] = block->next_free;
    }
    if (block->next_free) {
        block->next_free->prev_free = block->prev_free;
    }
    if (heap->bins[bin] == nullptr) {
        heap->nonempty_bins &= ~(std::uint64_t{1} << bin);
    }
}

// Also records the size in the block above, since free steps down to a lower neighbour through
// prev_size.
void set_size(Instance* heap, Block* block, std::size_t size, bool used) {
    block->size_flags = size | (used ? used_flag : 0);
    if (Block* next = next_block(heap, block)) {
        next->prev_size = size;
    }
}

Block* find_fit(Instance* heap, std::size_t need) {
    // Blocks in the need's own bin may be too small; every block in a higher bin fits.
    std::size_t bin = bin_of(need);
    // First fit: a need of 80 searches bin 6 and passes over a 64-byte block there.
    for (Block* block = heap->bins[bin]; block; block = block->next_free) {
        if (block->size() >= need) {
            return block;
        }
    }
    // The bin test avoids a shift by 64, which is undefined.
    std::uint64_t higher = bin + 1 < bin_count ? heap->nonempty_bins & (~std::uint64_t{0} << (bin + 1)) : 0;
    if (higher == 0) {
        return nullptr;
    }
    // The lowest set bit is the smallest class that fits, and its head serves without a walk.
    return heap->bins[std::countr_zero(higher)];
}

}  // namespace

void* init(void* base, std::size_t size) {
    auto address = reinterpret_cast<std::uintptr_t>(base);
    // The size test also keeps the subtraction below from wrapping.
    if (base == nullptr || address % alignment != 0 || size < instance_size + min_block) {
        return nullptr;
    }
    auto* heap = static_cast<Instance*>(base);
    *heap = Instance{};
    heap->begin = static_cast<std::uint8_t*>(base) + instance_size;
    heap->end = heap->begin + ((size - instance_size) & ~(alignment - 1));
    Block* whole = block_at(heap->begin);
    whole->prev_size = 0;
    // A multiple of 16, so the used bit is clear and the block starts out free.
    whole->size_flags = static_cast<std::size_t>(heap->end - heap->begin);
    link(heap, whole);
    return heap;
}

void* allocate(void* instance, std::size_t size) {
    auto* heap = static_cast<Instance*>(instance);
    // Refusing sizes above the capacity also keeps the rounding below from overflowing.
    if (size == 0 || size > static_cast<std::size_t>(heap->end - heap->begin)) {
        return nullptr;
    }
    // A request of 20 becomes 48: 36 with the header, rounded up to 16.
    std::size_t need = (size + header_size + alignment - 1) & ~(alignment - 1);
    if (need < min_block) {
        need = min_block;
    }
    Block* block = find_fit(heap, need);
    if (block == nullptr) {
        return nullptr;
    }
    unlink(heap, block);
    // The rest is a multiple of 16. A rest of 16 could not hold the links, so the caller gets the
    // whole block.
    std::size_t rest = block->size() - need;
    if (rest >= min_block) {
        set_size(heap, block, need, true);
        Block* tail = block_at(bytes(block) + need);
        tail->prev_size = need;
        // Corrects prev_size in the block above the tail, which still holds the undivided size.
        set_size(heap, tail, rest, false);
        link(heap, tail);
    } else {
        set_size(heap, block, block->size(), true);
    }
    heap->allocated += block->size();
    return bytes(block) + header_size;
}

void free(void* instance, void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* heap = static_cast<Instance*>(instance);
    Block* block = block_at(static_cast<std::uint8_t*>(pointer) - header_size);
    // Done before merging, while the header still gives this block's own size.
    heap->allocated -= block->size();
    std::size_t size = block->size();
    Block* next = next_block(heap, block);
    if (next && !next->used()) {
        unlink(heap, next);
        size += next->size();
    }
    if (block->prev_size != 0) {
        Block* prev = block_at(bytes(block) - block->prev_size);
        if (!prev->used()) {
            // Unlinking reads the old size to find the bin, so the merged size is written only
            // after both neighbours are off their lists.
            unlink(heap, prev);
            size += prev->size();
            block = prev;
        }
    }
    set_size(heap, block, size, false);
    link(heap, block);
}

Diagnostics diagnostics(const void* instance) {
    const auto* heap = static_cast<const Instance*>(instance);
    Diagnostics result;
    result.capacity = static_cast<std::size_t>(heap->end - heap->begin);
    result.allocated = heap->allocated;
    for (Block* head : heap->bins) {
        for (Block* block = head; block; block = block->next_free) {
            result.free_blocks++;
            if (block->size() > result.largest_free) {
                result.largest_free = block->size();
            }
        }
    }
    return result;
}

}  // namespace arena_heap
