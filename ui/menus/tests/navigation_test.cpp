// From each settings tab's first focus, the arrow keys, Tab and Shift+Tab, and the controller's d-pad as the
// framework translates it, reach every focusable control the tab shows (compared with the tree's focusable set).
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "game/settings/settings_files.h"
#include "support/cpu_raster.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/context.h"
#include "ui/engine/controls.h"
#include "ui/engine/focus.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/input.h"
#include "ui/engine/sdl_adapter.h"
#include "ui/engine/system.h"
#include "ui/framework/ui_input.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

// Walks the tree depth first and collects into out. A None result or an invisible element ends the
// walk for that whole branch, so its children are not looked at. An element that is neither None
// nor Focusable is left out itself, but its children are still visited.
void focusable_set(qrml::Element* e, std::set<qrml::Element*>& out) {
    qrml::FocusCheck check = qrml::can_focus_element(e);
    if (check == qrml::FocusCheck::None || !e->is_visible()) {
        return;
    }
    if (check == qrml::FocusCheck::Focusable) {
        out.insert(e);
    }
    for (size_t i = 0; i < e->child_count(); ++i) {
        focusable_set(e->child(i), out);
    }
}

// Each pair is a key and its modifier flags. Tab appears twice because Shift+Tab is the same key
// with KM_SHIFT.
std::vector<std::pair<int, int>> navigation_keys() {
    std::vector<std::pair<int, int>> keys = {{qrml::KI_UP, 0},    {qrml::KI_DOWN, 0}, {qrml::KI_LEFT, 0},
                                             {qrml::KI_RIGHT, 0}, {qrml::KI_TAB, 0},  {qrml::KI_TAB, qrml::KM_SHIFT}};
    return keys;
}

// Runs a breadth-first search per tab: elements are the nodes, and a key press that moves focus is
// an edge. The controls found are then compared with the set collected from the tree.
TEST(MenuNavigation, EveryControlOfEveryTabIsReachable) {
    // The raster and the instancer are declared before the system that is given pointers to them,
    // so they are destroyed after it.
    qrml::test::CpuRaster raster(1280, 720, {0, 0, 0, 255});
    UiEventListenerInstancer instancer;
    qrml::System system(&raster);
    ASSERT_TRUE(system.fonts().load_face("/usr/share/fonts/truetype/lato/Lato-Regular.ttf"));
    system.set_event_listener_instancer(&instancer);
    register_config_events(instancer);
    qvc::reset_input_bindings();
    auto context = std::make_unique<qrml::Context>(system, "main", qrml::Vec2i{1280, 720});
    ASSERT_TRUE(make_config_bindings(*context));
    qrml::Document* doc = context->load_document(std::string(QVC_ASSETS_DIR) + "/config_menu.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    auto* tabset = dynamic_cast<qrml::ElementTabSet*>(doc->get_element_by_id("config_tabset"));
    ASSERT_NE(tabset, nullptr);

    // The d-pad reaches the engine as the keys the framework's translation gives it; they join the walk below.
    std::vector<std::pair<int, int>> keys = navigation_keys();
    InputServices services = InputServices{}.with_defaults();
    for (uint8_t button : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                           SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}) {
        SDL_ControllerButtonEvent event{};
        event.type = SDL_CONTROLLERBUTTONDOWN;
        event.button = button;
        int key = qrml::sdl::convert_key(cont_button_to_key(services, event));
        EXPECT_TRUE(key == qrml::KI_UP || key == qrml::KI_DOWN || key == qrml::KI_LEFT || key == qrml::KI_RIGHT)
            << "d-pad button " << int(button) << " gives key " << key;
        keys.emplace_back(key, 0);
    }

    for (int tab = 0; tab < 6; ++tab) {
        tabset->set_active_tab(tab);
        context->update();
        std::set<qrml::Element*> wanted;
        // Collected from the document rather than the panel, so the tab strip and the footer count
        // as well.
        focusable_set(doc, wanted);
        qrml::Element* panel = get_child_by_tag(tabset, "panels")->child(static_cast<size_t>(tab));
        qrml::Element* start = first_focusable(panel);
        // A panel without a focusable control starts the walk from its own tab in the strip.
        if (!start) {
            start = get_child_by_tag(tabset, "tabs")->child(static_cast<size_t>(tab));
        }
        // The start counts as reached without a key press.
        std::set<qrml::Element*> reached = {start};
        std::deque<qrml::Element*> queue = {start};
        while (!queue.empty()) {
            qrml::Element* from = queue.front();
            queue.pop_front();
            for (auto [key, modifiers] : keys) {
                // The previous key may have moved focus, so it is put back on the same element
                // before each key. Otherwise the presses would form one long path instead of
                // separate steps from that element.
                from->focus(true);
                context->process_key_down(key, modifiers);
                qrml::Element* now = context->focus_element();
                // The insert succeeds only the first time an element is seen. Each one is
                // therefore queued at most once, and the loop ends even when the keys move in
                // circles.
                if (now && reached.insert(now).second) {
                    queue.push_back(now);
                }
            }
        }
        std::vector<std::string> missing;
        for (qrml::Element* e : wanted) {
            if (!reached.count(e)) {
                missing.push_back(e->tag() + "#" + e->id() + " " + e->inner_text().substr(0, 20));
            }
        }
        EXPECT_TRUE(missing.empty()) << "tab " << tab << ": " << ::testing::PrintToString(missing);
        // Guards the check above, which an empty wanted set would pass: 6 tabs and 2 buttons make
        // 8.
        EXPECT_GE(wanted.size(), 8u) << "the six tabs and the footer's two buttons at least";
    }
    // The context goes before the models are reset. The models are global state, so they are put
    // back to defaults for tests that run later in the process.
    context.reset();
    menu_models() = MenuModels{};
}

}  // namespace
}  // namespace vanticui
