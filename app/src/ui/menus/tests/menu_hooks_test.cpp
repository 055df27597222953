// The menus plugged into the UI framework's services, run as the init hook runs them over the shipped documents:
// the launcher loads with its real models and no engine message, its buttons and the drop installer's prompts
// reach the settings menu and the prompt overlay.
#include <gtest/gtest.h>

#include "qrml/controls.h"
#include "qrml/document.h"
#include "ui_fixture.h"
#include "vanticui/menus/menu_controller.h"
#include "vanticui/menus/menu_models.h"
#include "vanticui/menus/prompt.h"
#include "vanticui/ui_drop_files.h"
#include "vanticui/ui_event_listeners.h"
#include "vanticui/ui_render_hooks.h"

namespace vanticui {
namespace {

// Builds the menu services over stub launcher callbacks that report a finished, ready module.
// Engine messages are collected in `messages`, so a test can require that loading and clicking
// produced none.
class MenuHooks : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Set before the documents load, so that messages from loading are caught too. The lambda
        // captures this fixture, which is why TearDown removes the handler.
        qrml::set_message_handler([this](const std::string& m) { messages.push_back(m); });
        LauncherServices launcher;
        launcher.code_state = [] { return int(CodeState::Ready); };
        launcher.code_change_counter = [] { return 1; };
        launcher.code_progress = [] { return 1.0f; };
        launcher.code_message = [] { return std::string("Ready"); };
        launcher.is_rom_valid = [] { return true; };
        hooks.asset_path = [](const std::string& name) { return std::filesystem::path(QVC_ASSETS_DIR) / name; };
        add_menu_services(hooks, drops, launcher, {});
        init_like_the_hook();
    }
    void TearDown() override {
        set_prompt_view(nullptr, nullptr);
        UiTest::TearDown();
        qrml::set_message_handler(nullptr);
        // The models, launcher state and services are global and would otherwise carry over into
        // the next test.
        menu_models() = MenuModels{};
        reset_launcher_state();
        set_launcher_services({});
        set_config_menu_services({});
    }
    // The init hook's order: events, models on the main context, the shared sheet, then the documents.
    void init_like_the_hook() {
        ui_state->event_listener_instancer = std::make_unique<UiEventListenerInstancer>();
        // The system gets a raw pointer while ui_state keeps ownership, so the instancer must stay
        // in ui_state as long as the system may use it.
        ui_state->system->set_event_listener_instancer(ui_state->event_listener_instancer.get());
        hooks.register_events(*ui_state->event_listener_instancer);
        hooks.make_bindings(*ui_state->context);
        init_styling(hooks.asset_path("vantic.rcss"));
        hooks.create_menus();
    }
    // Shows the launcher, then ticks it and updates the context, so that the elements reflect the
    // stub values before a test reads them.
    qrml::Document* shown_launcher() {
        ContextId launcher = hooks.launcher_context_id();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(launcher.is_null());
        show_context(launcher);
        hooks.launcher_tick();
        ui_state->context->update();
        return launcher.get_document();
    }
    // Puts the collected messages into the failure output, one per line.
    std::string joined_messages() const {
        std::string all;
        for (const std::string& m : messages) all += m + "\n";
        return all;
    }

    UiHookServices hooks;
    DropFileServices drops;
    std::vector<std::string> messages;
};

TEST_F(MenuHooks, InitLoadsTheLauncherWithItsModelsAndShowsIt) {
    qrml::Document* doc = shown_launcher();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(is_context_shown(hooks.launcher_context_id()));
    EXPECT_NE(doc->get_element_by_id("window"), nullptr);
    ASSERT_NE(doc->get_element_by_id("launcher__start-button"), nullptr) << "the model says the module is ready";
    // The text comes from the code_message stub and so shows that the service's value reached the
    // document.
    EXPECT_EQ(doc->get_element_by_id("launcher__status")->inner_text(), "Ready");
    EXPECT_TRUE(launcher_state().rom_valid);
    ASSERT_NE(get_config_tabset(), nullptr);
    EXPECT_TRUE(messages.empty()) << joined_messages();
}

TEST_F(MenuHooks, LauncherButtonsAndDropPromptsReachTheMenus) {
    qrml::Document* doc = shown_launcher();
    ASSERT_NE(doc, nullptr);
    // The click must both hide the launcher and open the settings menu, on tab 4.
    doc->get_element_by_id("launcher__mods-button")->click();
    EXPECT_TRUE(is_context_shown(get_config_context_id()));
    EXPECT_FALSE(is_context_shown(hooks.launcher_context_id()));
    EXPECT_EQ(get_config_tabset()->active_tab(), 4);

    // Follows one tab set through two services: the drop service selects tab 1, then the input
    // service steps by 1 to reach tab 2.
    drops.set_config_tab(1);
    EXPECT_EQ(get_config_tabset()->active_tab(), 1);
    EXPECT_TRUE(hooks.input.config_cycle_tab(1)) << "the shoulder buttons reach the tab set";
    EXPECT_EQ(get_config_tabset()->active_tab(), 2);
    EXPECT_EQ(hooks.input.config_context_id(), get_config_context_id());
    EXPECT_EQ(drops.config_context_id(), get_config_context_id());
    // The prompt is opened through the drop service and must also be seen by the input service, so
    // both have to refer to the same overlay.
    drops.open_info_prompt("Error Installing Mods", "bad.zip", "OK");
    EXPECT_TRUE(is_prompt_open());
    EXPECT_TRUE(hooks.input.is_prompt_open());
    drops.close_prompt();
    EXPECT_FALSE(is_prompt_open());
    EXPECT_TRUE(messages.empty()) << joined_messages();
}

}  // namespace
}  // namespace vanticui
