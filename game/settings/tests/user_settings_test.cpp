/*
 * Checks that the settings setters store a value, clamped where a range applies, and report each
 * change to the menu hook with the right model and variable name. The first test installs a
 * recording hook and runs a table of setters through it, then covers a reset, the debug switch and
 * the state without a hook. The second follows the background input mode into SDL's hint. The hook
 * fills a global list, which is cleared before each step that counts markings.
 */
#include "game/settings/user_settings.h"

#include <SDL2/SDL_hints.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::pair<qvc::SettingsModel, std::string>> marked;
// A null variable is stored as "*", so the marking of a whole model can be compared as text.
void record(qvc::SettingsModel model, const char* variable) { marked.emplace_back(model, variable ? variable : "*"); }
}  // namespace

TEST(UserSettings, SettersClampAndMarkTheirMenuVariable) {
    using qvc::SettingsModel;
    struct Case {
        const char* name;
        void (*set)(int32_t);
        int32_t (*get)();
        int32_t in, out;
        SettingsModel model;
        const char* variable;
    };
    // The dead zone ends at 99 while rumble and volume end at 100, so 100 becomes 99 in the first
    // row. The gyro and mouse rows use values above 100 to show that these pass through unchanged.
    const Case cases[] = {
        {"dead zone 100", vantic::set_joystick_deadzone, vantic::get_joystick_deadzone, 100, 99, SettingsModel::General,
         "joystick_deadzone"},
        {"dead zone -5", vantic::set_joystick_deadzone, vantic::get_joystick_deadzone, -5, 0, SettingsModel::General,
         "joystick_deadzone"},
        {"dead zone 30", vantic::set_joystick_deadzone, vantic::get_joystick_deadzone, 30, 30, SettingsModel::General,
         "joystick_deadzone"},
        {"rumble 101", vantic::set_rumble_strength, vantic::get_rumble_strength, 101, 100, SettingsModel::General,
         "rumble_strength"},
        {"rumble -1", vantic::set_rumble_strength, vantic::get_rumble_strength, -1, 0, SettingsModel::General,
         "rumble_strength"},
        {"volume -30", qvc::set_main_volume, qvc::get_main_volume, -30, 0, SettingsModel::Sound, "main_volume"},
        {"volume 200", qvc::set_main_volume, qvc::get_main_volume, 200, 100, SettingsModel::Sound, "main_volume"},
        {"gyro unclamped", vantic::set_gyro_sensitivity, vantic::get_gyro_sensitivity, 400, 400, SettingsModel::General,
         "gyro_sensitivity"},
        {"mouse unclamped", vantic::set_mouse_sensitivity, vantic::get_mouse_sensitivity, 250, 250,
         SettingsModel::General, "mouse_sensitivity"},
    };
    qvc::set_model_dirty_hook(record);
    for (const Case& c : cases) {
        marked.clear();
        c.set(c.in);
        EXPECT_EQ(c.get(), c.out) << c.name;
        // Has to stop the test on failure, because marked[0] is read next and does not exist in an
        // empty list.
        ASSERT_EQ(marked.size(), 1u) << c.name;
        EXPECT_EQ(marked[0].first, c.model) << c.name;
        EXPECT_EQ(marked[0].second, c.variable) << c.name;
    }

    marked.clear();
    qvc::reset_sound_settings();
    qvc::set_debug_mode_enabled(true);
    EXPECT_EQ(qvc::get_main_volume(), 100);
    EXPECT_TRUE(qvc::get_debug_mode_enabled());
    ASSERT_EQ(marked.size(), 2u);
    // A reset marks the whole Sound model once instead of naming its settings one by one.
    EXPECT_EQ(marked[0], std::make_pair(SettingsModel::Sound, std::string("*")));
    EXPECT_EQ(marked[1], std::make_pair(SettingsModel::Debug, std::string("debug_enabled")));

    // Without a menu nothing is marked and nothing fails.
    qvc::set_model_dirty_hook(nullptr);
    marked.clear();
    vantic::set_rumble_strength(30);
    EXPECT_TRUE(marked.empty());
}

TEST(UserSettings, BackgroundInputModeSetsTheJoystickHint) {
    vantic::set_background_input_mode(vantic::BackgroundInputMode::Off);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    vantic::set_background_input_mode(vantic::BackgroundInputMode::On);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
    EXPECT_EQ(vantic::get_background_input_mode(), vantic::BackgroundInputMode::On);
}
