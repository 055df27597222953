/*
 * Checks that the settings models follow changes made outside them. A plain setter call must mark
 * the matching variable dirty through the installed hook, and a device switch must mark the
 * navigation help only when the device really changes. The last test covers which pointer and
 * focus events a settings row reacts to. Each test gets its own host and models, while the hook
 * and menu state are shared and put back afterwards.
 */
#include "ui/menus/settings_models.h"

#include <gtest/gtest.h>

#include "game/settings/user_settings.h"
#include "model_fixture.h"
#include "ui/engine/document.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

class SettingsModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_nav_help_bindings(*host.context));
        ASSERT_TRUE(make_general_bindings(*host.context));
        ASSERT_TRUE(make_sound_options_bindings(*host.context));
        ASSERT_TRUE(make_debug_bindings(*host.context));
        install_settings_dirty_hook();
    }
    void TearDown() override {
        // Runs while host still exists, so no later setter can reach a model of a destroyed
        // context through the hook.
        qvc::set_model_dirty_hook(nullptr);
        menu_models() = MenuModels{};
        cont_active() = true;
        focused_config_option_index() = -1;
    }
    qrml::DataModel* model(const char* name) { return host.context->get_data_model(name); }
    test::ModelHost host;
};

TEST_F(SettingsModelsTest, SettersElsewhereMarkTheirVariable) {
    qvc::set_main_volume(40);
    EXPECT_TRUE(model("sound_options_model")->dirty("main_volume"));
    qvc::set_debug_mode_enabled(true);
    EXPECT_TRUE(model("debug_model")->dirty("debug_enabled"));
    vantic::set_rumble_strength(30);
    EXPECT_TRUE(model("general_model")->dirty("rumble_strength"));
    qrml::Variant out;
    // Reading through the model must give the setter's 40, and writing "Off" through it must reach
    // the setting as the enum value.
    ASSERT_TRUE(model("sound_options_model")->variable("main_volume").get(out));
    EXPECT_EQ(out.to_int(), 40);
    ASSERT_TRUE(model("general_model")->variable("background_input_mode").set(qrml::Variant("Off")));
    EXPECT_EQ(vantic::get_background_input_mode(), vantic::BackgroundInputMode::Off);
    qvc::set_debug_mode_enabled(false);
    vantic::set_background_input_mode(vantic::BackgroundInputMode::On);
}

TEST_F(SettingsModelsTest, DeviceSwitchMarksOnlyOnChange) {
    // Controller is already the active device, so this call is no change and must leave the
    // variable clean.
    vantic::config_menu_set_cont_or_kb(true);
    EXPECT_FALSE(model("nav_help_model")->dirty("nav_help__accept"));
    vantic::config_menu_set_cont_or_kb(false);
    for (const char* name :
         {"nav_help__navigate", "nav_help__accept", "nav_help__exit", "nav_help__tabs", "nav_help__tabs_visible"}) {
        EXPECT_TRUE(model("nav_help_model")->dirty(name)) << name;
    }
    qrml::Variant out;
    ASSERT_TRUE(model("nav_help_model")->variable("nav_help__accept").get(out));
    EXPECT_EQ(out.to_string(), "\xE2\x90\xAE");
}

TEST_F(SettingsModelsTest, RowEventsFromAChildLeavingAreIgnored) {
    qrml::Document* doc = host.context->create_document();
    qrml::Element* row = doc;
    struct Case {
        int index;
        const char* type;
        bool from_child;
        bool counts;
    };
    // Only a mouseout from a child with index -1 is ignored; index 3, the row itself as target, or
    // a blur each make the event count.
    for (Case c : {Case{-1, "mouseout", true, false}, Case{-1, "mouseout", false, true},
                   Case{3, "mouseout", true, true}, Case{-1, "blur", true, true}}) {
        qrml::Event event(c.from_child ? nullptr : row, c.type, {});
        event.set_current_element(row);
        EXPECT_EQ(row_event_counts(c.index, event), c.counts) << c.index << c.type << c.from_child;
    }
}

}  // namespace
}  // namespace vanticui
