// After quit, game threads park at their next call into the OS layer instead of running game code or delivering
// host events, so the runtime can tell when RDRAM is no longer reached. One scenario per process: parked threads
// stay parked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/os/lifecycle.h"
#include "console/os/message_queue.h"
#include "console/os/threads.h"
#include "guest_harness.h"

namespace {

using test::GuestHarness;

TEST(Shutdown, GameThreadsParkAfterQuitAndTheEntryPointUnwinds) {
    palimon::reset_lifecycle();
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    const std::int32_t events = GuestHarness::queue_address(0);
    const std::int32_t silent = GuestHarness::queue_address(1);
    osCreateMesgQueue(rdram, events, GuestHarness::ring_address(0), 8);
    osCreateMesgQueue(rdram, silent, GuestHarness::ring_address(1), 1);
    std::atomic<int> receiver_wakes{0};
    std::atomic<bool> late_ran{false};

    // The receiver waits for host events; the idle thread delivers them from pause_self.
    h.create(2, 10, [&](std::uint8_t* r, std::int32_t) {
        while (true) {
            osRecvMesg(r, events, 0, OS_MESG_BLOCK);
            h.record("event");
            receiver_wakes++;
        }
    });
    h.create(3, 5, [&](std::uint8_t* r, std::int32_t) {
        osRecvMesg(r, silent, 0, OS_MESG_BLOCK);
        ADD_FAILURE() << "nothing is sent to this queue";
    });
    h.create(1, 1, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, GuestHarness::thread_address(3));
        osStartThread(r, GuestHarness::thread_address(2));
        pause_self(r);
    });
    osStartThread(rdram, GuestHarness::thread_address(1));

    palimon::enqueue_external_message(events, 1, false, false);
    while (receiver_wakes.load() == 0) {
        std::this_thread::yield();
    }

    palimon::quit();
    // The idle thread is woken and parks; nothing else runs, so no thread is left that could touch RDRAM.
    ASSERT_TRUE(palimon::wait_for_game_threads_parked(std::chrono::minutes(1)));
    for (int i = 0; i < 4; i++) {
        palimon::enqueue_external_message(events, 2, false, false);
    }
    // What is read below was written before the threads parked; the wait above orders it.
    EXPECT_EQ(h.trace(), std::vector<std::string>{"event"});
    EXPECT_EQ(palimon::queue_ptr(rdram, events)->valid_count, 0);

    // A game being booted when the program quits: the entry-point thread unwinds instead of starting it.
    h.create(4, 20, [&](std::uint8_t*, std::int32_t) { late_ran = true; });
    EXPECT_THROW(osStartThread(rdram, GuestHarness::thread_address(4)), palimon::thread_terminated);
    EXPECT_TRUE(palimon::wait_for_game_threads_parked(std::chrono::minutes(1)));
    EXPECT_FALSE(late_ran.load());
}

}  // namespace
