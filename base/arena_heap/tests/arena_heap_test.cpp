/*
 * Exercises the allocator through its public functions on arenas held in ordinary vectors. The
 * tests cover refused arenas and requests, exhaustion, and a long random run that uses fill bytes
 * to detect overlap. Both tests that free blocks end by using diagnostics to confirm that merging
 * left a single free block.
 */
#include "base/arena_heap/arena_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// The extra 16 bytes leave room to move base up to an aligned address: one ending in 8 moves by 8,
// an aligned one by 0. base points into storage and is valid only as long as that buffer.
struct Arena {
    explicit Arena(std::size_t size) : storage(size + arena_heap::alignment) {
        auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        base = storage.data() + ((arena_heap::alignment - address % arena_heap::alignment) % arena_heap::alignment);
        this->size = size;
    }
    std::vector<std::uint8_t> storage;
    std::uint8_t* base;
    std::size_t size;
};

TEST(ArenaHeap, RejectsMisalignedOrTinyArenas) {
    Arena arena(4096);
    // 1024 bytes would be enough, so only the alignment can cause this refusal.
    EXPECT_EQ(arena_heap::init(arena.base + 8, 1024), nullptr);
    EXPECT_EQ(arena_heap::init(arena.base, 64), nullptr);
    EXPECT_EQ(arena_heap::init(arena.base, 4096), arena.base);
}

TEST(ArenaHeap, FailedRequestsReturnNull) {
    Arena arena(4096);
    void* heap = arena_heap::init(arena.base, arena.size);
    EXPECT_EQ(arena_heap::allocate(heap, 0), nullptr);
    EXPECT_EQ(arena_heap::allocate(heap, 1u << 20), nullptr);
    // Exhaust the arena with small blocks, then the next request fails.
    std::vector<void*> blocks;
    // Each request takes 64 bytes with its header. With 8-byte pointers the bookkeeping is 544
    // bytes, leaving 3552: 55 blocks fit and a free block of 32 remains, too small for another.
    while (void* block = arena_heap::allocate(heap, 48)) {
        blocks.push_back(block);
    }
    EXPECT_FALSE(blocks.empty());
    EXPECT_EQ(arena_heap::allocate(heap, 48), nullptr);
    for (void* block : blocks) {
        arena_heap::free(heap, block);
    }
    // Holds only if the leftover at the top merged as well.
    EXPECT_EQ(arena_heap::diagnostics(heap).free_blocks, 1u);
}

// Random allocations and frees: every block is aligned, inside the arena, keeps its contents (so no two overlap),
// and once everything is freed the arena is one free block again.
TEST(ArenaHeap, RandomStressKeepsBlocksDisjointAndCoalescesFully) {
    Arena arena(1 << 20);
    void* heap = arena_heap::init(arena.base, arena.size);
    ASSERT_NE(heap, nullptr);
    const auto capacity = arena_heap::diagnostics(heap).capacity;

    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    struct Live {
        std::size_t size;
        std::uint8_t fill;
    };
    // Ordered by address, so a random pick depends on the layout within the arena and not on where
    // the arena lies.
    std::map<std::uint8_t*, Live> live;
    auto check_and_free = [&](std::map<std::uint8_t*, Live>::iterator it) {
        for (std::size_t i = 0; i < it->second.size; i++) {
            ASSERT_EQ(it->first[i], it->second.fill) << "block overwritten";
        }
        arena_heap::free(heap, it->first);
        live.erase(it);
    };

    int failures = 0;
    for (int step = 0; step < 20000; step++) {
        // An empty map forces an allocation, which also keeps the modulo by live.size() below from
        // dividing by zero.
        bool do_alloc = live.empty() || rng() % 100 < 55;
        if (do_alloc) {
            // About a quarter of the requests go up to 16384 bytes and the others up to 256, which
            // mixes size classes and splits.
            std::size_t size = rng() % 4 == 0 ? 1 + rng() % 16384 : 1 + rng() % 256;
            auto* block = static_cast<std::uint8_t*>(arena_heap::allocate(heap, size));
            if (block == nullptr) {
                // A full or fragmented arena may refuse a request, so this does not fail the test.
                failures++;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
            ASSERT_GE(block, arena.base);
            ASSERT_LE(block + size, arena.base + arena.size);
            auto fill = static_cast<std::uint8_t>(rng());
            std::memset(block, fill, size);
            live[block] = Live{size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            check_and_free(it);
        }
    }
    while (!live.empty()) {
        check_and_free(live.begin());
    }
    auto diag = arena_heap::diagnostics(heap);
    EXPECT_EQ(diag.allocated, 0u);
    EXPECT_EQ(diag.free_blocks, 1u);
    EXPECT_EQ(diag.largest_free, capacity);
    // With everything merged back the largest request fits again.
    void* big = arena_heap::allocate(heap, capacity - 16);
    // The request plus its 16-byte header equals the capacity exactly, so it needs the entire
    // merged block.
    EXPECT_NE(big, nullptr);
    (void)failures;
}

}  // namespace
