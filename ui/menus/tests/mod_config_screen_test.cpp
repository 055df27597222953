// The mod configuration screen opened from the mods tab's "Configure" over the recording fake: its rows, the
// engine's key navigation through them, changes reaching the mod functions, the description area, "Back", the
// texture-pack switch, and the mods tab's navigation with mods. The screen is compared with a golden PNG
// (regenerate with QRML_UPDATE_GOLDENS=1 build/tests/menus_mod_menu_tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

#include "mod_menu_fixture.h"
#include "ui/engine/controls.h"
#include "ui/engine/focus.h"
#include "ui/engine/input.h"
#include "ui/menus/config_sub_menu.h"

namespace vanticui {
namespace {

using test::add_option;
using test::enum_option;
using test::FakeMods;
using test::number_option;
using test::text_option;

// The list is static because the box backend is a plain function that cannot reach the fixture. It
// lives as long as the test program, so `SetUp` clears it or one test would see another's
// messages.
std::vector<std::string>& boxes() {
    static std::vector<std::string> shown;
    return shown;
}
void record_box(const char*, const char* text) { boxes().push_back(text); }

bool has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Climbs the parent links and counts the element itself as inside. A null `e`, as when nothing has
// the focus, gives false.
bool inside(qrml::Element* e, qrml::Element* ancestor) {
    for (; e != nullptr; e = e->parent()) {
        if (e == ancestor) return true;
    }
    return false;
}

// Builds the settings over a fake whose mods sit at index 0 Alpha, 1 Beta and 2 Gamma. Tests
// change the sub-menu's controls through `in_sub_menu`, while keys and the mouse go straight to
// the engine context.
class ModConfigScreen : public test::ModMenuTest {
protected:
    void SetUp() override {
        ModMenuTest::SetUp();
        boxes().clear();
        set_message_box_backend(&record_box);
        // The switch writes to the same list as the fake's own calls, so a test can check that
        // "set" comes before "pack". The lambda holds this fixture; the base `TearDown` removes
        // it.
        set_texture_pack_switch(
            [this](const std::string& id, bool on) { fake.calls.push_back("pack " + id + (on ? " on" : " off")); });
        // Alpha: every kind of row, a boolean and an option without a value (no rows), an index past its choices.
        vantic::config::ConfigSchema& alpha = fake.schemas["alpha"];
        add_option(alpha, number_option("volume", 0, 100, 1, true));
        add_option(alpha, number_option("scale", 0, 10, 0.5, false));
        add_option(alpha, text_option("nick"));
        add_option(alpha, enum_option("mode", {"Low", "Mid", "High"}));
        add_option(alpha, test::bool_option("flag"));
        // "ghost" gets no entry in `fake.values` below, which is what keeps it off the screen.
        add_option(alpha, enum_option("ghost", {"A", "B"}));
        add_option(alpha, enum_option("past", {"A", "B"}));
        // The C++ type of each value matches its option's kind: double for a number, string for
        // text, unsigned index for a choice, bool for a flag. The 7 for "past" lies outside its
        // two choices.
        fake.values[{"alpha", "volume"}] = 40.0;
        fake.values[{"alpha", "scale"}] = 2.5;
        fake.values[{"alpha", "nick"}] = std::string("Kip");
        fake.values[{"alpha", "mode"}] = 1u;
        fake.values[{"alpha", "flag"}] = true;
        fake.values[{"alpha", "past"}] = 7u;
        // Beta: only a boolean, so its screen has no rows; Gamma has no options and no screen.
        add_option(fake.schemas["beta"], test::bool_option("flag"));
        fake.values[{"beta", "flag"}] = false;
        // The fake goes in before `init()`, whose first update fills the list from the mod
        // functions.
        fake.install();
        init();
        menu = mod_menu();
        // A fatal failure in `SetUp` keeps the test body from running, so the tests use `menu` and
        // `sub` without checking them again.
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->config_sub_menu, nullptr);
        sub = menu->config_sub_menu;
    }
    void TearDown() override {
        set_message_box_backend(nullptr);
        ModMenuTest::TearDown();
    }
    // `update()` opens and closes the menu contexts itself, so the context opened for `f` is
    // closed before it runs.
    void in_settings(const std::function<void()>& f) {
        ContextId config = get_config_context_id();
        config.open();
        f();
        config.close();
        update();
    }
    void in_sub_menu(const std::function<void()>& f) {
        ContextId id = get_config_sub_menu_context_id();
        id.open();
        f();
        id.close();
        update();
    }
    // The mod is selected first because "Configure" acts on the selected mod. The update at the
    // end of `in_settings` then applies what the click queued.
    void configure(uint32_t mod) {
        in_settings([&] {
            menu->mod_selected(mod);
            menu->details_panel->configure()->get_node()->click();
        });
    }
    // Gives the engine's element, not the framework's, so tests compare it with `get_node()`. It
    // can be null.
    qrml::Element* focused() { return ui_state->context->focus_element(); }
    void key(int k) {
        ui_state->context->process_key_down(k, 0);
        update();
    }

    FakeMods fake;
    ModMenu* menu = nullptr;
    // One screen object serves every mod within a test, so its title and rows must be read again
    // after each `configure`.
    ConfigSubMenu* sub = nullptr;
};

TEST_F(ModConfigScreen, ConfigureShowsOneRowPerOptionWithAValue) {
    EXPECT_TRUE(menu->details_panel->configure()->is_enabled());
    in_settings([&] { menu->mod_selected(2); });
    EXPECT_FALSE(menu->details_panel->configure()->is_enabled()) << "Gamma has no options";

    configure(0);
    EXPECT_TRUE(is_context_shown(get_config_sub_menu_context_id()));
    EXPECT_FALSE(is_context_shown(get_config_context_id()));
    EXPECT_EQ(text_of(sub->title_label), "Alpha");
    std::vector<std::string> rows;
    for (ConfigOptionElement* row : sub->option_elements) rows.push_back(row->get_option_id());
    // Seven options give five rows: "flag" is a boolean and "ghost" has no value. The rest keep
    // the schema's order.
    EXPECT_EQ(rows, (std::vector<std::string>{"volume", "scale", "nick", "mode", "past"}));
    // A row of the wrong kind casts to null and stops the test at the ASSERT below, before
    // anything is read through it.
    auto* volume = dynamic_cast<ConfigOptionSlider*>(sub->option_elements[0]);
    auto* scale = dynamic_cast<ConfigOptionSlider*>(sub->option_elements[1]);
    auto* nick = dynamic_cast<ConfigOptionTextInput*>(sub->option_elements[2]);
    auto* mode = dynamic_cast<ConfigOptionRadio*>(sub->option_elements[3]);
    auto* past = dynamic_cast<ConfigOptionRadio*>(sub->option_elements[4]);
    ASSERT_TRUE(volume && scale && nick && mode && past);
    EXPECT_EQ(text_of(volume->slider()->get_label()), "40%") << "percent: an integer percent";
    EXPECT_EQ(text_of(scale->slider()->get_label()), "2.5") << "otherwise one decimal";
    EXPECT_EQ(nick->text_input()->get_text(), "Kip");
    // The inner text runs the name and the choices together without separators.
    EXPECT_EQ(text_of(mode), "Name modeLowMidHigh");
    // The stored index 1 is "Mid", counted from 0.
    EXPECT_TRUE(mode->radio()->get_options()[1]->is_style_enabled("checked"));
    for (RadioOption* option : past->radio()->get_options()) {
        EXPECT_FALSE(option->is_style_enabled("checked")) << "a stored index past the choices selects none";
    }

    // The engine's own key navigation: "Back" leads down through the rows in order, and back up.
    in_sub_menu([&] { sub->back_button->focus(); });
    std::vector<ConfigOptionElement*> order;
    for (size_t i = 0; i < sub->option_elements.size(); ++i) {
        key(qrml::KI_DOWN);
        // The focus lands on a control within the row, not on the row itself, so the row is found
        // by climbing from the focused element.
        auto it = std::find_if(sub->option_elements.begin(), sub->option_elements.end(),
                               [&](ConfigOptionElement* row) { return inside(focused(), row->get_node()); });
        ASSERT_NE(it, sub->option_elements.end()) << "step " << i;
        order.push_back(*it);
    }
    // Compares pointers in order, so five presses must visit five different rows, from "volume" to
    // "past", skipping and repeating none.
    EXPECT_EQ(order, sub->option_elements);
    // Starting in the fifth row, four presses lead up to "volume" and the fifth to "Back".
    for (size_t i = 0; i < sub->option_elements.size(); ++i) key(qrml::KI_UP);
    EXPECT_EQ(focused(), sub->back_button->get_node());

    // One press from "Back" focuses "volume". The golden picture is drawn in this state, so a
    // change to the steps above can change the picture.
    key(qrml::KI_DOWN);
    EXPECT_EQ(text_of(sub->description_label), "About volume") << "the focused row is described";
    std::string failure = qrml::test::compare_golden(draw(), golden("config_sub_menu.png"), 2, 400);
    EXPECT_TRUE(failure.empty()) << failure;

    // Beta's only option is a boolean: a screen with its title and no rows, the description empty.
    in_sub_menu([&] { ConfigSubMenu::back_button_pressed(); });
    configure(1);
    EXPECT_EQ(text_of(sub->title_label), "Beta");
    EXPECT_TRUE(sub->option_elements.empty());
    // The description read "About volume" before, so the empty text shows that opening another
    // mod's screen resets it.
    EXPECT_EQ(text_of(sub->description_label), "");
    EXPECT_EQ(engine_faults(), std::vector<std::string>{});
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ModConfigScreen, ChangesReachTheModAtOnceAsTheOptionsOwnKind) {
    configure(0);
    // The plain casts rely on the row order and kinds that the test above checks.
    auto* volume = static_cast<ConfigOptionSlider*>(sub->option_elements[0]);
    auto* nick = static_cast<ConfigOptionTextInput*>(sub->option_elements[2]);
    auto* mode = static_cast<ConfigOptionRadio*>(sub->option_elements[3]);
    auto* past = static_cast<ConfigOptionRadio*>(sub->option_elements[4]);
    // Drops what opening the screen recorded, so the exact comparison below sees the click alone.
    fake.calls.clear();
    // Index 0 is the telling choice: a row that wrongly treated its out-of-range value as the
    // first choice would see no change here and store nothing.
    in_sub_menu([&] { past->radio()->get_options()[0]->get_node()->click(); });
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set alpha past u0"}) << "a row showing no choice stores the first";
    fake.calls.clear();
    // The slider starts at 40 with a step of 1, so two presses to the right store 41 and then 42.
    in_sub_menu([&] { volume->slider()->focus(); });
    key(qrml::KI_RIGHT);
    key(qrml::KI_RIGHT);
    in_sub_menu([&] { mode->radio()->get_options()[2]->get_node()->click(); });
    in_sub_menu([&] { nick->text_input()->focus(); });
    // The typed letter goes in after the stored "Kip", giving "Kipo".
    ui_state->context->process_text_input("o");
    update();
    // The letter before each value names its stored type: d for double, u for unsigned, s for
    // string. `has` is used because other calls may lie between these.
    EXPECT_TRUE(has(fake.calls, "set alpha volume d41.000000")) << ::testing::PrintToString(fake.calls);
    EXPECT_TRUE(has(fake.calls, "set alpha volume d42.000000"));
    EXPECT_TRUE(has(fake.calls, "set alpha mode u2"));
    EXPECT_TRUE(has(fake.calls, "set alpha nick sKipo"));

    // A value past the option's bounds is stored at the bound, in the option's own kind.
    fake.calls.clear();
    // Passes 250 straight to the handler, since the bounds are 0 to 100. The single expected call
    // also shows that the unclamped value never reaches the mod.
    in_sub_menu([&] { volume->slider_value_changed(250); });
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set alpha volume d100.000000"});
}

TEST_F(ModConfigScreen, TheDescriptionFollowsTheLastRowEnteredAndClearsWhenItIsLeft) {
    configure(0);
    ConfigOptionElement* volume = sub->option_elements[0];
    ConfigOptionElement* scale = sub->option_elements[1];
    // The point lies 10 px in from the row's top-left corner, which is enough to enter the row.
    auto centre = [](ConfigOptionElement* row) {
        qrml::Element* n = row->get_node();
        return std::pair<int, int>(int(n->absolute_offset().x + 10), int(n->absolute_offset().y + 10));
    };
    auto [vx, vy] = centre(volume);
    ui_state->context->process_mouse_move(vx, vy);
    update();
    EXPECT_EQ(text_of(sub->description_label), "About volume");
    // The pointer still rests on "volume" while the focus enters "scale", and the later entry
    // wins.
    in_sub_menu([&] { static_cast<ConfigOptionSlider*>(scale)->slider()->focus(); });
    EXPECT_EQ(text_of(sub->description_label), "About scale");
    // Moves the pointer off "volume". Its leaving must not clear the text, because "scale" was
    // entered after it.
    ui_state->context->process_mouse_move(2, 2);
    update();
    EXPECT_EQ(text_of(sub->description_label), "About scale") << "leaving another row keeps the focused one's";
    // Now the row being left is the one described, so the text clears.
    in_sub_menu([&] { sub->back_button->focus(); });
    EXPECT_EQ(text_of(sub->description_label), "");
}

TEST_F(ModConfigScreen, BackReturnsToTheSettingsWithTheFocusOnConfigure) {
    configure(0);
    // Clicks the button's node instead of calling the handler, so the button's connection is
    // tested too.
    in_sub_menu([&] { sub->back_button->get_node()->click(); });
    EXPECT_FALSE(is_context_shown(get_config_sub_menu_context_id()));
    EXPECT_TRUE(is_context_shown(get_config_context_id()));
    EXPECT_EQ(focused(), menu->details_panel->configure()->get_node());
}

TEST_F(ModConfigScreen, TheTexturePackSwitchStoresTheChoiceAndSwitchesThePack) {
    vantic::config::ConfigSchema& gamma = fake.schemas["gamma"];
    // An enum with exactly two choices is the form the special id needs: index 0 turns the pack
    // off, index 1 on.
    add_option(gamma, enum_option("_vantic_texture_pack_enabled", {"Off", "On"}));
    fake.values[{"gamma", "_vantic_texture_pack_enabled"}] = 1u;
    configure(2);
    ASSERT_EQ(sub->option_elements.size(), 1u);
    auto* row = dynamic_cast<ConfigOptionRadio*>(sub->option_elements[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->radio()->get_options()[1]->is_style_enabled("checked"));
    fake.calls.clear();
    // The row starts at "On", so each of the two clicks is a real change: 1 to 0, then back to 1.
    in_sub_menu([&] { row->radio()->get_options()[0]->get_node()->click(); });
    in_sub_menu([&] { row->radio()->get_options()[1]->get_node()->click(); });
    // The whole list is compared, so each choice must be stored before the pack is switched, and
    // neither may happen twice.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"set gamma _vantic_texture_pack_enabled u0", "pack gamma off",
                                                    "set gamma _vantic_texture_pack_enabled u1", "pack gamma on"}));
    EXPECT_TRUE(boxes().empty());
}

// The special id in a wrong form: one message each time the screen is built, and the option's ordinary row.
TEST_F(ModConfigScreen, TheTexturePackIdInAWrongFormGetsAMessageAndAnOrdinaryRow) {
    // `message_end` is the part after the lead that both messages share.
    struct Case {
        vantic::config::ConfigOption option;
        vantic::config::ConfigValue value;
        std::string message_end;
        std::string row_type;
    };
    std::vector<Case> cases = {
        {number_option("_vantic_texture_pack_enabled", 0, 1, 1, false), 1.0, "but the config option is not an enum.",
         "ConfigOptionSlider"},
        {enum_option("_vantic_texture_pack_enabled", {"Off", "Low", "High"}), 2u,
         "but the config option doesn't have exactly 2 values.", "ConfigOptionRadio"},
    };
    for (const Case& c : cases) {
        // Both cases use the same mod and id. Without the reset the second would add its option to
        // the first's, and the screen would not have the one row expected.
        fake.schemas["gamma"] = {};
        add_option(fake.schemas["gamma"], c.option);
        fake.values[{"gamma", "_vantic_texture_pack_enabled"}] = c.value;
        // Cleared per case, because the check below expects exactly one message for each build of
        // the screen.
        boxes().clear();
        configure(2);
        std::string lead =
            "Mod has the special config option id for enabling an HD texture pack (\"_vantic_texture_pack_enabled\"), ";
        EXPECT_EQ(boxes(), std::vector<std::string>{lead + c.message_end});
        ASSERT_EQ(sub->option_elements.size(), 1u);
        EXPECT_EQ(sub->option_elements[0]->get_type_name(), c.row_type);
        // Returns to the settings, from which the next case opens the screen again.
        in_sub_menu([&] { ConfigSubMenu::back_button_pressed(); });
    }
}

// From the mods tab's button, the arrow keys alone reach every entry, the toggle, "Configure" and the footer.
TEST_F(ModConfigScreen, ArrowKeysReachEveryControlOfTheModsTab) {
    ContextId config = get_config_context_id();
    qrml::Document* doc = config.get_document();
    qrml::Element* tab = doc->get_element_by_id("tab_mods");
    ASSERT_NE(tab, nullptr);
    const qrml::Property* down = tab->local_property(qrml::PropertyId::NavDown);
    ASSERT_NE(down, nullptr);
    // The tab's downward link names the first entry by its id.
    EXPECT_EQ(down->text, "#" + menu->mod_entry_buttons[0]->get_id());

    std::set<qrml::Element*> wanted;
    // The casts give the list one element type, since the controls are of different classes.
    for (Element* e :
         {static_cast<Element*>(menu->details_panel->toggle()), static_cast<Element*>(menu->details_panel->configure()),
          static_cast<Element*>(menu->install_mods_button), static_cast<Element*>(menu->refresh_button),
          static_cast<Element*>(menu->mods_folder_button)}) {
        wanted.insert(e->get_node());
    }
    for (ModEntryButton* b : menu->mod_entry_buttons) wanted.insert(b->get_node());
    std::set<qrml::Element*> reached = {tab};
    std::deque<qrml::Element*> queue = {tab};
    // A breadth-first walk: each element reached for the first time is queued once, so the walk
    // ends when the four keys lead nowhere new.
    while (!queue.empty()) {
        qrml::Element* from = queue.front();
        queue.pop_front();
        for (int k : {qrml::KI_UP, qrml::KI_DOWN, qrml::KI_LEFT, qrml::KI_RIGHT}) {
            // The key before moved the focus, so it is put back to try each direction from the
            // same element.
            from->focus(true);
            key(k);
            qrml::Element* now = focused();
            // Entering an entry selects its mod, which changes the details' navigation; walking on from there
            // follows the menu as the player would see it.
            if (now && reached.insert(now).second) queue.push_back(now);
        }
    }
    std::vector<std::string> missing;
    // Elements reached beyond the wanted ones are fine; only missing ones fail, named by id and
    // the start of their text.
    for (qrml::Element* e : wanted) {
        if (!reached.count(e)) missing.push_back(e->id() + " " + e->inner_text().substr(0, 20));
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace vanticui
