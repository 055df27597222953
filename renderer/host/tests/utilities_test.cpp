#include <gtest/gtest.h>

#include <cmath>

#include "renderer/host/application_window.h"
#include "renderer/host/profiling_timer.h"
#include "renderer/host/timer.h"
#include "renderer/host/user_paths.h"

using namespace PRISMO;

namespace {

// Each sleep advances the time by the next listed cost (the last one repeats); reading the clock costs 1 us.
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

TEST(ProfilingTimer, RingAverageAndRestart) {
    ScriptedClock clock;
    clock.readCost = 0;
    ProfilingTimer timer(120, &clock);
    EXPECT_EQ(timer.average(), 0.0);
    timer.logAndRestart();
    EXPECT_EQ(timer.data()[0], 0.0);
    clock.time += 10'000'000;
    timer.logAndRestart();
    EXPECT_EQ(timer.data()[1], 10.0);
    EXPECT_DOUBLE_EQ(timer.average(), 10.0 / 120.0);
    timer.clear();
    for (int i = 0; i < 119; i++) {
        timer.log();
    }
    EXPECT_EQ(timer.index(), 119u);
    timer.log();
    EXPECT_EQ(timer.index(), 0u);
    timer.start();
    clock.time += 2'500'000;
    timer.end();
    timer.log();
    EXPECT_EQ(timer.data()[0], 2.5);
}

TEST(ProfilingTimer, ShrinkingBelowTheWriteIndexKeepsWritesInside) {
    ProfilingTimer timer(120);
    for (int i = 0; i < 100; i++) {
        timer.log();
    }
    timer.setCount(10);
    EXPECT_EQ(timer.index(), 0u);
    timer.log();
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.size(), 10u);
    timer.setCount(0);
    timer.log();
    timer.logAndRestart();
    EXPECT_EQ(timer.size(), 0u);
}

TEST(UserPaths, LayoutAndEmptyFolder) {
    UserPaths paths;
    paths.setupPaths("/data/prismo");
    EXPECT_EQ(paths.configurationPath, "/data/prismo/prismo.json");
    EXPECT_EQ(paths.imguiPath, "/data/prismo/prismo-imgui.ini");
    EXPECT_EQ(paths.gamesPath, "/data/prismo/games");
    EXPECT_EQ(paths.logPath, "/data/prismo/prismo.log");
    paths.setupPaths("");
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.logPath, "/data/prismo/prismo.log");
    EXPECT_TRUE(DynamicLibraries::load());
}

}  // namespace

TEST(ApplicationWindow, RefreshRateFromTheDisplayMode) {
    struct Case {
        int reported;
        uint32_t rate;
    };
    // SDL reports 0 when the display gives no rate (a virtual X server); that paces as 60 Hz.
    for (const Case c : {Case{0, 60}, Case{59, 60}, Case{60, 60}, Case{75, 75}, Case{119, 120}, Case{143, 143},
                         Case{144, 144}, Case{239, 240}}) {
        EXPECT_EQ(PRISMO::refreshRateFromDisplayMode(c.reported), c.rate) << c.reported;
    }
}
