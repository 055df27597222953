// The heap-arena cap, judged by the C library's own report of its arenas, in a child process of its own: arenas
// are process-wide and made once, so each case starts from a process with only the main arena.
#include "base/platform/allocator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// Arenas made in a child where kThreads threads allocate at once (each holds its block until all have one), after
// the cap when `cap` is above 0.
int arenas_with_busy_threads(int cap) {
    const pid_t child = fork();
    if (child == 0) {
        if (cap > 0) platform::limit_heap_arenas(cap);
        std::barrier all_hold(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&all_hold] {
                auto block = std::make_unique<char[]>(4096);
                block[0] = 1;
                all_hold.arrive_and_wait();
            });
        }
        for (std::thread& thread : threads) thread.join();
        _exit(platform::heap_arena_count());
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

TEST(HeapArenas, CapHoldsForManyThreadsThatAllocateAtOnce) {
    const int uncapped = arenas_with_busy_threads(0);
    if (uncapped <= 2) GTEST_SKIP() << "the allocator here gives threads no arenas of their own (" << uncapped << ")";
    EXPECT_GT(uncapped, 2);
    for (int cap : {1, 2}) {
        const int arenas = arenas_with_busy_threads(cap);
        EXPECT_GE(arenas, 1) << "cap " << cap;
        EXPECT_LE(arenas, cap) << "cap " << cap;
    }
}

}  // namespace
