#include "console/os/timers.h"

#include <gtest/gtest.h>

#include <atomic>

#include "guest_harness.h"
#include "timer_set.h"

namespace {

using namespace std::chrono;
using test::GuestHarness;

// A clock that stands still unless the test moves it. One instance lives for the whole process because the
// timer thread may still be reading it when a test ends.
class FakeClock : public palimon::ClockSource {
public:
    steady_clock::time_point now() const override { return palimon::get_start() + nanoseconds(offset_.load()); }
    void set(nanoseconds since_start) { offset_.store(since_start.count()); }

private:
    std::atomic<std::int64_t> offset_{0};
};

FakeClock& fake_clock() {
    static FakeClock* clock = new FakeClock();
    return *clock;
}

struct ClockScope {
    explicit ClockScope(nanoseconds since_start) : clock(fake_clock()) {
        clock.set(since_start);
        palimon::set_clock_source(&clock);
    }
    ~ClockScope() { palimon::set_clock_source(nullptr); }
    FakeClock& clock;
};

TEST(Count, ConvertsAtTheConsoleRate) {
    struct Case {
        nanoseconds elapsed;
        std::uint64_t counts;
    };
    const Case cases[] = {{seconds(1), 46'875'000},
                          {microseconds(1), 46},
                          {nanoseconds(999), 0},
                          {seconds(100), 4'687'500'000},
                          {milliseconds(3), 140'625}};
    for (const Case& c : cases) {
        EXPECT_EQ(palimon::duration_to_ticks(c.elapsed), c.counts) << c.elapsed.count();
        ClockScope scope(c.elapsed);
        EXPECT_EQ(osGetCount(), c.counts);
    }
    EXPECT_EQ(palimon::ticks_to_duration(46'875'000), seconds(1));
    EXPECT_EQ(palimon::ticks_to_timepoint(46'875), palimon::get_start() + milliseconds(1));
}

TEST(Count, SetTimeRestartsOsTimeOnly) {
    ClockScope scope(seconds(5));
    FakeClock& clock = scope.clock;
    osSetTime(0);
    EXPECT_EQ(osGetTime(), 0u);
    clock.set(seconds(5) + microseconds(1));
    EXPECT_EQ(osGetTime(), 46u);
    EXPECT_EQ(osGetCount(), palimon::duration_to_ticks(seconds(5) + microseconds(1)));
    osSetTime(osGetCount());
}

TEST(TimerSet, OrdersByDeadlineThenAddressAndReplacesOnRearm) {
    palimon::TimerSet set;
    set.add(0x80000300, {100, 0, 1, 1});
    set.add(0x80000200, {100, 0, 2, 2});
    set.add(0x80000100, {50, 0, 3, 3});
    // Arming an active timer again moves it instead of leaving a stale key behind.
    set.add(0x80000400, {10, 0, 4, 4});
    set.add(0x80000400, {200, 0, 5, 5});
    set.remove(0x80000999);
    const std::uint32_t expected[] = {0x80000100, 0x80000200, 0x80000300, 0x80000400};
    for (std::uint32_t address : expected) {
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.take_earliest().first, address);
    }
    EXPECT_TRUE(set.empty());
}

// The timer thread with a clock that does not move: deadlines are reached by the real waits the thread computes
// from it, so only the order and number of messages are checked.
class TimerThread : public ::testing::Test {
protected:
    TimerThread() : scope_(seconds(10)) {
        palimon::set_message_queue_control({true, true, true, false, false, false, true});
        palimon::init_timers(h_.rdram());
        for (int i = 0; i < 3; i++) {
            osCreateMesgQueue(h_.rdram(), GuestHarness::queue_address(i), GuestHarness::ring_address(i), 16);
        }
    }

    std::int32_t timer(int index) const { return static_cast<std::int32_t>(0x80170000 + index * 0x20); }
    OSMesgQueue* queue(int index) { return palimon::queue_ptr(h_.rdram(), GuestHarness::queue_address(index)); }

    // Arms a one-shot sentinel on queue 2 and delivers host events until it arrives: every action posted before
    // it has been applied by then, and every message posted before it delivered.
    void sync() {
        osSetTimer(h_.rdram(), timer(7), 0, 0, GuestHarness::queue_address(2), 0x5E);
        while (MQ_IS_EMPTY(queue(2))) {
            palimon::wait_for_external_message(h_.rdram());
        }
        palimon::dequeue_external_messages(h_.rdram());
        osRecvMesg(h_.rdram(), GuestHarness::queue_address(2), 0, OS_MESG_NOBLOCK);
    }

    GuestHarness h_;
    ClockScope scope_;
};

TEST_F(TimerThread, ArmingWritesTheRecordInHostOrder) {
    const std::uint64_t now = osGetCount();
    osSetTimer(h_.rdram(), timer(0), 0, 0x100000002ull, GuestHarness::queue_address(0), 0xAB);
    std::uint8_t* rdram = h_.rdram();
    const std::int32_t t = timer(0);
    EXPECT_EQ(palimon::guest_word(rdram, t + 0x08), 2);  // interval, low half first
    EXPECT_EQ(palimon::guest_word(rdram, t + 0x0C), 1);
    std::uint64_t value = static_cast<std::uint32_t>(palimon::guest_word(rdram, t + 0x10)) |
                          static_cast<std::uint64_t>(static_cast<std::uint32_t>(palimon::guest_word(rdram, t + 0x14)))
                              << 32;
    EXPECT_EQ(value, now + 0x100000002ull);
    EXPECT_EQ(palimon::guest_word(rdram, t + 0x18), GuestHarness::queue_address(0));
    EXPECT_EQ(palimon::guest_word(rdram, t + 0x1C), 0xAB);
    osStopTimer(rdram, t);
    sync();
}

TEST_F(TimerThread, OneShotWithNoCountdownFiresOnce) {
    osSetTimer(h_.rdram(), timer(0), 0, 0, GuestHarness::queue_address(0), 0x11);
    sync();
    sync();
    EXPECT_EQ(MQ_GET_COUNT(queue(0)), 1);
}

TEST_F(TimerThread, PeriodicTimerRearmsUntilStopped) {
    osSetTimer(h_.rdram(), timer(0), 0, 470, GuestHarness::queue_address(0), 0x22);  // about 10 us
    while (MQ_GET_COUNT(queue(0)) < 3) {
        palimon::wait_for_external_message(h_.rdram());
    }
    osStopTimer(h_.rdram(), timer(0));
    sync();
    const std::int32_t fired = MQ_GET_COUNT(queue(0));
    sync();
    EXPECT_EQ(MQ_GET_COUNT(queue(0)), fired);
}

TEST_F(TimerThread, StopDuringWaitPostsNothing) {
    osSetTimer(h_.rdram(), timer(0), palimon::counts_per_second * 3600, 0, GuestHarness::queue_address(0), 0x33);
    sync();  // the thread now waits on the hour-long deadline
    osStopTimer(h_.rdram(), timer(0));
    sync();
    EXPECT_EQ(MQ_GET_COUNT(queue(0)), 0);
}

// Arming an active timer again replaces its deadline: the hour-long one is gone and the new one fires once.
TEST_F(TimerThread, RearmingAnActiveTimerReplacesIt) {
    osSetTimer(h_.rdram(), timer(0), palimon::counts_per_second * 3600, 0, GuestHarness::queue_address(0), 0x44);
    osSetTimer(h_.rdram(), timer(0), 0, 0, GuestHarness::queue_address(1), 0x55);
    sync();
    sync();
    EXPECT_EQ(MQ_GET_COUNT(queue(0)), 0);
    EXPECT_EQ(MQ_GET_COUNT(queue(1)), 1);
}

}  // namespace
