/*
 * Measures elapsed time in milliseconds and keeps recent results in a ring of fixed size. start
 * and end may bracket several stretches, whose sum gathers until it is stored as one sample;
 * logAndRestart instead closes a sample and opens the next in one call. A startTime of zero marks
 * a stopped timer.
 */
#include "renderer/host/profiling_timer.h"

#include <algorithm>
#include <numeric>

namespace PRISMO {

ProfilingTimer::ProfilingTimer(uint32_t count, platform::Clock* clock)
    : samples(count, 0.0), clock(clock != nullptr ? clock : &platform::Timer::steadyClock()) {}

void ProfilingTimer::setCount(uint32_t count) {
    samples.assign(count, 0.0);
    // Shrinking could leave the index past the end of the ring.
    if (writeIndex >= count) {
        writeIndex = 0;
    }
}

void ProfilingTimer::clear() {
    std::fill(samples.begin(), samples.end(), 0.0);
    writeIndex = 0;
    accumulated = 0.0;
}

void ProfilingTimer::start() { startTime = clock->now(); }

void ProfilingTimer::end() {
    accumulated += millisecondsSinceStart();
    startTime = 0;
}

double ProfilingTimer::millisecondsSinceStart() const {
    return double(platform::Timer::deltaMicroseconds(startTime, clock->now())) / 1000.0;
}

void ProfilingTimer::store(double milliseconds) {
    if (samples.empty()) {
        return;
    }
    samples[writeIndex] = milliseconds;
    writeIndex = (writeIndex + 1) % uint32_t(samples.size());
}

void ProfilingTimer::log() { store(accumulated); }

void ProfilingTimer::logAndRestart() {
    if (startTime == 0) {
        accumulated = 0.0;
        start();
    }
    store(accumulated + millisecondsSinceStart());
    accumulated = 0.0;
    start();
}

double ProfilingTimer::average() const {
    if (samples.empty()) {
        return 0.0;
    }
    // Slots not yet written count as zero: one 16 ms sample in a ring of four averages 4 ms.
    return std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
}

}  // namespace PRISMO
