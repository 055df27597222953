#pragma once
// The program's one steady clock (the frame pipeline, the workload queue and the UI read it) and a sleep that
// meets frame deadlines: it sleeps in short steps while the remaining time exceeds what a short sleep is learned to
// cost, then spins.
#include <cstdint>

namespace platform {

// Time points are steady-clock nanoseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now() = 0;
    virtual void sleepNanoseconds(int64_t nanoseconds) = 0;
};

// What one thread has learned about the cost of a 0.1 ms sleep (running mean and variance).
struct SleepEstimator {
    double fixedSleepEstimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    uint64_t fixedSleepTotalCount = 1;

    // Sleeps of 0.002 s or more say nothing about the granularity and are ignored.
    void observe(double seconds);
};

struct Timer {
    static void initialize() {}
    static Clock& steadyClock();
    static int64_t current() { return steadyClock().now(); }
    static int64_t currentMicroseconds() { return current() / 1000; }
    // (end - start) in microseconds, truncated toward zero.
    static int64_t deltaMicroseconds(int64_t start, int64_t end) { return (end - start) / 1000; }
    // Uses this thread's own estimator and the steady clock.
    static void preciseSleepUntil(int64_t deadline);
    static void preciseSleepUntil(int64_t deadline, Clock& clock, SleepEstimator& estimator);
};

}  // namespace platform
