/*
 * Tests the log along two routes: a fixture installs a sink that collects lines in memory, and the
 * other tests read what reaches the real standard error. The fixture tests compare whole lines, so
 * tag, text and closing newline are checked together. Writing from many threads is checked by
 * comparing the set of captured lines with the set that should exist. Assertions that fail, and
 * the exit call, end the process, so they run in death-test children whose exit status and
 * standard error are matched.
 */
#include "base/platform/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::log::Area;

std::mutex g_captured_mutex;
std::vector<std::string> g_captured;

void capture(std::string_view line) {
    std::lock_guard lock(g_captured_mutex);
    // The view is copied into a string because the test reads the line after print has returned,
    // when the text it pointed to may be gone.
    g_captured.emplace_back(line);
}

// Routes the lines of one test into g_captured and restores the previous sink afterwards.
class LogTest : public testing::Test {
protected:
    void SetUp() override {
        // g_captured outlives the fixture object, so lines left by an earlier test would otherwise
        // be counted in this one.
        g_captured.clear();
        previous_ = platform::log::set_sink(capture);
    }
    void TearDown() override { platform::log::set_sink(previous_); }

private:
    platform::log::Sink previous_ = nullptr;
};

TEST_F(LogTest, EachAreaOpensItsLineWithItsTag) {
    const struct {
        Area area;
        const char* line;
    } cases[] = {
        {Area::Untagged, "folder: /tmp/x 7\n"},
        {Area::Data, "[data] folder: /tmp/x 7\n"},
        {Area::Gamecode, "[gamecode] folder: /tmp/x 7\n"},
        {Area::Renderer, "[renderer] folder: /tmp/x 7\n"},
        {Area::Crash, "[crash] folder: /tmp/x 7\n"},
        {Area::Warn, "[WARN] folder: /tmp/x 7\n"},
        {Area::Sdl, "[sdl] folder: /tmp/x 7\n"},
    };
    for (const auto& c : cases) {
        g_captured.clear();
        platform::log::print(c.area, "folder: %s %d", "/tmp/x", 7);
        ASSERT_EQ(g_captured.size(), 1u);
        EXPECT_EQ(g_captured[0], c.line);
    }
}

TEST_F(LogTest, TextsKeepEveryByteWhateverTheirLength) {
    const std::string long_text(20000, 'x');
    platform::log::print(Area::Renderer, "%s|", long_text.c_str());
    // A newline inside the text must not split it into two sink calls: three prints have to give
    // exactly three captured lines, the last from an empty text.
    platform::log::print(Area::Untagged, "100%% done\nsecond line\t0x%08X", 0xBEEFu);
    platform::log::print(Area::Data, "%s", "");
    ASSERT_EQ(g_captured.size(), 3u);
    EXPECT_EQ(g_captured[0], "[renderer] " + long_text + "|\n");
    EXPECT_EQ(g_captured[1], "100% done\nsecond line\t0x0000BEEF\n");
    EXPECT_EQ(g_captured[2], "[data] \n");
}

TEST_F(LogTest, ReplacingTheSinkReturnsTheOneBeforeAndNullRestoresStandardError) {
    EXPECT_EQ(platform::log::set_sink(nullptr), &capture);
    testing::internal::CaptureStderr();
    platform::log::print(Area::Data, "to standard error");
    const std::string err = testing::internal::GetCapturedStderr();
    // Getting the default function back, not null, shows that null was replaced when it was set.
    EXPECT_EQ(platform::log::set_sink(capture), &platform::log::write_to_standard_error);
    EXPECT_EQ(err, "[data] to standard error\n");
    EXPECT_TRUE(g_captured.empty());
}

// The run log's pipe takes whatever reaches standard error from every thread: a line must arrive in one piece.
TEST(LogStandardError, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    testing::internal::CaptureStderr();
    {
        // Declared before the threads so that it outlives them: the jthread destructors join at
        // the closing brace, and by then every line is written and the capture can be read.
        std::latch start(kThreads);
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &start] {
                start.arrive_and_wait();
                for (int i = 0; i < kLines; ++i) {
                    platform::log::print(Area::Renderer, "thread %d line %d %s", t, i,
                                         std::string(64, 'a' + t).c_str());
                }
            });
        }
    }
    std::istringstream lines(testing::internal::GetCapturedStderr());
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        seen.insert(line);
    }
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("[renderer] thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                            std::string(64, static_cast<char>('a' + t)));
        }
    }
    // A split line shows up as fragments that are not among the expected lines, and its own line goes missing.
    std::vector<std::string> strays;
    // Both ranges must be sorted, which std::set provides. This finds extra lines only; a lost
    // line shows in the size check below, against 8 * 2000 = 16000.
    std::set_difference(seen.begin(), seen.end(), expected.begin(), expected.end(), std::back_inserter(strays));
    EXPECT_TRUE(strays.empty()) << strays.size() << " stray lines, the first: " << strays.front();
    EXPECT_EQ(seen.size(), expected.size());
}

TEST(LogAssert, HoldingConditionIsEvaluatedOnceAndPrintsNothing) {
    int evaluations = 0;
    testing::internal::CaptureStderr();
    QVC_ASSERT(++evaluations == 1, "counted once");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(evaluations, 1);
}

// Handlers registered with at_quick_exit run on std::quick_exit but not on std::exit, so this text
// in the child's output shows which way the process ended.
void announce_quick_exit() { std::fputs("quick-exit handlers ran\n", stderr); }

TEST(LogDeathTest, FailingAssertionNamesConditionAndMessageAndEndsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int slots = 3;
    // The handler is registered inside the statement, so it exists in the child alone. The pattern
    // is anchored at both ends to reject extra output, and leaves the folder and line number open.
    EXPECT_EXIT(
        {
            std::at_quick_exit(announce_quick_exit);
            QVC_ASSERT(slots == 4, "the ring has four slots");
        },
        testing::ExitedWithCode(1),
        "^\\[crash\\] Assertion failed: slots == 4 \\(the ring has four slots\\)\n"
        "Exiting with exit status '1'\\. Function TestBody, at file [^\n]*log_test\\.cpp:[0-9]+\n"
        "quick-exit handlers ran\n$");
}

TEST(LogDeathTest, ExitWithStatusReportsThePlaceAndEndsWithThatStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::log::exit_with_status(3, "task_thread_func", "events.cpp", 293), testing::ExitedWithCode(3),
                "^Exiting with exit status '3'\\. Function task_thread_func, at file events\\.cpp:293\n$");
}

}  // namespace
