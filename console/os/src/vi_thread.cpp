/*
 * Paces the display: one thread waits for each retrace, counts it, queues the screen update,
 * applies the pending VI state and runs the VI callback. Until the game starts it feeds in
 * placeholder frames, and afterwards it posts the retrace messages. The wait goes through a
 * replaceable clock, by default a steady one at 60 retraces a second. wait_one_frame watches the
 * same count.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "console/os/events.h"
#include "console/os/lifecycle.h"
#include "console/os/threads.h"
#include "console/os/timers.h"
#include "event_threads.h"
#include "game_activity.h"

namespace palimon {
namespace {

std::atomic<std::uint64_t> total_vis{0};
std::atomic<RetraceClock*> retrace_clock{nullptr};

class SteadyRetraceClock final : public RetraceClock {
public:
    std::uint64_t wait_for_next_retrace(std::uint64_t vis) override { return wait_for_steady_retrace(vis); }
};

}  // namespace

// Read once when the VI thread starts, so the clock must be set before that and outlive the
// thread.
void set_retrace_clock(RetraceClock* clock) { retrace_clock.store(clock); }

std::uint64_t wait_for_steady_retrace(std::uint64_t vis) {
    using namespace std::chrono;
    const std::uint64_t rate = 60u * static_cast<std::uint64_t>(get_speed_multiplier());
    // Retrace 60 is due 1000000 microseconds after the start.
    const auto next = microseconds(vis * 1000000u / rate);
    const auto now = duration_cast<microseconds>(time_since_start());
    // A deadline already past, or implausibly far ahead, is not waited for.
    if (next > now && next < now + seconds(2)) {
        sleep_until(get_start() + next);
    }
    const auto elapsed = static_cast<std::uint64_t>(duration_cast<nanoseconds>(time_since_start()).count());
    // Gives the number of the next retrace from the time now, so missed ones are skipped: at 1.5 s
    // the result is 91.
    return elapsed * rate / 1000000000u + 1;
}

std::uint64_t get_total_vis() { return total_vis.load(); }

namespace detail {

void vi_thread_func() {
    set_native_thread_name("VI Thread");
    set_native_thread_priority(ThreadPriority::Highest);
    SteadyRetraceClock steady;
    RetraceClock* clock = retrace_clock.load();
    if (clock == nullptr) {
        clock = &steady;
    }
    bool odd = false;
    while (!is_exited()) {
        total_vis.store(clock->wait_for_next_retrace(total_vis.load()));
        if (!is_game_started()) {
            set_dummy_vi(odd);
            queue_dummy_workload(odd ? kPlaceholderFramebufferOdd : kPlaceholderFramebufferEven);
            odd = !odd;
        }
        // The screen update carries the registers of the previous retrace.
        queue_screen_update(working_vi_regs());
        apply_pending_vi_state();
        if (is_game_started()) {
            // Comes after the state is applied, so that a queue set since the last retrace is
            // already in use.
            post_retrace_messages();
        }
        run_vi_callback();
    }
}

}  // namespace detail
}  // namespace palimon

extern "C" void wait_one_frame() {
    const std::uint64_t start = palimon::get_total_vis();
    while (palimon::get_total_vis() == start) {
        // The VI thread stops at quit; the frame would never come.
        palimon::detail::stop_if_exited();
        std::this_thread::yield();
    }
}
