// The heap-arena cap, judged by the C library's own report of its arenas, in a child process of its own: arenas
// are process-wide and made once, so each case starts from a process with only the main arena.
#include "base/platform/allocator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// `measure` run in a child process of its own, and what it returned, read back through a pipe.
template <typename Result, typename Measure>
Result in_child(Measure measure) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        const Result result = measure();
        _exit(write(channel[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    close(channel[1]);
    Result result;
    EXPECT_EQ(read(channel[0], &result, sizeof result), static_cast<ssize_t>(sizeof result));
    close(channel[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return result;
}

struct Arenas {
    int before = 0;  // inherited from this process (earlier tests' threads)
    int after = 0;
};

// Arenas in a child before and after kThreads threads allocate at once (each holds its block until all have one),
// with the cap set first when `cap` is above 0.
Arenas arenas_with_busy_threads(int cap) {
    return in_child<Arenas>([cap] {
        Arenas counted;
        counted.before = platform::heap_arena_count();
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
        counted.after = platform::heap_arena_count();
        return counted;
    });
}

TEST(HeapArenas, CapHoldsForManyThreadsThatAllocateAtOnce) {
    const Arenas uncapped = arenas_with_busy_threads(0);
    if (uncapped.after <= std::max(uncapped.before, 2)) {
        GTEST_SKIP() << "the allocator here gave the threads no arenas of their own (" << uncapped.before << " -> "
                     << uncapped.after << ")";
    }
    for (int cap : {1, 2}) {
        const Arenas capped = arenas_with_busy_threads(cap);
        EXPECT_GE(capped.after, 1) << "cap " << cap;
        EXPECT_LE(capped.after, std::max(capped.before, cap)) << "cap " << cap;
    }
}

// Resident bytes of this process, from /proc.
long resident_bytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? resident * sysconf(_SC_PAGESIZE) : -1;
}

struct Resident {
    long freed = 0;     // after the threads freed their blocks
    long released = 0;  // after release_free_heap
};

// In a child: kThreads threads on arenas of their own each allocate about 16 MiB in 48 KiB blocks, each followed by
// a small block that stays, and free the large ones: holes between live blocks, which freeing cannot hand back.
Resident resident_after_a_burst(bool release) {
    return in_child<Resident>([release] {
        platform::limit_heap_arenas(kThreads);
        std::barrier all_hold(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&all_hold] {
                std::vector<char*> holes;
                for (int i = 0; i < 340; ++i) {
                    holes.push_back(static_cast<char*>(std::malloc(48 * 1024)));
                    std::memset(holes.back(), 1, 48 * 1024);
                    static_cast<char*>(std::malloc(32))[0] = 1;
                }
                all_hold.arrive_and_wait();
                for (char* hole : holes) std::free(hole);
            });
        }
        for (std::thread& thread : threads) thread.join();
        Resident measured;
        measured.freed = resident_bytes();
        if (release) platform::release_free_heap();
        measured.released = resident_bytes();
        return measured;
    });
}

// Of the 128 MiB the threads freed, most stays resident until the release hands it back.
TEST(HeapArenas, ReleaseHandsTheThreadsFreedMemoryBack) {
    const Arenas uncapped = arenas_with_busy_threads(0);
    if (uncapped.after <= std::max(uncapped.before, 2)) {
        GTEST_SKIP() << "the allocator here is not the C library's, with arenas per thread";
    }
    constexpr long kMiB = 1024 * 1024;
    const Resident kept = resident_after_a_burst(false);
    EXPECT_LT(kept.freed - kept.released, 8 * kMiB);
    const Resident released = resident_after_a_burst(true);
    EXPECT_GT(released.freed - released.released, 64 * kMiB)
        << "resident " << released.freed / kMiB << " -> " << released.released / kMiB << " MiB";
}

}  // namespace
