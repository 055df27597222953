#include "console/os/threads.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/platform/thread.h"
#include "console/os/palimon.h"
#include "guest_harness.h"

namespace {

using palimon::running_queue;
using test::GuestHarness;
using Trace = std::vector<std::string>;

// Insertion into a list whose head word lies in RDRAM: by priority, a newcomer ahead of its equals.
TEST(ThreadQueue, InsertsByPriorityAheadOfEquals) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    const std::int32_t head = GuestHarness::queue_address(0);
    struct Case {
        int index;
        std::int32_t priority;
    };
    const Case inserts[] = {{1, 5}, {2, 10}, {3, 5}, {4, 7}, {5, 10}, {6, 1}};
    for (const Case& c : inserts) {
        palimon::thread_ptr(rdram, GuestHarness::thread_address(c.index))->priority = c.priority;
        palimon::thread_queue_insert(rdram, head, GuestHarness::thread_address(c.index));
        EXPECT_EQ(palimon::thread_ptr(rdram, GuestHarness::thread_address(c.index))->queue, head);
    }
    const int expected[] = {5, 2, 4, 3, 1, 6};
    for (int index : expected) {
        ASSERT_FALSE(palimon::thread_queue_empty(rdram, head));
        std::int32_t popped = palimon::thread_queue_pop(rdram, head);
        EXPECT_EQ(popped, GuestHarness::thread_address(index));
        EXPECT_EQ(palimon::thread_ptr(rdram, popped)->queue, 0);
    }
    EXPECT_TRUE(palimon::thread_queue_empty(rdram, head));
    EXPECT_FALSE(palimon::thread_queue_remove(rdram, 0, GuestHarness::thread_address(1)));
}

TEST(Threads, DefaultNameCarriesTheId) {
    GuestHarness h;
    OSThread record{};
    record.id = 3;
    EXPECT_EQ(palimon::threads::get_game_thread_name(&record), "Game Thread 3");
    // The application's name callback arrives with the other callback sets.
    palimon::threads::callbacks_t named;
    named.get_game_thread_name = [](const OSThread* t) { return "Worker " + std::to_string(t->id * 2); };
    palimon::set_callbacks({}, {}, {}, {}, {}, {}, {}, named);
    EXPECT_EQ(palimon::threads::get_game_thread_name(&record), "Worker 6");
    palimon::threads::set_callbacks({});
    EXPECT_THROW(palimon::set_native_thread_priority(static_cast<palimon::ThreadPriority>(5)), std::runtime_error);
    int normal = 0, low = 0;
    std::thread([&] {
        normal = platform::current_thread_niceness();
        palimon::set_native_thread_priority(palimon::ThreadPriority::Low);
        low = platform::current_thread_niceness();
    }).join();
    if (normal < 19) {
        EXPECT_GT(low, normal);
    }
}

// The first thread runs as soon as the entry-point thread starts it, on a host thread named after it.
TEST(Threads, StartFromEntryPointRunsAtOnceUnderItsName) {
    GuestHarness h;
    auto main = h.create(
        3, 10,
        [&](std::uint8_t*, std::int32_t arg) {
            h.record(platform::current_thread_name() + " arg " + std::to_string(arg));
            h.finish_and_park();
        },
        42);
    osStartThread(h.rdram(), main);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(h.trace(), (Trace{"Game Thread 3 arg 42"}));
}

// Equal priority never preempts; of two equals the one queued last runs first. Higher priority runs before
// osStartThread returns.
TEST(Threads, PriorityHandOver) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    std::int32_t b = 0, c = 0, hi = 0;
    b = h.create(2, 10, [&](std::uint8_t*, std::int32_t) {
        h.record("B");
        h.finish_and_park();
    });
    c = h.create(3, 10, [&](std::uint8_t* r, std::int32_t) {
        h.record("C");
        osStopThread(r, 0);
    });
    hi = h.create(4, 20, [&](std::uint8_t* r, std::int32_t) {
        h.record("H");
        osStopThread(r, 0);
    });
    auto m = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, b);
        osStartThread(r, c);
        h.record("M after equals");
        osStartThread(r, hi);
        h.record("M after higher");
        osStopThread(r, 0);
    });
    osStartThread(rdram, m);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(h.trace(), (Trace{"M after equals", "H", "M after higher", "C", "B"}));
}

// Re-sorting a queued thread on a priority change, and the switch when a ready thread is raised above the caller.
TEST(Threads, SetPriorityResortsAndSwitches) {
    GuestHarness h;
    std::vector<std::int32_t> order_after_resort;
    std::int32_t a = 0, b = 0, c = 0;
    a = h.create(2, 5, [&](std::uint8_t*, std::int32_t) { h.finish_and_park(); });
    b = h.create(3, 4, [&](std::uint8_t* r, std::int32_t) {
        h.record("B at " + std::to_string(osGetThreadPri(r, 0)));
        osStopThread(r, 0);
    });
    c = h.create(4, 3, [&](std::uint8_t*, std::int32_t) { h.finish_and_park(); });
    auto m = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, a);
        osStartThread(r, b);
        osStartThread(r, c);
        osSetThreadPri(r, c, 6);
        order_after_resort = h.run_queue();
        h.record("M before raise");
        osSetThreadPri(r, b, 15);
        h.record("M after raise");
        osStopThread(r, 0);
    });
    osStartThread(h.rdram(), m);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(order_after_resort, (std::vector<std::int32_t>{c, a, b}));
    EXPECT_EQ(h.trace(), (Trace{"M before raise", "B at 15", "M after raise"}));
}

// Stopping another thread does nothing; stopping oneself waits for a restart; destroying a ready thread takes it
// out of the run queue; destroying oneself hands over to the run queue's head; a returning entry acts the same.
TEST(Threads, StopAndDestroy) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    std::int32_t m = 0, a = 0, b = 0, d = 0;
    std::vector<std::int32_t> queue_after_stop_other, queue_after_destroy;
    a = h.create(2, 5, [&](std::uint8_t* r, std::int32_t) {
        h.record("A");
        osStartThread(r, m);  // M stopped itself; this queues it behind nothing of higher priority
        h.record("A after restart");
        osDestroyThread(r, 0);
        h.record("A after self-destroy");
    });
    d = h.create(3, 5, [&](std::uint8_t*, std::int32_t) { h.record("D"); });
    b = h.create(4, 1, [&](std::uint8_t*, std::int32_t) {
        h.record("B");
        h.finish_and_park();
    });
    m = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, b);
        osStartThread(r, d);
        osStartThread(r, a);
        osStopThread(r, d);
        queue_after_stop_other = h.run_queue();
        osDestroyThread(r, d);
        queue_after_destroy = h.run_queue();
        h.record("M stops");
        osStopThread(r, 0);
        h.record("M restarted");
        // M returns: like destroying itself, the run queue's head (A, then B) takes over.
    });
    osStartThread(rdram, m);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(queue_after_stop_other, (std::vector<std::int32_t>{a, d, b}));
    EXPECT_EQ(queue_after_destroy, (std::vector<std::int32_t>{a, b}));
    EXPECT_EQ(h.trace(), (Trace{"M stops", "A", "M restarted", "A after restart", "B"}));
    EXPECT_EQ(palimon::thread_ptr(rdram, m)->context(), nullptr);
    EXPECT_EQ(palimon::thread_ptr(rdram, a)->context(), nullptr);
    EXPECT_EQ(palimon::thread_ptr(rdram, d)->context(), nullptr);
    EXPECT_TRUE(h.reap(3));
}

// Starting a thread that already waits in the run queue must not relink it onto itself.
TEST(Threads, StartingAQueuedThreadIsRefused) {
    GuestHarness h;
    std::vector<std::int32_t> queue;
    std::int32_t a = 0, b = 0;
    a = h.create(2, 5, [&](std::uint8_t*, std::int32_t) { h.finish_and_park(); });
    b = h.create(3, 5, [&](std::uint8_t*, std::int32_t) { h.finish_and_park(); });
    auto m = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, a);
        osStartThread(r, a);
        osStartThread(r, b);
        osStartThread(r, a);
        queue = h.run_queue();
        osStopThread(r, 0);
    });
    osStartThread(h.rdram(), m);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(queue, (std::vector<std::int32_t>{b, a}));
}

extern "C" void call_through_c(void (*function)(void*), void* argument);

// Destroying a thread blocked below a C frame unwinds through that frame (game modules carry unwind tables).
TEST(Threads, DestroyUnwindsThroughCFrames) {
    GuestHarness h;
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(h.rdram(), mq, GuestHarness::ring_address(0), 1);
    moodycamel::LightweightSemaphore unwound;
    struct Guard {
        moodycamel::LightweightSemaphore& done;
        ~Guard() { done.signal(); }
    };
    struct Call {
        std::uint8_t* rdram;
        std::int32_t mq;
    };
    auto blocked = h.create(2, 20, [&](std::uint8_t* r, std::int32_t) {
        Guard guard{unwound};
        Call call{r, mq};
        call_through_c(
            [](void* p) {
                auto* c = static_cast<Call*>(p);
                osRecvMesg(c->rdram, c->mq, 0, OS_MESG_BLOCK);
            },
            &call);
    });
    auto m = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, blocked);  // runs at once and blocks on the empty queue
        osDestroyThread(r, blocked);
        h.finish_and_park();
    });
    osStartThread(h.rdram(), m);
    ASSERT_TRUE(h.wait_finished());
    ASSERT_TRUE(unwound.wait(60'000'000));
    EXPECT_EQ(palimon::queue_ptr(h.rdram(), mq)->receivers, 0);
    EXPECT_TRUE(h.reap(1));
}

TEST(ThreadsDeathTest, EndingTheLastThreadReportsNoThreadsLeft) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GuestHarness h;
            auto only = h.create(1, 10, [](std::uint8_t*, std::int32_t) {});
            osStartThread(h.rdram(), only);
            h.wait_finished();
        },
        "No threads left to run!");
}

}  // namespace
