/*
 * Waits for a deadline more exactly than a plain sleep can. It sleeps in short steps while enough
 * time remains, then spins on the clock. The estimator learns from measured steps how long one may
 * take, which decides where the spin begins.
 */
#include "base/platform/timer.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace platform {
namespace {

class SteadyClock final : public Clock {
public:
    int64_t now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepNanoseconds(int64_t nanoseconds) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
    }
};

constexpr int64_t SleepStepNanoseconds = 100000;

}  // namespace

void SleepEstimator::observe(double seconds) {
    // One long stall would raise the estimate and lengthen later spins.
    if (seconds >= 0.002) {
        return;
    }
    fixedSleepTotalCount += 1;
    const double d = seconds - mean;
    mean += d / double(fixedSleepTotalCount);
    // One factor uses the old mean and one the new, which keeps a running variance without storing
    // samples. A mean of 150 µs with a deviation of 10 µs gives an estimate of 170 µs.
    m2 += d * (seconds - mean);
    const double deviation = std::sqrt(m2 / double(fixedSleepTotalCount - 1));
    fixedSleepEstimate = mean + 2.0 * deviation;
}

Clock& Timer::steadyClock() {
    static SteadyClock clock;
    return clock;
}

void Timer::preciseSleepUntil(int64_t deadline) {
    thread_local SleepEstimator estimator;
    preciseSleepUntil(deadline, steadyClock(), estimator);
}

void Timer::preciseSleepUntil(int64_t deadline, Clock& clock, SleepEstimator& estimator) {
    int64_t stepStart = clock.now();
    if (deadline <= stepStart) {
        return;
    }
    double remaining = double(deadline - stepStart) / 1e9;
    while (remaining > estimator.fixedSleepEstimate) {
        clock.sleepNanoseconds(SleepStepNanoseconds);
        // Sleeps overrun, so the measured time is subtracted, not the requested step.
        const int64_t now = clock.now();
        const double observed = double(now - stepStart) / 1e9;
        stepStart = now;
        remaining -= observed;
        estimator.observe(observed);
    }
    while (clock.now() < deadline) {
    }
}

}  // namespace platform
