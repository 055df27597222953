/*
 * Checks that a message box prints to standard error and reaches the registered callback, and that
 * quick_exit ends the process with the given status.
 */
#include "console/os/error_handling.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_shown;
void remember(const char* text) { g_shown = text; }

TEST(ErrorHandling, MessageBoxPrintsThenCallsTheCallback) {
    // Callbacks outlast a test, so they are cleared at both ends to keep other tests unaffected.
    palimon::error_handling::set_callbacks({});
    testing::internal::CaptureStderr();
    palimon::error_handling::message_box("before any callback");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "before any callback\n");

    palimon::error_handling::set_callbacks({remember});
    testing::internal::CaptureStderr();
    palimon::error_handling::message_box("Failed to allocate memory!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to allocate memory!\n");
    EXPECT_EQ(g_shown, "Failed to allocate memory!");
    palimon::error_handling::set_callbacks({});
}

TEST(ErrorHandling, QuickExitNamesThePlaceAndEndsWithTheStatus) {
    // The call runs in a child process, which it ends; the pattern is matched against that
    // process's standard error.
    EXPECT_EXIT(palimon::error_handling::quick_exit("runtime.cpp", 78, "register_game", 3), testing::ExitedWithCode(3),
                "^Exiting with exit status '3'\\. Function register_game, at file runtime\\.cpp:78\n$");
}

}  // namespace
