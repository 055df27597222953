// The settings menu with its mods tab, loaded as the init hook loads it and drawn by the engine's CPU rasteriser.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fake_mods.h"
#include "game/settings/settings_files.h"
#include "menus_ui_fixture.h"
#include "support/cpu_raster.h"
#include "ui/engine/font_engine.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/config_sub_menu.h"
#include "ui/menus/mod_menu.h"

namespace vanticui::test {

class ModMenuTest : public MenusUiTest {
protected:
    void SetUp() override {
        MenusUiTest::SetUp();
        {
            std::lock_guard lock(ui_state_mutex);
            ui_state->context.reset();
            ui_state->system = std::make_unique<qrml::System>(&raster);
            ui_state->context = std::make_unique<qrml::Context>(*ui_state->system, "main", qrml::Vec2i{1280, 720});
            ASSERT_TRUE(load_interface_fonts(ui_state->system->fonts(), [](const std::string& name) {
                return std::filesystem::path(QVC_RUNTIME_ASSETS) / name;
            }));
        }
        opened.clear();
        qvc::reset_input_bindings();
        set_folder_opener([this](const std::filesystem::path& p) { opened.push_back(p); });
    }
    void TearDown() override {
        set_folder_opener({});
        set_texture_pack_switch({});
        vantic::mods::set_mods_backend({});
        vantic::mods::set_mod_config_backend({});
        forget_mod_menu();
        MenusUiTest::TearDown();
    }
    // The hook's start-up, then the settings shown on the mods tab; the first update fills the list.
    void init() {
        init_like_the_hook();
        show_mods_tab();
    }
    void show_mods_tab() {
        show_context(get_config_context_id());
        set_config_tab(4);
        update();
    }
    // The framework's queued updates of both menu contexts, then the engine's layout.
    void update() {
        for (ContextId id : {get_config_context_id(), get_config_sub_menu_context_id()}) {
            if (id.is_null() || !id.exists()) continue;
            id.open();
            id.process_updates();
            id.close();
        }
        ui_state->context->update();
    }
    const qrml::test::Image& draw() {
        update();
        raster.clear({0, 0, 0, 255});
        ui_state->context->render();
        return raster.target();
    }
    // Messages other than the test rasteriser's missing thumbnails, which it cannot know.
    std::vector<std::string> engine_faults() const {
        std::vector<std::string> left = messages;
        std::erase_if(left, [](const std::string& m) { return m.starts_with("texture '?/mods/"); });
        return left;
    }
    static std::string text_of(Element* e) { return e->get_node()->inner_text(); }
    static bool shown(Element* e) { return e->get_node()->is_visible(); }
    static std::string golden(const char* name) { return std::string(QVC_GOLDEN_DIR) + "/" + name; }

    qrml::test::CpuRaster raster{1280, 720, {0, 0, 0, 255}};
    std::vector<std::filesystem::path> opened;
};

}  // namespace vanticui::test
