// The steady clock's precise sleep over a scripted clock: it sleeps in steps while the remaining time exceeds what
// a step is learned to cost, then spins; the estimator learns that cost.
#include "base/platform/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/platform/testing/scripted_clock.h"

using namespace platform;

namespace {

using platform::testing::ScriptedClock;

TEST(PreciseSleep, PastDeadlineNeitherSleepsNorSpins) {
    ScriptedClock clock;
    SleepEstimator estimator;
    Timer::preciseSleepUntil(clock.time - 10, clock, estimator);
    EXPECT_EQ(clock.sleepCount, 0u);
    EXPECT_EQ(clock.time, 1'001'000);
}

TEST(PreciseSleep, ReachesTheDeadlineAndLearnsTheSleepCost) {
    ScriptedClock clock;
    clock.readCost = 1;
    SleepEstimator estimator;
    const int64_t deadline = clock.time + 5'000'000;
    Timer::preciseSleepUntil(deadline, clock, estimator);
    EXPECT_GE(clock.time, deadline);
    EXPECT_NEAR(estimator.fixedSleepEstimate, 0.0001, 1e-8);
    EXPECT_GT(clock.sleepCount, 40u);
    // A 15 ms sleep says nothing about granularity; a slower 0.3 ms sleep raises the estimate.
    clock.sleeps = {15'000'000};
    clock.sleepCount = 0;
    Timer::preciseSleepUntil(clock.time + 1'000'000, clock, estimator);
    EXPECT_NEAR(estimator.fixedSleepEstimate, 0.0001, 1e-8);
    clock.sleeps = {300'000};
    clock.sleepCount = 0;
    Timer::preciseSleepUntil(clock.time + 1'000'000, clock, estimator);
    EXPECT_GT(estimator.fixedSleepEstimate, 0.0001);
}

TEST(SleepEstimator, WelfordAgainstDirectMeanAndDeviation) {
    SleepEstimator estimator;
    const double samples[] = {0.0001, 0.00012, 0.00009, 0.0005};
    for (double s : samples) {
        estimator.observe(s);
    }
    const double all[] = {0.0001, 0.0001, 0.00012, 0.00009, 0.0005};
    double mean = 0.0;
    for (double s : all) {
        mean += s / 5.0;
    }
    double sq = 0.0;
    for (double s : all) {
        sq += (s - mean) * (s - mean);
    }
    EXPECT_NEAR(estimator.fixedSleepEstimate, mean + 2.0 * std::sqrt(sq / 4.0), 1e-12);
}

}  // namespace
