/*
 * Drives the settings menu: which tab is shown, where the focus lands, what the keys do and how
 * the menu closes. Named document events enter through the handlers set up in
 * register_config_events, act on the tab set and the graphics options, and reach the rest of the
 * program through the functions held in config_services. Every way of closing goes through
 * close_config_menu, which asks first while graphics changes are pending and ends in
 * finish_closing. Install the services before the menu is used, since an empty one is skipped
 * without notice.
 */
#include "ui/menus/config_menu.h"

#include "ui/core/ui_event_listeners.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/engine/event.h"
#include "ui/engine/types.h"
#include "ui/menus/config_tabs.h"
#include "ui/menus/controls_model.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/prompt.h"
#include "ui/menus/settings_models.h"

namespace vanticui {
namespace {

ConfigMenuServices config_services;

constexpr int kKeyF = 17;
constexpr int kKeyEscape = 81;

void call(const std::function<void()>& f) {
    if (f) {
        f();
    }
}

qrml::ElementTabSet* tabset() { return config_services.tabset ? config_services.tabset() : nullptr; }

// Looks at the element's own computed values only; hidden ancestors matter because first_focusable
// never descends into an element that fails here.
bool considered(const qrml::Element* e) {
    using qrml::PropertyId;
    return !e->computed(PropertyId::Display).is_keyword(PropertyId::Display, "none") &&
           e->computed(PropertyId::Visibility).is_keyword(PropertyId::Visibility, "visible") &&
           e->computed(PropertyId::Focus).is_keyword(PropertyId::Focus, "auto");
}

// Saves before anything is hidden. An open sub-menu is hidden in place of the settings screen, and
// a missing is_game_started service counts as no game running, so the launcher is shown.
void finish_closing() {
    call(config_services.save_config);
    if (config_services.is_sub_menu_shown && config_services.is_sub_menu_shown()) {
        call(config_services.hide_sub_menu);
    } else {
        call(config_services.hide_config);
    }
    if (!config_services.is_game_started || !config_services.is_game_started()) {
        call(config_services.show_launcher);
    }
}

void apply_from_menu() {
    mark_dirty(menu_models().graphics, "options_changed");
    apply_graphics_config();
}

void show_controls_device() {
    show_attached_input_device(config_services.controller_attached && config_services.controller_attached());
}

void focus_panel(qrml::Element* panel) {
    scroll_all_to_top(panel);
    if (qrml::Element* target = first_focusable(panel)) {
        target->focus(true);
        // Focusing may scroll the target into view, so the panel is put back to its top.
        scroll_all_to_top(panel);
    }
}

}  // namespace

void set_config_menu_services(ConfigMenuServices s) { config_services = std::move(s); }

// Searches direct children only. A null parent yields null, so lookups can be passed on unchecked.
qrml::Element* get_child_by_tag(qrml::Element* parent, const std::string& tag) {
    for (size_t i = 0; parent && i < parent->child_count(); ++i) {
        if (parent->child(i)->tag() == tag) {
            return parent->child(i);
        }
    }
    return nullptr;
}

void scroll_all_to_top(qrml::Element* element) {
    element->set_scroll_top(0);
    for (size_t i = 0; i < element->child_count(); ++i) {
        scroll_all_to_top(element->child(i));
    }
}

// Depth first in document order, testing a child before its descendants. A child that fails
// considered is skipped with its whole subtree, and the element passed in is never the result.
qrml::Element* first_focusable(qrml::Element* element) {
    for (size_t i = 0; i < element->child_count(); ++i) {
        qrml::Element* child = element->child(i);
        if (child->is_text() || !considered(child)) {
            continue;
        }
        if (child->computed(qrml::PropertyId::TabIndex).is_keyword(qrml::PropertyId::TabIndex, "auto")) {
            return child;
        }
        if (qrml::Element* found = first_focusable(child)) {
            return found;
        }
    }
    return nullptr;
}

// Takes a ConfigTab value, not a position in the tab set; config_tab_to_index converts it.
void set_config_tab(int tab) {
    if (tab == static_cast<int>(ConfigTab::Controls)) {
        show_controls_device();
    }
    if (qrml::ElementTabSet* set = tabset()) {
        set->set_active_tab(config_tab_to_index(tab));
    }
}

// False means nothing was switched: an input is being scanned (index other than -1) or there is no
// tab set. Once the tab has changed the result is true, even if nothing could take the focus.
bool config_cycle_tab(int delta) {
    if (capture_state().scanned_input_index != -1) {
        return false;
    }
    qrml::ElementTabSet* set = tabset();
    if (!set) {
        return false;
    }
    int next = cycled_tab(set->active_tab(), delta);
    set->set_active_tab(next);
    // The switch changes which panel is visible, so layout must be current before focus_panel
    // reads computed values.
    set->owner_document()->layout_now();
    qrml::Element* panels = get_child_by_tag(set, "panels");
    // With five panels and next at 5, 5 < 5 fails and the tab header gets the focus instead; a
    // negative next becomes a huge size_t and fails both tests.
    if (panels && static_cast<size_t>(next) < panels->child_count()) {
        focus_panel(panels->child(static_cast<size_t>(next)));
        return true;
    }
    qrml::Element* tabs = get_child_by_tag(set, "tabs");
    if (tabs && static_cast<size_t>(next) < tabs->child_count()) {
        tabs->child(static_cast<size_t>(next))->focus(true);
    }
    return true;
}

void on_config_tab_change(qrml::Event& event) {
    if (event.type() != "tabchange") {
        return;
    }
    if (event.int_parameter("tab_index") == static_cast<int>(ConfigTab::Controls)) {
        show_controls_device();
    }
    qrml::ElementTabSet* set = tabset();
    qrml::Element* tabs = set ? get_child_by_tag(set, "tabs") : nullptr;
    if (!tabs) {
        return;
    }
    if (event.int_parameter("tab_index") == static_cast<int>(ConfigTab::Mods)) {
        call(config_services.set_mod_nav);
        return;
    }
    // Leaving the mods tab's special navigation behind: every header goes back to automatic
    // downward movement.
    for (size_t i = 0; i < tabs->child_count(); ++i) {
        tabs->child(i)->set_property("nav-down", "auto");
    }
}

// With changes pending the menu stays open until a prompt button is pressed. Both actions settle
// the graphics options before finish_closing, so saving comes after the choice.
void close_config_menu() {
    if (!graphics_options_changed()) {
        finish_closing();
        return;
    }
    auto apply = [] {
        apply_graphics_config();
        mark_dirty_all(menu_models().graphics);
        finish_closing();
    };
    auto discard = [] {
        discard_graphics_changes();
        finish_closing();
    };
    // Discard is the cancel button and starts focused, so the player's Back on this prompt drops
    // the changes and closes the menu.
    open_choice_prompt("Graphics options have changed", "Would you like to apply or discard the changes?", "Apply",
                       "Discard", apply, discard, 3, 4, true, "config__close-menu-button");
}

void config_keydown(qrml::Event& event) {
    // Keys are ignored under an open prompt, otherwise Escape would also act on the menu beneath
    // it.
    if (is_prompt_open() || event.type() != "keydown") {
        return;
    }
    if (config_services.navigate_across_scroll_containers && config_services.navigate_across_scroll_containers(event)) {
        return;
    }
    // Only the low byte is compared: an identifier of 337 (0x151) leaves 81, which is Escape.
    int key = static_cast<int>(event.int_parameter("key_identifier") & 0xFF);
    if (key == kKeyF) {
        apply_from_menu();
    } else if (key == kKeyEscape) {
        close_config_menu();
    }
}

void register_config_events(UiEventListenerInstancer& instancer) {
    register_event(instancer, "apply_options", [](const std::string&, qrml::Event&) { apply_from_menu(); });
    register_event(instancer, "config_keydown", [](const std::string&, qrml::Event& e) { config_keydown(e); });
    register_event(instancer, "close_config_menu_backdrop", [](const std::string&, qrml::Event& e) {
        // Events bubbling up from elements inside the backdrop arrive in another phase and must
        // not close the menu.
        if (e.phase() == qrml::EventPhase::Target) {
            close_config_menu();
        }
    });
    register_event(instancer, "close_config_menu", [](const std::string&, qrml::Event&) { close_config_menu(); });
    register_event(instancer, "open_quit_game_prompt",
                   [](const std::string&, qrml::Event&) { qvc::open_quit_game_prompt(); });
    register_event(instancer, "toggle_input_device", [](const std::string&, qrml::Event&) { toggle_input_device(); });
}

bool make_config_bindings(qrml::Context& context) {
    // Stops at the first model that fails, leaving the later ones unmade.
    return make_nav_help_bindings(context) && make_general_bindings(context) && make_controls_bindings(context) &&
           make_graphics_bindings(context) && make_sound_options_bindings(context) && make_debug_bindings(context);
}

}  // namespace vanticui

namespace qvc {

void open_quit_game_prompt() {
    // From the launcher's settings no game runs: only the program closes.
    const bool game_running = vanticui::config_services.is_game_started && vanticui::config_services.is_game_started();
    // Cancel has no action and starts focused. The quit service is looked up when the button is
    // pressed, not when the prompt opens.
    vanticui::open_choice_prompt(
        "Are you sure you want to quit?",
        game_running ? "The current game will be closed." : "Quorvan Blocks will close.", "Quit", "Cancel",
        [] { vanticui::call(vanticui::config_services.quit); }, nullptr, 4, 2, true, "config__quit-game-button");
}

}  // namespace qvc
