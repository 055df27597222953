// The menus plugged into the UI framework's services, run as the init hook runs them over the shipped documents:
// the launcher loads with its real models and no engine message, its buttons and the drop installer's prompts
// reach the settings menu and the prompt overlay.
#include <gtest/gtest.h>

#include "menus_ui_fixture.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/framework/ui_drop_files.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/prompt.h"

namespace vanticui {
namespace {

class MenuHooks : public test::MenusUiTest {
protected:
    void SetUp() override {
        MenusUiTest::SetUp();
        LauncherServices launcher;
        launcher.code_state = [] { return int(CodeState::Ready); };
        launcher.code_change_counter = [] { return 1; };
        launcher.code_progress = [] { return 1.0f; };
        launcher.code_message = [] { return std::string("Ready"); };
        launcher.is_rom_valid = [] { return true; };
        init_like_the_hook(launcher);
    }
    qrml::Document* shown_launcher() {
        ContextId launcher = hooks.launcher_context_id();
        EXPECT_FALSE(launcher.is_null());
        show_context(launcher);
        hooks.launcher_tick();
        ui_state->context->update();
        return launcher.get_document();
    }
};

TEST_F(MenuHooks, InitLoadsTheLauncherWithItsModelsAndShowsIt) {
    qrml::Document* doc = shown_launcher();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(is_context_shown(hooks.launcher_context_id()));
    EXPECT_NE(doc->get_element_by_id("window"), nullptr);
    ASSERT_NE(doc->get_element_by_id("launcher__start-button"), nullptr) << "the model says the module is ready";
    EXPECT_EQ(doc->get_element_by_id("launcher__status")->inner_text(), "Ready");
    EXPECT_TRUE(launcher_state().rom_valid);
    ASSERT_NE(get_config_tabset(), nullptr);
    EXPECT_TRUE(messages.empty()) << joined_messages();
}

TEST_F(MenuHooks, LauncherButtonsAndDropPromptsReachTheMenus) {
    qrml::Document* doc = shown_launcher();
    ASSERT_NE(doc, nullptr);
    doc->get_element_by_id("launcher__mods-button")->click();
    EXPECT_TRUE(is_context_shown(get_config_context_id()));
    EXPECT_FALSE(is_context_shown(hooks.launcher_context_id()));
    EXPECT_EQ(get_config_tabset()->active_tab(), 4);

    drops.set_config_tab(1);
    EXPECT_EQ(get_config_tabset()->active_tab(), 1);
    EXPECT_TRUE(hooks.input.config_cycle_tab(1)) << "the shoulder buttons reach the tab set";
    EXPECT_EQ(get_config_tabset()->active_tab(), 2);
    EXPECT_EQ(hooks.input.config_context_id(), get_config_context_id());
    EXPECT_EQ(drops.config_context_id(), get_config_context_id());
    drops.open_info_prompt("Error Installing Mods", "bad.zip", "OK");
    EXPECT_TRUE(is_prompt_open());
    EXPECT_TRUE(hooks.input.is_prompt_open());
    drops.close_prompt();
    EXPECT_FALSE(is_prompt_open());
    EXPECT_TRUE(messages.empty()) << joined_messages();
}

}  // namespace
}  // namespace vanticui
