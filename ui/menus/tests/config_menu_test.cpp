/*
 * Checks how the settings menu changes tabs, picks what to focus, closes, and asks before
 * unapplied graphics options are lost. The fixture loads a small six-tab document and installs
 * lambdas as the menu's services; the action ones append a name to one shared list, so tests
 * compare the order of actions as well as their presence. Live graphics settings are a plain
 * member, which shows whether pending options were applied. Services, prompt view and capture
 * state live outside the fixture, so TearDown clears them for the next test.
 */
#include "ui/menus/config_menu.h"

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "prompt_fake.h"
#include "ui/engine/controls.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

// Panel 0 puts a hidden checkbox ahead of the visible one and panel 2 has nothing to focus. The
// other panels hold one input each, whose id tells which tab took the focus.
constexpr const char* kTabs = R"(<rml><body>
<tabset id="config_tabset">
<tab>General</tab><tab>Controls</tab><tab>Graphics</tab><tab>Sound</tab><tab>Mods</tab><tab>Debug</tab>
<panel><div style="display: none"><input id="hidden" type="checkbox"/></div><input id="general" type="checkbox"/></panel>
<panel><div><input id="controls" type="range"/></div></panel>
<panel><p>nothing to focus</p></panel>
<panel><input id="sound" type="range"/></panel>
<panel><input id="mods" type="checkbox"/></panel>
<panel><input id="debug" type="checkbox"/></panel>
</tabset></body></rml>)";

class ConfigMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc = host.context->load_document_from_memory(kTabs, "config_menu.rml");
        ASSERT_NE(doc, nullptr);
        doc->show();
        tabset = dynamic_cast<qrml::ElementTabSet*>(doc->get_element_by_id("config_tabset"));
        ASSERT_NE(tabset, nullptr);
        ConfigMenuServices s;
        // These lambdas read the fixture's members when called, so a test changes what the menu
        // sees just by assigning game_started or sub_menu_shown.
        s.tabset = [this] { return tabset; };
        s.save_config = [this] { calls.push_back("save"); };
        s.is_game_started = [this] { return game_started; };
        s.is_sub_menu_shown = [this] { return sub_menu_shown; };
        s.hide_sub_menu = [this] { calls.push_back("hide_sub_menu"); };
        s.hide_config = [this] { calls.push_back("hide_config"); };
        s.show_launcher = [this] { calls.push_back("launcher"); };
        s.quit = [this] { calls.push_back("quit"); };
        set_config_menu_services(s);
        view.ui_lock = &ui_lock;
        set_prompt_view(&view, &ui_lock);
        GraphicsServices g;
        g.get_graphics_config = [this] { return live; };
        g.set_graphics_config = [this](const palimon::renderer::GraphicsConfig& c) { live = c; };
        g.get_extra_config = [] { return qvc::ExtraGraphicsConfig{}; };
        g.set_extra_config = [](const qvc::ExtraGraphicsConfig&) {};
        set_graphics_services(g);
        reset_graphics_tab();
        // Pending options start equal to the live ones, so closing asks nothing until a test edits
        // new_options.
        graphics_tab().new_options = live;
    }
    // The installed lambdas capture this fixture and would dangle once it is destroyed, so empty
    // services take their place.
    void TearDown() override {
        set_config_menu_services({});
        set_prompt_view(nullptr, nullptr);
        set_graphics_services({});
        capture_state() = CaptureState{};
    }
    std::string focused() {
        qrml::Element* f = host.context->focus_element();
        return f ? f->id() : "";
    }

    test::ModelHost host;
    qrml::Document* doc = nullptr;
    qrml::ElementTabSet* tabset = nullptr;
    std::vector<std::string> calls;
    bool game_started = false;
    bool sub_menu_shown = false;
    palimon::renderer::GraphicsConfig live;
    std::recursive_mutex ui_lock;
    test::RecordingPromptView view;
};

TEST_F(ConfigMenuTest, CyclingMovesTabAndFocus) {
    struct Case {
        int from, delta, to;
        const char* focus;
    };
    // Cycling wraps over tabs 0 to 4 and does not land on tab 5, though it can start there: the
    // target is (from + delta) modulo 5, made non-negative. From 5, +1 gives 6 and so tab 1; from
    // 1, -6 gives -5 and so tab 0.
    const Case cases[] = {{4, 1, 0, "general"}, {0, -1, 4, "mods"},    {5, 1, 1, "controls"},
                          {5, -1, 4, "mods"},   {1, -6, 0, "general"}, {3, 1, 4, "mods"}};
    for (const Case& c : cases) {
        tabset->set_active_tab(c.from);
        EXPECT_TRUE(config_cycle_tab(c.delta));
        EXPECT_EQ(tabset->active_tab(), c.to) << c.from << " " << c.delta;
        EXPECT_EQ(focused(), c.focus) << c.from << " " << c.delta;
    }
    tabset->set_active_tab(1);
    std::string before = focused();
    EXPECT_TRUE(config_cycle_tab(1)) << "a panel without focusable elements still counts";
    EXPECT_EQ(tabset->active_tab(), 2);
    EXPECT_EQ(focused(), before) << "focus stays where it was";
}

TEST_F(ConfigMenuTest, CyclingRefusedDuringCaptureOrWithoutTabset) {
    tabset->set_active_tab(2);
    // An index other than -1 stands for a binding being captured, and the tab must then stay put.
    capture_state().scanned_input_index = 3;
    EXPECT_FALSE(config_cycle_tab(1));
    EXPECT_EQ(tabset->active_tab(), 2);
    // Capture is ended first, so that the second refusal can only come from the missing tab set.
    capture_state().scanned_input_index = -1;
    set_config_menu_services({});
    EXPECT_FALSE(config_cycle_tab(1));
    set_config_tab(3);  // no tab set: nothing happens
}

TEST_F(ConfigMenuTest, RequestedTabs) {
    // An index outside 0 to 5 falls back to tab 0 and is not clamped to the nearest end: 6 opens
    // 0, not 5. Tab 5 itself can be requested directly.
    for (auto [tab, index] : {std::pair{1, 1}, std::pair{6, 0}, std::pair{-2, 0}, std::pair{5, 5}}) {
        set_config_tab(tab);
        EXPECT_EQ(tabset->active_tab(), index) << tab;
    }
}

TEST_F(ConfigMenuTest, FirstFocusableSkipsHiddenSubtrees) {
    qrml::Element* panels = get_child_by_tag(tabset, "panels");
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(get_child_by_tag(tabset, "Panels"), nullptr) << "exact bytes";
    doc->layout_now();
    // The hidden checkbox comes first in this panel under a display: none parent, so getting the
    // second input shows that the whole hidden subtree is passed over.
    EXPECT_EQ(first_focusable(panels->child(0))->id(), "general");
    EXPECT_EQ(first_focusable(panels->child(2)), nullptr);
}

TEST_F(ConfigMenuTest, CloseFlow) {
    struct Case {
        bool game_started, sub_menu_shown;
        std::vector<std::string> calls;
    };
    // Saving comes first in each case. An open sub menu is hidden in place of the settings menu,
    // and the launcher returns only when no game is running.
    const Case cases[] = {{false, false, {"save", "hide_config", "launcher"}},
                          {true, false, {"save", "hide_config"}},
                          {false, true, {"save", "hide_sub_menu", "launcher"}}};
    for (const Case& c : cases) {
        calls.clear();
        game_started = c.game_started;
        sub_menu_shown = c.sub_menu_shown;
        close_config_menu();
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(view.shown);
    }
}

TEST_F(ConfigMenuTest, ChangedGraphicsAskFirst) {
    graphics_tab().new_options.msaa_option = palimon::renderer::Antialiasing::MSAA8X;
    close_config_menu();
    EXPECT_TRUE(calls.empty()) << "the menu stays until answered";
    ASSERT_TRUE(view.shown);
    EXPECT_EQ(view.content.title, "Graphics options have changed");
    EXPECT_EQ(view.content.focus_index, 1);
    // Confirming applies the pending options and then runs the close sequence that was held back.
    run_confirm_callback();
    EXPECT_EQ(live.msaa_option, palimon::renderer::Antialiasing::MSAA8X);
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "hide_config", "launcher"}));

    calls.clear();
    // Live is MSAA8X by now, so None counts as a fresh change and the next close asks again.
    graphics_tab().new_options.msaa_option = palimon::renderer::Antialiasing::None;
    close_config_menu();
    qvc::open_quit_game_prompt();  // replacing the question discards and closes
    EXPECT_EQ(graphics_tab().new_options.msaa_option, palimon::renderer::Antialiasing::MSAA8X);
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "hide_config", "launcher"}));
    EXPECT_EQ(view.content.title, "Are you sure you want to quit?");
    // The callback now belongs to the quit question, so confirming it must quit and not apply the
    // discarded graphics change.
    run_confirm_callback();
    EXPECT_EQ(calls.back(), "quit");
}

// The quit question names what closes: the running game, or with none running (settings opened from the launcher)
// the program alone.
TEST_F(ConfigMenuTest, QuitQuestionSaysWhatCloses) {
    for (const auto& [running, text] :
         {std::pair{true, "The current game will be closed."}, std::pair{false, "Quorvan Blocks will close."}}) {
        game_started = running;
        qvc::open_quit_game_prompt();
        ASSERT_TRUE(view.shown);
        EXPECT_EQ(view.content.text, text);
        EXPECT_EQ(view.content.focus_index, 1) << "Cancel is focused";
        // Closing between passes lets the second question open afresh instead of replacing one
        // still shown.
        close_prompt();
    }
}

TEST_F(ConfigMenuTest, KeysWhilePromptOpenAreIgnored) {
    graphics_tab().new_options.msaa_option = palimon::renderer::Antialiasing::MSAA4X;
    // 17 + 256 is 273, whose low byte is 17, so the key must still be recognised with a higher bit
    // set.
    qrml::Event f(doc, "keydown", {{"key_identifier", qrml::Variant(17 + 256)}});
    config_keydown(f);
    EXPECT_EQ(live.msaa_option, palimon::renderer::Antialiasing::MSAA4X) << "F applies; low byte compared";
    // With None pending against a live MSAA4X, Escape has to raise the question instead of
    // closing.
    graphics_tab().new_options.msaa_option = palimon::renderer::Antialiasing::None;
    qrml::Event escape(doc, "keydown", {{"key_identifier", qrml::Variant(81)}});
    config_keydown(escape);
    ASSERT_TRUE(view.shown);
    // If keys got through here, F would apply None and change the live level; Escape must not add
    // any close action either.
    config_keydown(f);
    config_keydown(escape);
    EXPECT_EQ(live.msaa_option, palimon::renderer::Antialiasing::MSAA4X);
    EXPECT_TRUE(calls.empty());
    close_prompt();
}

}  // namespace
}  // namespace vanticui
