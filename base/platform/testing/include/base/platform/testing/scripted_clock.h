#pragma once
// A clock for tests: each sleep advances the time by the next listed cost (the last one repeats); reading the clock
// costs `readCost` nanoseconds (1 us unless set).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/platform/timer.h"

namespace platform::testing {

class ScriptedClock : public Clock {
public:
    int64_t now() override { return time += readCost; }
    void sleepNanoseconds(int64_t) override {
        time += sleeps[std::min(sleepCount, sleeps.size() - 1)];
        sleepCount++;
    }
    int64_t time = 1'000'000;
    int64_t readCost = 1000;
    std::vector<int64_t> sleeps = {100'000};
    size_t sleepCount = 0;
};

}  // namespace platform::testing
