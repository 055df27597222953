// The mods tab over the runtime's mod functions: the answers of a program without mods, and a recording fake
// with three mods. The tab is drawn by the engine's CPU rasteriser and compared with golden PNGs (regenerate with
// QRML_UPDATE_GOLDENS=1 build/tests/menus_mod_menu_tests).
#include "ui/menus/mod_menu.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mod_menu_fixture.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/menus/custom_elements.h"

namespace vanticui {
namespace {

using test::FakeMods;
using test::ModMenuTest;

TEST_F(ModMenuTest, WithoutModsTheTabSaysSoAndTheFooterStillWorks) {
    init();
    ModMenu* menu = mod_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->active_mod_index, -1);
    EXPECT_FALSE(shown(menu->body_container));
    EXPECT_TRUE(shown(menu->empty_list_container));
    EXPECT_NE(text_of(menu->empty_list_container).find("You have no mods. Go get some!"), std::string::npos);
    const qrml::test::Image& image = draw();
    std::string failure = qrml::test::compare_golden(image, golden("config_mods_empty.png"), 2, 400);
    EXPECT_TRUE(failure.empty()) << failure;
    // The window's background shows in the top-left corner (hand-computed: 8, 7, 13).
    EXPECT_EQ(image.at(2, 2).r, 8);
    EXPECT_EQ(image.at(2, 2).b, 13);

    ContextId config = get_config_context_id();
    config.open();
    menu->mods_folder_button->get_node()->click();
    config.close();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], vantic::mods::get_mods_directory());
    EXPECT_TRUE(messages.empty()) << messages.front();
}

std::vector<std::string> folder_boxes;

// Without the desktop's folder opener on the PATH, the button says what is missing and where the folder is.
TEST_F(ModMenuTest, WithoutXdgOpenTheModsFolderButtonSaysWhatIsMissing) {
    init();
    ModMenu* menu = mod_menu();
    ASSERT_NE(menu, nullptr);
    set_folder_opener({});
    set_message_box_backend([](const char*, const char* text) { folder_boxes.emplace_back(text); });
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    ContextId config = get_config_context_id();
    config.open();
    menu->mods_folder_button->get_node()->click();
    config.close();
    setenv("PATH", saved_path.c_str(), 1);
    set_message_box_backend(nullptr);
    ASSERT_EQ(folder_boxes.size(), 1u);
    EXPECT_NE(folder_boxes[0].find("it needs the program \"xdg-open\", which is not installed"), std::string::npos);
    EXPECT_NE(folder_boxes[0].find(vantic::mods::get_mods_directory().string()), std::string::npos) << folder_boxes[0];
}

TEST_F(ModMenuTest, ThreeModsAreListedSelectedAndToggledThroughTheModFunctions) {
    FakeMods fake;
    fake.install();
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
    EXPECT_EQ(menu->mod_entry_buttons[1]->view()->get_node()->computed(qrml::PropertyId::Opacity).value, 0.5f);
    const qrml::test::Image& image = draw();
    std::string failure = qrml::test::compare_golden(image, golden("config_mods_three.png"), 2, 400);
    EXPECT_TRUE(failure.empty()) << failure;
    // The checked knob keeps a gap to the track's right border (2 px): 4 px of dark track, then the green knob.
    qrml::Element* track = menu->details_panel->toggle()->get_node();
    int right = int(track->absolute_offset().x + track->border_box_size().x);
    int mid = int(track->absolute_offset().y + track->border_box_size().y / 2);
    EXPECT_LT(image.at(right - 4, mid).g, 60) << "gap before the border";
    EXPECT_GT(image.at(right - 8, mid).g, 150) << "the knob";
    EXPECT_GT(image.at(right - 1, mid).g, 150) << "the border";

    ContextId config = get_config_context_id();
    config.open();
    menu->mod_selected(2);  // Gamma: required by Alpha, so on and locked
    config.close();
    update();
    EXPECT_EQ(text_of(menu->details_panel->authors_label), "Authors: C");
    EXPECT_TRUE(menu->details_panel->toggle()->is_checked());
    EXPECT_FALSE(menu->details_panel->toggle()->is_enabled());
    EXPECT_TRUE(shown(menu->details_panel->requirement_label));

    config.open();
    menu->mod_selected(1);
    menu->mod_toggled(true);
    menu->refresh_button->get_node()->click();
    config.close();
    update();
    EXPECT_EQ(fake.enabled["beta"], true);
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "enable beta on"), fake.calls.end());
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "scan"), fake.calls.end()) << "Refresh rescans";
    EXPECT_EQ(menu->active_mod_index, 0) << "a rebuilt list selects its first mod";
    EXPECT_EQ(engine_faults(), std::vector<std::string>{});
}

// Mods the scan could not open are listed after the others, greyed, each with its reason; they are not entries of
// the load order, and with no good mod the list shows them instead of saying there are no mods.
TEST_F(ModMenuTest, BrokenModsAreListedGreyedWithTheirReasons) {
    FakeMods fake;
    fake.broken = {{"comma", "Failed to parse mod's mod.json (parse error at line 4, column 3: syntax error)"},
                   {"noid", "Missing required field in mod.json (id)"}};
    fake.listed.resize(1);
    fake.install();
    init();
    ModMenu* menu = mod_menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->mod_entry_buttons.size(), 1u);
    ASSERT_EQ(menu->broken_entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string text = text_of(menu->broken_entries[i]);
        EXPECT_NE(text.find(fake.broken[i].name), std::string::npos) << text;
        EXPECT_NE(text.find("Broken: " + fake.broken[i].reason), std::string::npos) << text;
        EXPECT_TRUE(shown(menu->broken_entries[i]));
        EXPECT_LT(menu->broken_entries[i]->get_node()->computed(qrml::PropertyId::Opacity).value, 1.0f);
    }
    EXPECT_GT(menu->broken_entries[0]->get_node()->absolute_offset().y,
              menu->mod_entry_buttons.back()->get_node()->absolute_offset().y);
    const qrml::test::Image& image = draw();
    std::string failure = qrml::test::compare_golden(image, golden("config_mods_broken.png"), 2, 400);
    EXPECT_TRUE(failure.empty()) << failure;

    fake.listed.clear();
    ContextId config = get_config_context_id();
    config.open();
    menu->refresh_mods(false);
    config.close();
    update();
    EXPECT_TRUE(shown(menu->body_container));
    EXPECT_FALSE(shown(menu->empty_list_container));
    EXPECT_EQ(menu->active_mod_index, -1);
    EXPECT_EQ(menu->broken_entries.size(), 2u);
    EXPECT_EQ(engine_faults(), std::vector<std::string>{});
}

// A drag hides the entry, lets a copy follow the pointer, opens a 128 gap where it would land and commits the
// order through the mod system when it ends.
TEST_F(ModMenuTest, DraggingAnEntryReordersThroughTheModSystem) {
    FakeMods fake;
    fake.install();
    init();
    ModMenu* menu = mod_menu();
    ASSERT_EQ(menu->mod_entry_buttons.size(), 3u);
    ASSERT_EQ(menu->mod_entry_spacers.size(), 4u);
    ContextId config = get_config_context_id();
    qrml::Element* last = menu->mod_entry_buttons[2]->get_node();
    float below_all = last->absolute_offset().y + last->border_box_size().y + 10;
    float first_y = menu->mod_entry_buttons[0]->get_node()->absolute_offset().y + 20;
    fake.calls.clear();

    config.open();
    menu->mod_dragged(0, {100, first_y, DragPhase::Start});
    const qrml::Property* display = menu->mod_entry_buttons[0]->get_node()->local_property(qrml::PropertyId::Display);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->is_keyword(qrml::PropertyId::Display, "none")) << "the dragged entry is hidden";
    EXPECT_EQ(menu->mod_entry_spacers[0]->height(), 128.0f) << "the gap keeps the list's length";
    menu->mod_dragged(0, {120, below_all, DragPhase::Move});
    menu->mod_dragged(0, {120, below_all, DragPhase::End});
    config.close();
    update();
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls[0], "index qvc alpha 2") << "below every middle: slot 3, new index 2";
    EXPECT_EQ(menu->active_mod_index, 2);
    EXPECT_EQ(menu->mod_entry_spacers[3]->height(), 0.0f);
    EXPECT_TRUE(menu->mod_entry_buttons[0]->get_node()->is_visible());
    EXPECT_FALSE(menu->floating_entry_view->get_node()->is_visible());

    // Dropped where it started: its own index, order unchanged.
    fake.calls.clear();
    config.open();
    menu->mod_dragged(1, {100, first_y + 128, DragPhase::Start});
    menu->mod_dragged(1, {100, first_y + 128, DragPhase::End});
    config.close();
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls[0], "index qvc beta 1");
}

TEST_F(ModMenuTest, RefreshRequestsWaitForTheMenuAndItsNextUpdate) {
    FakeMods fake;
    fake.install();
    update_mod_list(true);  // no menu yet: nothing happens
    EXPECT_TRUE(fake.calls.empty());
    init();
    fake.calls.clear();
    update_mod_list(true);
    EXPECT_TRUE(fake.calls.empty()) << "the refresh waits for the update";
    update();
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls[0], "scan");
}

// A renderer whose set-up fails destroys every context after the menus were built; the game's start and a
// refresh must then leave the gone menu alone instead of stopping the program on a stale context.
TEST_F(ModMenuTest, RequestsAfterTheContextsWereDestroyedDoNothing) {
    FakeMods fake;
    fake.install();
    init();
    destroy_all_contexts();
    fake.calls.clear();
    process_game_started();
    update_mod_list(true);
    EXPECT_TRUE(fake.calls.empty());
}

// The two screens' elements are made by their tags' instancers while each document is read: the mods tab's element
// holds the menu the program uses, the sub-menu document's element the configuration screen that menu opens.
TEST_F(ModMenuTest, TheDocumentsTagsMakeTheElementsThatHoldTheirScreens) {
    init();
    ModMenu* menu = mod_menu();
    ASSERT_NE(menu, nullptr);
    auto* host = dynamic_cast<ElementModMenu*>(menu->get_node()->parent());
    ASSERT_NE(host, nullptr) << "the menu is not built in a vantic-mod-menu element";
    EXPECT_EQ(host->owner_document(), get_config_context_id().get_document());

    ContextId sub = get_config_sub_menu_context_id();
    sub.open();
    auto* sub_host = dynamic_cast<ElementConfigSubMenu*>(sub.get_document()->get_element_by_id("config_sub_menu"));
    sub.close();
    ASSERT_NE(sub_host, nullptr);
    ASSERT_NE(sub_host->get_config_sub_menu_element(), nullptr);
    EXPECT_EQ(sub_host->get_config_sub_menu_element(), menu->config_sub_menu);
    EXPECT_EQ(menu->config_sub_menu->get_node()->parent(), sub_host);
    EXPECT_TRUE(engine_faults().empty()) << engine_faults().front();
}

// Another document with the tag gets a menu of its own, which replaces the one `mod_menu()` gives; the element
// fills its parent whatever that parent's size.
TEST_F(ModMenuTest, EachMenuElementReplacesTheMenuAndFillsItsParent) {
    init();
    ModMenu* first = mod_menu();
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "two_menus.rml";
    {
        std::ofstream out(file);
        out << "<rml><body><div id=\"box\" style=\"width: 320px; height: 180px;\"><vantic-mod-menu/></div></body>"
               "</rml>";
    }
    ContextId other = create_context(file);
    ModMenu* second = mod_menu();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    other.open();
    qrml::Element* box = other.get_document()->get_element_by_id("box");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->child_count(), 1u);
    qrml::Element* host = box->child(0);
    EXPECT_EQ(second->get_node()->parent(), host);
    host->layout_now();
    EXPECT_EQ(host->border_box_size().x, 320.f);
    EXPECT_EQ(host->border_box_size().y, 180.f);
    other.close();
    forget_mod_menu();
    destroy_context(other);
    std::filesystem::remove(file);
}

// A document refused after its menu element was made builds no menu: the program's menu and its configuration
// screen stay as they were.
TEST_F(ModMenuTest, ARefusedDocumentBuildsNoMenu) {
    init();
    ModMenu* first = mod_menu();
    ASSERT_NE(first, nullptr);
    ContextId sub = get_config_sub_menu_context_id();
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "refused_menu.rml";
    std::ofstream(file) << "<rml><body><div><vantic-mod-menu/></span></body></rml>";
    ContextId refused = create_context(file);
    EXPECT_EQ(mod_menu(), first);
    EXPECT_EQ(get_config_sub_menu_context_id(), sub);
    EXPECT_TRUE(sub.exists());
    EXPECT_EQ(first->config_sub_menu->get_node()->owner_document(), sub.get_document());
    destroy_context(refused);
    std::filesystem::remove(file);
}

// Outside document loading, a registered tag still makes its element (with its screen) for a parent's document;
// any other tag makes nothing. The sub-menu's element shows and hides itself.
TEST_F(ModMenuTest, CustomElementsAreMadeByTagOutsideLoading) {
    init();
    ContextId config = get_config_context_id();
    config.open();
    qrml::Element* parent = config.get_document();
    for (const char* tag : {"Vantic-Mod-Menu", "div", ""}) EXPECT_EQ(create_custom_element(parent, tag), nullptr);
    std::unique_ptr<qrml::Element> made = create_custom_element(parent, "vantic-config-sub-menu");
    auto* sub = dynamic_cast<ElementConfigSubMenu*>(made.get());
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(sub->get_config_sub_menu_element(), nullptr);
    EXPECT_EQ(sub->owner_document(), parent->owner_document());
    const struct {
        bool shown;
        const char* display;
    } cases[] = {{false, "none"}, {true, "block"}, {false, "none"}};
    for (const auto& c : cases) {
        sub->set_display(c.shown);
        const qrml::Property* display = sub->local_property(qrml::PropertyId::Display);
        ASSERT_NE(display, nullptr);
        EXPECT_TRUE(display->is_keyword(qrml::PropertyId::Display, c.display)) << c.shown;
    }
    // The document keeps the node as long as the context keeps the screen built in it.
    parent->append_child(std::move(made));
    config.close();
}

}  // namespace
}  // namespace vanticui
