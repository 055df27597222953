/*
 * Checks when an SDL hint may still be set and which hints are set at start-up. Hints and running
 * subsystems are process-wide state in SDL, so the tests start only the events subsystem and stop
 * it again before they end. A hint that was set before SDL started stays changeable; a new one is
 * refused until SDL has stopped.
 */
#include "game/settings/sdl_hints.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "game/settings/user_settings.h"

namespace {

// SDL's own record of running subsystems decides; the events subsystem starts without any device.
TEST(SdlHints, OnceSdlRunsOnlyHintsSetBeforeMayChange) {
    // The refusal depends on SDL running, so nothing may have started it before this point.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_TRUE(qvc::set_sdl_hint("QVC_TEST_HINT_EARLY", "a"));
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();

    EXPECT_TRUE(qvc::set_sdl_hint("QVC_TEST_HINT_EARLY", "b"));
    EXPECT_STREQ(SDL_GetHint("QVC_TEST_HINT_EARLY"), "b");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(qvc::set_sdl_hint("QVC_TEST_HINT_LATE", "x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[sdl] hint QVC_TEST_HINT_LATE set after SDL started; not changed\n");
    EXPECT_EQ(SDL_GetHint("QVC_TEST_HINT_LATE"), nullptr);

    // With the last subsystem stopped, the name refused above is accepted.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    EXPECT_TRUE(qvc::set_sdl_hint("QVC_TEST_HINT_LATE", "y"));
    EXPECT_STREQ(SDL_GetHint("QVC_TEST_HINT_LATE"), "y");
}

// The start-up hints follow the loaded settings, and the background input mode can still change once SDL runs.
TEST(SdlHints, StartupHintsCarryThePlayersBackgroundInputMode) {
    // Off must show up as "0" in the last pair below.
    vantic::set_background_input_mode(vantic::BackgroundInputMode::Off);
    qvc::set_startup_sdl_hints();
    const std::pair<const char*, const char*> expected[] = {
        {"SDL_WINDOWS_DPI_AWARENESS", "permonitorv2"}, {SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"},
        {SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1"},    {SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1"},
        {SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1"},      {SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_STREQ(SDL_GetHint(name), value) << name;
    }

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // The setter passes the mode on to SDL itself, which works because the start-up call already
    // set this hint.
    vantic::set_background_input_mode(vantic::BackgroundInputMode::On);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
