#pragma once
// The count register, OS time and software timers, at the console's 46.875 MHz count rate.
#include <chrono>
#include <cstdint>

namespace palimon {

inline constexpr std::uint64_t counts_per_second = 46875000;

// Where the OS layer reads "now"; tests substitute their own.
struct ClockSource {
    virtual ~ClockSource() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};
// nullptr restores the steady clock.
void set_clock_source(const ClockSource* source);

// Starts the "Timer Thread" unless it runs already.
void init_timers(std::uint8_t* rdram);
// Stops and joins it at shut-down, so no expiry is posted once game threads are gone; active timers are dropped.
void join_timer_thread();
int get_speed_multiplier();
std::chrono::steady_clock::time_point get_start();
std::chrono::nanoseconds time_since_start();
void sleep_milliseconds(std::uint32_t milliseconds);
void sleep_until(std::chrono::steady_clock::time_point time);

std::uint64_t duration_to_ticks(std::chrono::nanoseconds duration);
std::chrono::microseconds ticks_to_duration(std::uint64_t ticks);
std::chrono::steady_clock::time_point ticks_to_timepoint(std::uint64_t ticks);
std::uint64_t time_now();

}  // namespace palimon

extern "C" {
std::uint64_t osGetCount();
void osSetCount(std::uint32_t count);
std::uint64_t osGetTime();
void osSetTime(std::uint64_t time);
std::int32_t osSetTimer(std::uint8_t* rdram, std::int32_t timer, std::uint64_t countdown, std::uint64_t interval,
                        std::int32_t mq, std::uint32_t msg);
std::int32_t osStopTimer(std::uint8_t* rdram, std::int32_t timer);
}
