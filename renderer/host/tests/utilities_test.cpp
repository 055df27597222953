/*
 * Checks three small host helpers without opening a window: the ring of timings behind
 * ProfilingTimer, the file layout of UserPaths and the rounding of display refresh rates. The
 * first timer test runs on a scripted clock, so elapsed times are exact; the resizing test looks
 * only at index and size and can use the default clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/platform/testing/scripted_clock.h"
#include "base/platform/timer.h"
#include "renderer/host/application_window.h"
#include "renderer/host/profiling_timer.h"
#include "renderer/host/user_paths.h"

using namespace PRISMO;

namespace {

using platform::testing::ScriptedClock;

TEST(ProfilingTimer, RingAverageAndRestart) {
    ScriptedClock clock;
    // Reading the clock must cost no time here, or the exact comparisons below would not hold.
    clock.readCost = 0;
    ProfilingTimer timer(120, &clock);
    EXPECT_EQ(timer.average(), 0.0);
    timer.logAndRestart();
    EXPECT_EQ(timer.data()[0], 0.0);
    // The clock counts nanoseconds and the timer reports milliseconds, so this step is logged as
    // 10.0.
    clock.time += 10'000'000;
    timer.logAndRestart();
    EXPECT_EQ(timer.data()[1], 10.0);
    // The sum is divided by the full ring size and not by the two entries logged so far: (0 + 10)
    // / 120.
    EXPECT_DOUBLE_EQ(timer.average(), 10.0 / 120.0);
    timer.clear();
    // After clear the index starts from 0 again, so 119 logs reach the last slot and the next one
    // wraps.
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
    // Index 100 lies outside a ring of 10, so it must return to 0 before the next write.
    timer.setCount(10);
    EXPECT_EQ(timer.index(), 0u);
    timer.log();
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.size(), 10u);
    // An empty ring has no slot to write and no size to wrap by, so both log calls must leave it
    // alone.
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
    // An empty folder makes isEmpty true, yet the paths derived from the previous folder stay as
    // they were.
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
        // Rates one below 60, 120 and 240 are lifted to them, while 143 stays 143. The streamed
        // value names the failing case.
        EXPECT_EQ(PRISMO::refreshRateFromDisplayMode(c.reported), c.rate) << c.reported;
    }
}
