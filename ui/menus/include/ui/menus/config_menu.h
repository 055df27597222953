// The settings menu as a whole: its tab set, named events, the close flow with the unapplied-graphics question,
// the quit confirmation and shoulder-button tab cycling.
#pragma once

#include <functional>
#include <string>

namespace qrml {
class Context;
class Element;
class ElementTabSet;
class Event;
}  // namespace qrml

namespace vanticui {

class UiEventListenerInstancer;

// Screens and program services the close flow reaches; tests install recorders.
struct ConfigMenuServices {
    std::function<qrml::ElementTabSet*()> tabset;
    std::function<void()> save_config;
    std::function<bool()> is_game_started;
    std::function<bool()> is_sub_menu_shown;
    std::function<void()> hide_sub_menu;
    std::function<void()> hide_config;
    std::function<void()> show_launcher;
    std::function<void()> quit;
    std::function<bool(qrml::Event&)> navigate_across_scroll_containers;
    // Points each tab's downward navigation at the mod list.
    std::function<void()> set_mod_nav;
    // Whether a game controller is attached; the controls tab opens on the keyboard when none is.
    std::function<bool()> controller_attached;
};

void set_config_menu_services(ConfigMenuServices services);

qrml::Element* get_child_by_tag(qrml::Element* parent, const std::string& tag);
void scroll_all_to_top(qrml::Element* element);
qrml::Element* first_focusable(qrml::Element* element);

void set_config_tab(int tab);
bool config_cycle_tab(int delta);
// The tab set's tab-change rule: the mods tab points each tab's downward navigation at the mod list.
void on_config_tab_change(qrml::Event& event);

void close_config_menu();
void config_keydown(qrml::Event& event);
void register_config_events(UiEventListenerInstancer& instancer);
// All models in the menu's order: navigation help, general, controls, graphics, sound, debug.
bool make_config_bindings(qrml::Context& context);

}  // namespace vanticui

namespace qvc {

void open_quit_game_prompt();

}  // namespace qvc
