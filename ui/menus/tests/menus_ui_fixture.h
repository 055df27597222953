// The framework's real UI state with the menus plugged in as the init hook plugs them, over the shipped
// documents; engine messages are collected so a test can require that none appeared.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/core/ui_event_listeners.h"
#include "ui/engine/document.h"
#include "ui/framework/ui_drop_files.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/prompt.h"
#include "ui_fixture.h"

namespace vanticui::test {

class MenusUiTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        qrml::set_message_handler([this](const std::string& m) { messages.push_back(m); });
        hooks.asset_path = [](const std::string& name) { return std::filesystem::path(QVC_ASSETS_DIR) / name; };
    }
    void TearDown() override {
        set_prompt_view(nullptr, nullptr);
        UiTest::TearDown();
        qrml::set_message_handler(nullptr);
        menu_models() = MenuModels{};
        reset_launcher_state();
        set_launcher_services({});
        set_config_menu_services({});
    }
    // The init hook's order: the services, events, models on the main context, the shared sheet, the documents.
    void init_like_the_hook(LauncherServices launcher = {}) {
        add_menu_services(hooks, drops, std::move(launcher), {});
        ui_state->event_listener_instancer = std::make_unique<UiEventListenerInstancer>();
        ui_state->system->set_event_listener_instancer(ui_state->event_listener_instancer.get());
        hooks.register_events(*ui_state->event_listener_instancer);
        hooks.make_bindings(*ui_state->context);
        init_styling(hooks.asset_path("vantic.rcss"));
        hooks.create_menus();
    }
    std::string joined_messages() const {
        std::string all;
        for (const std::string& m : messages) all += m + "\n";
        return all;
    }

    UiHookServices hooks;
    DropFileServices drops;
    std::vector<std::string> messages;
};

}  // namespace vanticui::test
