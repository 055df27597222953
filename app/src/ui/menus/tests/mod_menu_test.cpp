// The mods tab over the runtime's mod functions: the answers of a program without mods, and a recording fake
// with three mods. The settings document is loaded as the init hook loads it and drawn by the engine's CPU
// rasteriser; the mods tab without mods is compared with a golden PNG (regenerate with
// QRML_UPDATE_GOLDENS=1 build/tests/menus_hook_tests).
#include "vanticui/menus/mod_menu.h"

#include <gtest/gtest.h>

#include "qrml/controls.h"
#include "qrml/document.h"
#include "qrml/font_engine.h"
#include "settings/settings_files.h"
#include "support/cpu_raster.h"
#include "ui_fixture.h"
#include "vantic/mods.h"
#include "vantic/mods/mod_config_facade.h"
#include "vanticui/menus/config_menu.h"
#include "vanticui/menus/menu_controller.h"
#include "vanticui/menus/menu_models.h"
#include "vanticui/ui_drop_files.h"
#include "vanticui/ui_event_listeners.h"
#include "vanticui/ui_render_hooks.h"

namespace vanticui {
namespace {

// Three mods of the game: Alpha (enabled, with two authors), Beta (disabled) and Gamma (required by Alpha).
struct FakeMods {
    // Holds the calls in the order they arrive. A test clears it before the step it studies, so
    // calls[0] is then the first call that step caused.
    std::vector<std::string> calls;
    // Gamma stays false here even while the tab shows it as on, because that state is derived from
    // Alpha in is_mod_auto_enabled and not stored.
    std::map<std::string, bool> enabled{{"alpha", true}, {"beta", false}, {"gamma", false}};

    // The description carries markup on purpose, so that a test can check that the details panel
    // shows the tags as plain characters.
    static vantic::mods::ModDetails mod(const char* id, const char* name, std::vector<std::string> authors) {
        vantic::mods::ModDetails d;
        d.mod_id = id;
        d.display_name = name;
        d.short_description = std::string("Short ") + name;
        d.description = std::string("About <b>") + name + "</b>";
        d.version = vantic::Version{1, 2, 3, {}};
        d.authors = std::move(authors);
        return d;
    }
    // The functions capture this object, so none of them may run once the fake is gone. A test
    // keeps the fake as a local for its whole body, and TearDown then puts an empty backend in its
    // place.
    vantic::mods::ModsBackend backend() {
        vantic::mods::ModsBackend b;
        b.scan_mods = [this] { calls.push_back("scan"); };
        b.get_all_mod_details = [this](const std::string& game) {
            calls.push_back("details " + game);
            return std::vector{mod("alpha", "Alpha", {"A", "B"}), mod("beta", "Beta", {}),
                               mod("gamma", "Gamma", {"C"})};
        };
        // operator[] adds an unknown id as disabled instead of failing, so asking about a mod that
        // is not in the map answers false.
        b.is_mod_enabled = [this](const std::string& id) { return enabled[id]; };
        // Depends on Alpha's current state: switching Alpha off would also end Gamma's automatic
        // enabling.
        b.is_mod_auto_enabled = [this](const std::string& id) { return id == "gamma" && enabled["alpha"]; };
        b.enable_mod = [this](const std::string& id, bool on) {
            calls.push_back("enable " + id + (on ? " on" : " off"));
            enabled[id] = on;
        };
        // Records the request without reordering anything, so get_all_mod_details keeps answering
        // Alpha, Beta, Gamma after a drag.
        b.set_mod_index = [this](const std::string& game, const std::string& id, uint64_t index) {
            calls.push_back("index " + game + " " + id + " " + std::to_string(index));
        };
        b.get_mod_thumbnail = [this](const std::string& id) {
            calls.push_back("thumbnail " + id);
            return std::vector<char>{};
        };
        return b;
    }
};

// Replaces the base fixture's drawing system with one over a CPU rasteriser and captures the
// engine's messages and folder requests. SetUp makes the empty context; a test installs its mod
// backend first and then calls init(), since the first update inside init() already reads the
// list.
class ModMenuTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        {
            std::lock_guard lock(ui_state_mutex);
            // The context is built on a reference to the system, so the old context goes before
            // its system is replaced, and the new one is made after the new system exists.
            ui_state->context.reset();
            ui_state->system = std::make_unique<qrml::System>(&raster);
            ui_state->context = std::make_unique<qrml::Context>(*ui_state->system, "main", qrml::Vec2i{1280, 720});
            // The faces come from a system folder, so Lato must be installed there. A missing face
            // is a fatal failure in SetUp, and the test body is then not run.
            for (const char* face : {"Lato-Regular.ttf", "Lato-Bold.ttf"}) {
                ASSERT_TRUE(ui_state->system->fonts().load_face(std::string("/usr/share/fonts/truetype/lato/") + face));
            }
            ASSERT_TRUE(ui_state->system->fonts().load_face(QVC_PROMPT_FONT));
        }
        // Messages are collected instead of printed, which lets a test end by asserting that the
        // engine had nothing to report.
        qrml::set_message_handler([this](const std::string& m) { messages.push_back(m); });
        hooks.asset_path = [](const std::string& name) { return std::filesystem::path(QVC_ASSETS_DIR) / name; };
        opened.clear();
        qvc::reset_input_bindings();
        // Stands in for the desktop's file manager: the button's request ends up in a list and no
        // window opens.
        set_folder_opener([this](const std::filesystem::path& p) { opened.push_back(p); });
    }
    void TearDown() override {
        // The folder opener and the message handler capture this fixture, and the mods backend
        // captures a fake that has already left scope. All are global, so they are replaced here
        // before the next test runs.
        set_folder_opener({});
        vantic::mods::set_mods_backend({});
        forget_mod_menu();
        UiTest::TearDown();
        // Cleared after the base tear-down, so that messages raised while the UI is taken down
        // still reach the live vector.
        qrml::set_message_handler(nullptr);
        menu_models() = MenuModels{};
        set_config_menu_services({});
    }
    // The init hook's order: events, models, the shared sheet, then the documents; the first update then fills
    // the list.
    void init() {
        // The empty launcher and configuration services are enough here, since the tests stay on
        // the configuration menu's mods tab.
        add_menu_services(hooks, drops, {}, {});
        ui_state->event_listener_instancer = std::make_unique<UiEventListenerInstancer>();
        ui_state->system->set_event_listener_instancer(ui_state->event_listener_instancer.get());
        hooks.register_events(*ui_state->event_listener_instancer);
        hooks.make_bindings(*ui_state->context);
        init_styling(hooks.asset_path("vantic.rcss"));
        hooks.create_menus();
        show_mods_tab();
    }
    void show_mods_tab() {
        ContextId config = get_config_context_id();
        show_context(config);
        // Tabs are chosen by position, counted from 0, so the mods tab is the fifth. Moving a tab
        // in front of it would break the tests here.
        set_config_tab(4);
        update();
    }
    // Runs one frame without drawing. The config context has to be open while its queued updates
    // are processed, and it is closed again before the engine updates its own context. Tests call
    // this before they read texts, visibility or positions that an action has changed.
    void update() {
        ContextId config = get_config_context_id();
        config.open();
        config.process_updates();
        config.close();
        ui_state->context->update();
    }
    // Returns a reference to the rasteriser's own image, so the next draw overwrites what an
    // earlier caller still holds.
    const qrml::test::Image& draw() {
        update();
        raster.clear({0, 0, 0, 255});
        ui_state->context->render();
        return raster.target();
    }
    static std::string text_of(Element* e) { return e->get_node()->inner_text(); }
    bool shown(Element* e) { return e->get_node()->is_visible(); }

    // Has the same size as the context made in SetUp, so one unit of layout is one pixel in the
    // golden pictures.
    qrml::test::CpuRaster raster{1280, 720, {0, 0, 0, 255}};
    UiHookServices hooks;
    DropFileServices drops;
    std::vector<std::string> messages;
    std::vector<std::filesystem::path> opened;
};

TEST_F(ModMenuTest, WithoutModsTheTabSaysSoAndTheFooterStillWorks) {
    init();
    ModMenu* menu = mod_menu();
    ASSERT_NE(menu, nullptr);
    // With an empty list no mod is selected, which the menu expresses as -1.
    EXPECT_EQ(menu->active_mod_index, -1);
    EXPECT_FALSE(shown(menu->body_container));
    EXPECT_TRUE(shown(menu->empty_list_container));
    EXPECT_NE(text_of(menu->empty_list_container).find("You have no mods. Go get some!"), std::string::npos);
    const qrml::test::Image& image = draw();
    // An empty string means that the picture matched; otherwise the string describes the
    // difference and becomes the failure's text.
    std::string failure =
        qrml::test::compare_golden(image, std::string(QVC_GOLDEN_DIR) + "/config_mods_empty.png", 2, 400);
    EXPECT_TRUE(failure.empty()) << failure;
    // The window's background shows in the top-left corner (hand-computed: 8, 7, 13).
    EXPECT_EQ(image.at(2, 2).r, 8);
    EXPECT_EQ(image.at(2, 2).b, 13);

    ContextId config = get_config_context_id();
    // The click's handler works on elements of the config context, so the context is open around
    // it.
    config.open();
    menu->mods_folder_button->get_node()->click();
    config.close();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], vantic::mods::get_mods_directory());
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(ModMenuTest, ThreeModsAreListedSelectedAndToggledThroughTheModFunctions) {
    FakeMods fake;
    vantic::mods::set_mods_backend(fake.backend());
    init();
    ModMenu* menu = mod_menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->mod_entry_buttons.size(), 3u);
    EXPECT_TRUE(shown(menu->body_container));
    EXPECT_FALSE(shown(menu->empty_list_container));
    EXPECT_EQ(menu->active_mod_index, 0);
    EXPECT_EQ(fake.calls[0], "details qvc") << "the game's mods, without a rescan";
    EXPECT_EQ(text_of(menu->details_panel->name_label), "Alpha");
    EXPECT_EQ(text_of(menu->details_panel->version_label), "1.2.3");
    EXPECT_EQ(text_of(menu->details_panel->authors_label), "Authors: A, B");
    EXPECT_EQ(text_of(menu->details_panel->description_label), "About <b>Alpha</b>") << "markup shows as text";
    EXPECT_TRUE(menu->details_panel->toggle()->is_checked());
    EXPECT_FALSE(shown(menu->details_panel->requirement_label));
    // Beta is disabled, and a disabled mod's entry is drawn at half opacity.
    EXPECT_EQ(menu->mod_entry_buttons[1]->view()->get_node()->computed(qrml::PropertyId::Opacity).value, 0.5f);
    std::string failure =
        qrml::test::compare_golden(draw(), std::string(QVC_GOLDEN_DIR) + "/config_mods_three.png", 2, 400);
    EXPECT_TRUE(failure.empty()) << failure;

    ContextId config = get_config_context_id();
    config.open();
    menu->mod_selected(2);  // Gamma: required by Alpha, so on and locked
    config.close();
    update();
    EXPECT_EQ(text_of(menu->details_panel->authors_label), "Authors: C");
    // Gamma's own entry in the fake is false, so a checked toggle proves that the panel takes the
    // automatic state into account.
    EXPECT_TRUE(menu->details_panel->toggle()->is_checked());
    EXPECT_FALSE(menu->details_panel->toggle()->is_enabled());
    EXPECT_TRUE(shown(menu->details_panel->requirement_label));

    config.open();
    // The toggle acts on the selected mod, so Beta is selected first; otherwise the call would
    // name Gamma, which the previous step left selected.
    menu->mod_selected(1);
    menu->mod_toggled(true);
    menu->refresh_button->get_node()->click();
    config.close();
    update();
    EXPECT_EQ(fake.enabled["beta"], true);
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "enable beta on"), fake.calls.end());
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "scan"), fake.calls.end()) << "Refresh rescans";
    EXPECT_EQ(menu->active_mod_index, 0) << "a rebuilt list selects its first mod";
    // The test's rasteriser knows no uploaded thumbnails; any other engine message is a fault.
    std::erase_if(messages, [](const std::string& m) { return m.starts_with("texture '?/mods/"); });
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A drag hides the entry, lets a copy follow the pointer, opens a 128 gap where it would land and commits the
// order through the mod system when it ends.
TEST_F(ModMenuTest, DraggingAnEntryReordersThroughTheModSystem) {
    FakeMods fake;
    vantic::mods::set_mods_backend(fake.backend());
    init();
    ModMenu* menu = mod_menu();
    ASSERT_EQ(menu->mod_entry_buttons.size(), 3u);
    // Spacers sit around the entries, one more than there are entries: with three mods, slots 0 to
    // 2 lie before an entry and slot 3 lies after the last.
    ASSERT_EQ(menu->mod_entry_spacers.size(), 4u);
    ContextId config = get_config_context_id();
    qrml::Element* last = menu->mod_entry_buttons[2]->get_node();
    // Both positions are measured before the drag starts, because hiding the dragged entry and
    // opening a gap change the layout. This one lies 10 below the bottom edge of the last entry,
    // and first_y lies 20 below the top of the first.
    float below_all = last->absolute_offset().y + last->border_box_size().y + 10;
    float first_y = menu->mod_entry_buttons[0]->get_node()->absolute_offset().y + 20;
    fake.calls.clear();

    config.open();
    menu->mod_dragged(0, {100, first_y, DragPhase::Start});
    // No update has run since the drag began, so the test reads the property set on the element
    // itself and not its computed visibility.
    const qrml::Property* display = menu->mod_entry_buttons[0]->get_node()->local_property(qrml::PropertyId::Display);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->is_keyword(qrml::PropertyId::Display, "none")) << "the dragged entry is hidden";
    EXPECT_EQ(menu->mod_entry_spacers[0]->height(), 128.0f) << "the gap keeps the list's length";
    menu->mod_dragged(0, {120, below_all, DragPhase::Move});
    menu->mod_dragged(0, {120, below_all, DragPhase::End});
    config.close();
    update();
    ASSERT_FALSE(fake.calls.empty());
    // The slot counts the dragged entry too. Taking Alpha out of position 0 moves everything
    // behind it up by one, so slot 3 becomes index 3 - 1 = 2.
    EXPECT_EQ(fake.calls[0], "index qvc alpha 2") << "below every middle: slot 3, new index 2";
    // Alpha was selected at index 0 before the drag, so the selection is expected to end at the
    // index it was dropped on.
    EXPECT_EQ(menu->active_mod_index, 2);
    EXPECT_EQ(menu->mod_entry_spacers[3]->height(), 0.0f);
    EXPECT_TRUE(menu->mod_entry_buttons[0]->get_node()->is_visible());
    EXPECT_FALSE(menu->floating_entry_view->get_node()->is_visible());

    // Dropped where it started: its own index, order unchanged.
    fake.calls.clear();
    config.open();
    // Entries are 128 apart, so this point lies 20 below the top of the second entry. That entry
    // is still Beta, because the fake ignored the first reorder and lists the mods in their old
    // order.
    menu->mod_dragged(1, {100, first_y + 128, DragPhase::Start});
    menu->mod_dragged(1, {100, first_y + 128, DragPhase::End});
    config.close();
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls[0], "index qvc beta 1");
}

TEST_F(ModMenuTest, RefreshRequestsWaitForTheMenuAndItsNextUpdate) {
    FakeMods fake;
    vantic::mods::set_mods_backend(fake.backend());
    update_mod_list(true);  // no menu yet: nothing happens
    EXPECT_TRUE(fake.calls.empty());
    init();
    // init() has already read the list once; without clearing, that call would hide whether the
    // request itself did something.
    fake.calls.clear();
    update_mod_list(true);
    EXPECT_TRUE(fake.calls.empty()) << "the refresh waits for the update";
    update();
    ASSERT_FALSE(fake.calls.empty());
    // The scan has to come before the list is read again, or the rebuilt list would miss what the
    // scan found.
    EXPECT_EQ(fake.calls[0], "scan");
}

// A renderer whose set-up fails destroys every context after the menus were built; the game's start and a
// refresh must then leave the gone menu alone instead of stopping the program on a stale context.
TEST_F(ModMenuTest, RequestsAfterTheContextsWereDestroyedDoNothing) {
    FakeMods fake;
    vantic::mods::set_mods_backend(fake.backend());
    init();
    destroy_all_contexts();
    // Drops the calls made by init(), so whatever is logged below could only come from the two
    // requests.
    fake.calls.clear();
    process_game_started();
    update_mod_list(true);
    EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace vanticui
