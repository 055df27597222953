#pragma once
// A ring of frame-time samples in milliseconds, for the developer overlay's plots.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/platform/timer.h"

namespace PRISMO {

class ProfilingTimer {
public:
    ProfilingTimer() = default;
    explicit ProfilingTimer(uint32_t count, platform::Clock* clock = nullptr);
    // A write index that no longer fits the ring starts again at the first sample.
    void setCount(uint32_t count);
    void clear();
    void reset() { accumulated = 0.0; }
    void start();
    void end();
    void log();
    void logAndRestart();
    uint32_t index() const { return writeIndex; }
    size_t size() const { return samples.size(); }
    const double* data() const { return samples.data(); }
    double average() const;

private:
    double millisecondsSinceStart() const;
    void store(double milliseconds);

    std::vector<double> samples;
    uint32_t writeIndex = 0;
    double accumulated = 0.0;
    int64_t startTime = 0;
    platform::Clock* clock = &platform::Timer::steadyClock();
};

}  // namespace PRISMO
