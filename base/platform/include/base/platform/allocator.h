#pragma once
// The C library's heap allocator.

namespace platform {

// Caps the number of heap arenas the allocator keeps for the process's threads. By default each thread that
// allocates may get an arena of its own, whose freed memory stays resident and cannot serve the other threads.
// Call before the process starts its threads; does nothing where the allocator has no such setting.
void limit_heap_arenas(int count);

// Hands the free memory of every arena back to the system, for after a burst of allocations on many threads whose
// memory would otherwise stay resident; does nothing where the allocator cannot.
void release_free_heap();

// The number of heap arenas the allocator has made so far (the main one included); 0 where it cannot tell.
int heap_arena_count();

}  // namespace platform
