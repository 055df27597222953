#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "gamecode_internal.h"

namespace qvc::gamecode {
namespace {

TEST(GamecodeBuildState, StartsOnlyFromRomOkOrFailed) {
    EXPECT_EQ(state(), State::NoRom);
    const auto counter = change_counter();
    start_async_build();
    EXPECT_EQ(state(), State::NoRom);
    EXPECT_EQ(change_counter(), counter);
}

TEST(GamecodeBuildState, EveryRefreshCountsAsAChange) {
    const auto counter = change_counter();
    refresh_state();
    refresh_state();
    EXPECT_EQ(change_counter(), counter + 2);
    EXPECT_EQ(state(), State::NoRom);
    EXPECT_EQ(progress(), 0.0f);
    EXPECT_EQ(message(), "");
}

TEST(GamecodeBuildState, RefreshLeavesARunningPreparationAlone) {
    detail::set_build_state(State::Building, 0.5f, "Translating the game code...");
    const auto counter = change_counter();
    refresh_state();
    start_async_build();
    EXPECT_EQ(change_counter(), counter);
    EXPECT_EQ(state(), State::Building);
    EXPECT_EQ(message(), "Translating the game code...");
}

// From Failed a new preparation starts on its own thread; without a supported image stored it fails again with
// the pipeline's text.
TEST(GamecodeBuildState, FailedPreparationCanBeStartedAgain) {
    detail::set_build_state(State::Failed, 0.0f, "earlier failure");
    const auto counter = change_counter();
    start_async_build();
    while (!(state() == State::Failed && change_counter() >= counter + 2)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(message(), "No valid ROM is installed. Select your ROM first.");
    EXPECT_EQ(progress(), 0.0f);
}

// A preparation still running at exit keeps writing the state while static objects are destroyed. Handlers
// registered before the state exists run after every static made later is destroyed, so this one plays the
// preparation's late writes.
TEST(GamecodeBuildStateDeathTest, OutlivesStaticObjectsAtExit) {
    EXPECT_EXIT(
        {
            std::atexit([] {
                detail::set_build_state(State::Building, 0.5f, std::string(200, 'x'));
                (void)message();
                (void)progress();
            });
            detail::set_build_state(State::Building, 0.25f, std::string(100, 'y'));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qvc::gamecode
