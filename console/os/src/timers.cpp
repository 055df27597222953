/*
 * Keeps guest time and fires guest timers. Time is counted in ticks from process start, 46875 to a
 * millisecond, read from the steady clock or a substitute. Game threads do not touch the active
 * timers: osSetTimer and osStopTimer post actions to a queue, and one timer thread applies them to
 * its own TimerSet, sleeps until the earliest deadline or the next action, and sends due messages
 * through the external message queue. After join_timer_thread has ended that thread, init_timers
 * can start it again.
 */
#include "console/os/timers.h"

#include <blockingconcurrentqueue.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>

#include "console/os/message_queue.h"
#include "console/os/os_types.h"
#include "console/os/threads.h"
#include "timer_set.h"

namespace palimon {
namespace {

const std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
std::atomic<const ClockSource*> clock_source{nullptr};
// Subtracted from the count by osGetTime. Setting the time to 5000 at count 1000 stores -4000, so
// count 1200 reads as 5200.
std::atomic<std::int64_t> ostime_offset{0};

// The action carries everything the timer thread needs, so it never reads the record a game thread may be
// rewriting.
struct AddTimerAction {
    std::uint32_t timer;
    TimerEntry entry;
};
struct RemoveTimerAction {
    std::uint32_t timer;
};
// Ends the timer thread at shut-down; active timers are dropped.
struct StopTimerThreadAction {};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction, StopTimerThreadAction>;

struct TimerContext {
    moodycamel::BlockingConcurrentQueue<TimerAction> actions{192};
    std::mutex thread_mutex;
    std::thread thread;
};
// Never destroyed: game threads may still arm timers while the process exits.
TimerContext& timer_context = *new TimerContext();

std::chrono::steady_clock::time_point clock_now() {
    const ClockSource* source = clock_source.load();
    return source ? source->now() : std::chrono::steady_clock::now();
}

// False when the thread must stop.
bool apply_action(TimerSet& set, const TimerAction& action) {
    if (const auto* add = std::get_if<AddTimerAction>(&action)) {
        set.add(add->timer, add->entry);
    } else if (const auto* remove = std::get_if<RemoveTimerAction>(&action)) {
        set.remove(remove->timer);
    } else {
        return false;
    }
    return true;
}

void timer_thread() {
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(ThreadPriority::High);
    TimerSet active;
    TimerAction action;
    while (true) {
        // Pending actions come before any deadline, so a stop already queued beats a timer that is
        // due.
        while (timer_context.actions.try_dequeue(action)) {
            if (!apply_action(active, action)) {
                return;
            }
        }
        // With no timer there is no deadline, so this wait has no time limit.
        while (active.empty()) {
            timer_context.actions.wait_dequeue(action);
            if (!apply_action(active, action)) {
                return;
            }
        }
        auto [address, entry] = active.take_earliest();
        auto remaining =
            std::chrono::duration_cast<std::chrono::microseconds>(ticks_to_timepoint(entry.value) - clock_now());
        // A deadline already past skips the wait and fires at once; a wait that times out falls
        // through to fire as well.
        if (remaining.count() > 0 && timer_context.actions.wait_dequeue_timed(action, remaining.count())) {
            // Put the timer back first so that a remove of this very timer takes effect.
            active.add(address, entry);
            if (!apply_action(active, action)) {
                return;
            }
            continue;
        }
        enqueue_external_message_src(entry.mq, entry.msg, false, EventMessageSource::Timer);
        // An interval of 0 marks a one-shot timer, which is not put back.
        if (entry.interval != 0) {
            // The next deadline counts from the moment of firing, not from the old deadline.
            entry.value = time_now() + entry.interval;
            active.add(address, entry);
        }
    }
}

void store_u64(std::uint8_t* rdram, std::int32_t address, std::uint64_t value) {
    std::memcpy(guest_ptr(rdram, address), &value, sizeof(value));
}

}  // namespace

// The source stays with the caller and must outlive its use here, as only the pointer is kept.
void set_clock_source(const ClockSource* source) { clock_source.store(source); }

void init_timers(std::uint8_t*) {
    std::lock_guard lock(timer_context.thread_mutex);
    // A joinable thread is one already started, so a repeated call changes nothing.
    if (!timer_context.thread.joinable()) {
        timer_context.thread = std::thread(timer_thread);
    }
}

void join_timer_thread() {
    std::lock_guard lock(timer_context.thread_mutex);
    if (!timer_context.thread.joinable()) {
        return;
    }
    timer_context.actions.enqueue(StopTimerThreadAction{});
    timer_context.thread.join();
    // Actions posted after the stop belong to no running thread; a later start begins with none.
    TimerAction stale;
    while (timer_context.actions.try_dequeue(stale)) {
    }
}

int get_speed_multiplier() { return 1; }

std::chrono::steady_clock::time_point get_start() { return start_time; }

std::chrono::nanoseconds time_since_start() { return clock_now() - start_time; }

void sleep_milliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void sleep_until(std::chrono::steady_clock::time_point time) {
    auto now = std::chrono::steady_clock::now();
    if (time > now) {
        // Rounded up, so that the sleep does not end early: 2.3 ms left sleeps for 3 ms.
        std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(time - now));
    }
}

// Counts whole microseconds and multiplies before dividing to keep precision: 1 s gives 46875000
// ticks, while 1999 ns counts as 1 microsecond and gives 46.
std::uint64_t duration_to_ticks(std::chrono::nanoseconds duration) {
    std::int64_t microseconds = duration.count() / 1000;
    return static_cast<std::uint64_t>(microseconds) * 46875 / 1000;
}

// Rounds down like its inverse, so a round trip can lose a microsecond: 1 microsecond is 46 ticks,
// and 46 ticks are 0 microseconds.
std::chrono::microseconds ticks_to_duration(std::uint64_t ticks) {
    return std::chrono::microseconds(static_cast<std::int64_t>(ticks * 1000 / 46875));
}

std::chrono::steady_clock::time_point ticks_to_timepoint(std::uint64_t ticks) {
    return start_time + std::chrono::duration_cast<std::chrono::steady_clock::duration>(ticks_to_duration(ticks));
}

std::uint64_t time_now() { return duration_to_ticks(time_since_start()); }

}  // namespace palimon

using namespace palimon;

extern "C" std::uint64_t osGetCount() { return time_now(); }

extern "C" void osSetCount(std::uint32_t) {}

extern "C" std::uint64_t osGetTime() { return time_now() - static_cast<std::uint64_t>(ostime_offset.load()); }

extern "C" void osSetTime(std::uint64_t time) { ostime_offset.store(static_cast<std::int64_t>(time_now() - time)); }

extern "C" std::int32_t osSetTimer(std::uint8_t* rdram, std::int32_t timer, std::uint64_t countdown,
                                   std::uint64_t interval, std::int32_t mq, std::uint32_t msg) {
    // A countdown of 0 makes the first firing wait one interval: with interval 46875 it comes
    // after 1 ms and then repeats.
    TimerEntry entry{time_now() + (countdown != 0 ? countdown : interval), interval, mq, msg};
    store_u64(rdram, timer + 0x08, entry.interval);
    store_u64(rdram, timer + 0x10, entry.value);
    guest_word(rdram, timer + 0x18) = mq;
    guest_word(rdram, timer + 0x1C) = static_cast<std::int32_t>(msg);
    timer_context.actions.enqueue(AddTimerAction{static_cast<std::uint32_t>(timer), entry});
    return 0;
}

extern "C" std::int32_t osStopTimer(std::uint8_t* rdram, std::int32_t timer) {
    // Only posts the request, so a timer firing at this moment may still send its message.
    // Stopping an inactive timer does nothing and also returns 0.
    timer_context.actions.enqueue(RemoveTimerAction{static_cast<std::uint32_t>(timer)});
    return 0;
}
