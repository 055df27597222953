// The menus plugged into the UI framework's services, run as the init hook runs them over the shipped documents:
// the launcher loads with its real models and no engine message, its buttons and the drop installer's prompts
// reach the settings menu and the prompt overlay, and the drop installer reports what the mods folder refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "console/runtime/game_registry.h"
#include "menus_ui_fixture.h"
#include "prompt_fake.h"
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

// Runs the menus with a launcher whose build is already finished, so the documents can be checked
// in their ready form without any build.
class MenuHooks : public test::MenusUiTest {
protected:
    // The base set-up must come first, because it provides the UI state, the message handler and
    // the asset path that init_like_the_hook uses.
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
    // Shows the launcher, ticks it once to fill the model and updates the context so that elements
    // depending on the model exist before a test looks for them.
    qrml::Document* shown_launcher() {
        ContextId launcher = hooks.launcher_context_id();
        // A fatal assertion cannot be used in a function that returns a value, so callers test the
        // returned document themselves.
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
    // The button is looked up after the tick and update, when the ready state has reached the
    // document.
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
    // The mods button must open tab 4 as well as replace the launcher with the settings menu.
    EXPECT_EQ(get_config_tabset()->active_tab(), 4);

    drops.set_config_tab(1);
    EXPECT_EQ(get_config_tabset()->active_tab(), 1);
    // Cycling is relative: from tab 1, a step of 1 leads to tab 2. The true result tells the input
    // layer that the step was taken.
    EXPECT_TRUE(hooks.input.config_cycle_tab(1)) << "the shoulder buttons reach the tab set";
    EXPECT_EQ(get_config_tabset()->active_tab(), 2);
    EXPECT_EQ(hooks.input.config_context_id(), get_config_context_id());
    EXPECT_EQ(drops.config_context_id(), get_config_context_id());
    drops.open_info_prompt("Error Installing Mods", "bad.zip", "OK");
    EXPECT_TRUE(is_prompt_open());
    // The prompt is opened through the drop services and seen through the input hooks, so both
    // must refer to the same overlay.
    EXPECT_TRUE(hooks.input.is_prompt_open());
    drops.close_prompt();
    EXPECT_FALSE(is_prompt_open());
    EXPECT_TRUE(messages.empty()) << joined_messages();
}

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged, which matters for comparing archives.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The menus' own installer over a data folder of the test's, with the prompt recorded and the list's refreshes
// counted; a container "alpha.nvm" made by the zip tool is dropped.
class DropInstall : public test::MenusUiTest {
protected:
    void SetUp() override {
        MenusUiTest::SetUp();
        std::string pattern = (fs::path(testing::TempDir()) / "drop_install_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX inside the string itself, so pattern holds the real
        // folder name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        mods_ = root_ / "mods";
        fs::create_directories(mods_);
        dropped_ = root_ / "alpha.nvm";
        std::ofstream(root_ / "mod.json") << R"({"game_id": "qvc", "id": "alpha", "display_name": "Alpha",)"
                                          << R"( "version": "1.2.0", "authors": ["Ann"],)"
                                          << R"( "minimum_vantic_version": "0.1.0"})";
        // The -j option leaves out the folder names, which puts mod.json at the top level of the
        // archive.
        const std::string zip = "/usr/bin/zip -q -j " + dropped_.string() + " " + (root_ / "mod.json").string();
        ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
        // The config path is global; the old one is kept so that TearDown can put it back before
        // the folder is removed.
        previous_config_ = vantic::get_config_path();
        vantic::register_config_path(root_);
        // Counts the refreshes that ask for a rescan and ignores the others. It is set before the
        // menus add their own services to drops.
        drops.update_mod_list = [this](bool rescan) { rescans += rescan ? 1 : 0; };
        init_like_the_hook();
        // Installed after init_like_the_hook, when add_menu_services has already worked on drops.
        set_drop_file_services(drops);
        view.ui_lock = &ui_state_mutex;
        // The recording view comes last, so the prompts of the test go to it. It shares the UI
        // state's mutex with the rest of the interface.
        set_prompt_view(&view, &ui_state_mutex);
    }
    // The drop services hold a callback into this fixture and are emptied first. The base class
    // then detaches the prompt view while the view member still exists.
    void TearDown() override {
        set_drop_file_services({});
        vantic::register_config_path(previous_config_);
        fs::remove_all(root_);
        MenusUiTest::TearDown();
    }

    fs::path root_, mods_, dropped_, previous_config_;
    test::RecordingPromptView view;
    int rescans = 0;
};

TEST_F(DropInstall, ACommitTheFolderRefusesIsShownAsAnInstallErrorAndTheListIsRefreshedEitherWay) {
    drop_files({dropped_});
    // Nothing is in the way on the first drop, so the file is installed without a question; a
    // prompt here would print its title and text.
    EXPECT_FALSE(is_prompt_open()) << view.content.title << ": " << view.content.text;
    EXPECT_EQ(read_all(mods_ / "alpha.nvm"), read_all(dropped_));
    EXPECT_EQ(rescans, 1);

    // A folder in the container's place: the player is asked, and renaming the new file over it fails.
    fs::remove(mods_ / "alpha.nvm");
    // The inner folder makes the target a directory with content, which a rename of a file cannot
    // replace.
    fs::create_directories(mods_ / "alpha.nvm" / "keep");
    drop_files({dropped_});
    ASSERT_EQ(view.content.title, "Overwrite Mods?");
    // A folder has no manifest to read, so the installed side shows "?" and 0.0.0, while the
    // dropped side shows the name and version from mod.json.
    EXPECT_EQ(view.content.text, "? (0.0.0) -> Alpha (1.2.0)");
    // Confirming runs the commit at once; its failure replaces the question with an info prompt,
    // so the view now holds the second prompt's content.
    run_confirm_callback();
    EXPECT_TRUE(is_prompt_open());
    EXPECT_EQ(view.content.kind, PromptKind::Info);
    EXPECT_EQ(view.content.title, "Error Installing Mods");
    EXPECT_EQ(view.content.text, "Unable to rename alpha.nvm.");
    EXPECT_EQ(view.content.cancel_label, "OK");
    EXPECT_EQ(view.content.cancel_variant, 2);
    // The second refresh came although the commit failed, so the list is read again whatever the
    // outcome.
    EXPECT_EQ(rescans, 2);
    EXPECT_TRUE(fs::is_directory(mods_ / "alpha.nvm" / "keep"));
    // The new file waits under this name until the rename; after a failure it must be gone, and
    // the folder in its place untouched.
    EXPECT_FALSE(fs::exists(mods_ / "alpha.nvm.new"));
}

}  // namespace
}  // namespace vanticui
