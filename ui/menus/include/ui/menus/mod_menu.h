// The mods tab: the list of opened mods in load order, the selected mod's details with its enable toggle, and
// the footer's install, refresh and open-folder actions. Everything it knows of mods comes through the runtime's
// vantic::mods functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "console/runtime/mods.h"
#include "game/mods/config.h"
#include "ui/core/ui_context.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"
#include "ui/menus/mod_list_logic.h"

namespace vanticui {

class ConfigSubMenu;

inline constexpr const char* mod_tab_id = "#tab_mods";

class ModEntryView : public Element {
public:
    explicit ModEntryView(Element* parent);
    void set_mod_details(const vantic::mods::ModDetails& details);
    void set_mod_thumbnail(const std::string& src);
    void set_mod_enabled(bool enabled);
    void set_selected(bool selected);
    void set_focused(bool focused);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

private:
    Image* thumbnail_image = nullptr;
    Element* text_container = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style, hover_style, checked_hover_style, focus_style;
};

class ModEntryButton : public Element {
public:
    ModEntryButton(Element* parent, uint32_t index);
    void set_mod_selected_callback(std::function<void(uint32_t)> callback) { selected_callback = std::move(callback); }
    void set_mod_drag_callback(std::function<void(uint32_t, EventDrag)> callback) {
        drag_callback = std::move(callback);
    }
    void set_mod_details(const vantic::mods::ModDetails& details) { entry_view->set_mod_details(details); }
    void set_mod_thumbnail(const std::string& src) { entry_view->set_mod_thumbnail(src); }
    void set_mod_enabled(bool enabled) { entry_view->set_mod_enabled(enabled); }
    void set_selected(bool selected) { entry_view->set_selected(selected); }
    ModEntryView* view() const { return entry_view; }
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

private:
    uint32_t mod_index;
    ModEntryView* entry_view = nullptr;
    std::function<void(uint32_t)> selected_callback;
    std::function<void(uint32_t, EventDrag)> drag_callback;
};

// The gap before an entry; it opens where a dragged entry would land, moving at 1000 dp per second.
class ModEntrySpacer : public Element {
public:
    explicit ModEntrySpacer(Element* parent);
    void set_target_height(float target, bool animate);
    // Sets height and target at once, with no animation.
    void set_height_now(float height);
    float height() const { return animation.height; }
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

private:
    SpacerAnimation animation;
};

class ModDetailsPanel : public Element {
public:
    explicit ModDetailsPanel(Element* parent);
    void set_mod_details(const vantic::mods::ModDetails& details, const std::string& thumbnail, bool enabled,
                         bool toggle_enabled, bool auto_enabled, bool configure_enabled);
    void set_mod_toggled_callback(std::function<void(bool)> callback) { mod_toggled_callback = std::move(callback); }
    void set_mod_configure_pressed_callback(std::function<void()> callback) {
        configure_pressed_callback = std::move(callback);
    }
    void setup_mod_navigation(Element* entry);
    void disable_toggle() { enable_toggle->set_enabled(false); }
    Toggle* toggle() const { return enable_toggle; }
    Button* configure() const { return configure_button; }
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    Label* name_label = nullptr;
    Label* version_label = nullptr;
    Label* authors_label = nullptr;
    Label* description_label = nullptr;
    Label* requirement_label = nullptr;

private:
    vantic::mods::ModDetails details;
    Image* thumbnail_image = nullptr;
    Toggle* enable_toggle = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> mod_toggled_callback;
    std::function<void()> configure_pressed_callback;
};

// "Authors:", then the authors joined by ", " after a blank.
std::string authors_text(const std::vector<std::string>& authors);

class ModMenu : public Element {
public:
    explicit ModMenu(Element* parent);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    void refresh_mods(bool scan_mods);
    void mod_selected(uint32_t index);
    void mod_toggled(bool enabled);
    void mod_dragged(uint32_t index, const EventDrag& drag);
    void open_mods_folder();
    // Fills the configuration screen with the active mod's options and shows it in place of the settings.
    void mod_configure_requested();
    // The texture-pack switch of texture-pack mods: true when it made the option's row.
    bool handle_special_config_options(const vantic::config::ConfigOption& option,
                                       const vantic::config::ConfigValue& value);
    void mod_enum_option_changed(const std::string& option_id, uint32_t value);
    void mod_number_option_changed(const std::string& option_id, double value);
    void mod_string_option_changed(const std::string& option_id, const std::string& value);
    void mod_hd_textures_enabled_changed(uint32_t value);

    void request_update(bool dirty, bool rescan);

    int32_t active_mod_index = -1;
    std::vector<vantic::mods::ModDetails> mod_details;
    // The mods the last scan could not open, listed greyed below the others with why.
    std::vector<vantic::mods::BrokenMod> broken_mods;
    std::vector<Element*> broken_entries;
    std::vector<ModEntryButton*> mod_entry_buttons;
    std::vector<ModEntrySpacer*> mod_entry_spacers;
    ModEntryView* floating_entry_view = nullptr;
    Element* body_container = nullptr;
    Element* empty_list_container = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Button* install_mods_button = nullptr;
    Button* refresh_button = nullptr;
    Button* mods_folder_button = nullptr;
    ConfigSubMenu* config_sub_menu = nullptr;

private:
    void create_mod_list();
    void create_broken_entries();
    void set_entry_opacities();
    void drag_start(uint32_t index, const EventDrag& drag);
    void drag_end(uint32_t index);

    Element* list_container = nullptr;
    ScrollContainer* list_scroll_container = nullptr;
    Element* footer_container = nullptr;
    std::set<std::string> loaded_thumbnails;
    std::vector<float> mod_entry_middles;
    float drag_start_x = 0, drag_start_y = 0, floating_start_left = 0, floating_start_top = 0;
    uint32_t drag_target_index = 0;
    std::string game_mod_id = "qvc";
    bool mods_dirty = false;
    bool mods_rescan = false;
};

// The mod menu of the settings document, or null before it is built.
ModMenu* mod_menu();
// Builds the mod menu inside `host` as a resource of the context open on this thread (the one loading the
// settings document); it becomes the menu `mod_menu()` returns.
void build_mod_menu(qrml::Element& host);
// Forgets the menu (its context is being destroyed).
void forget_mod_menu();
// Any thread: asks for a list refresh (rescanning the mods folder first when `scan_mods`) on the next update.
void update_mod_list(bool scan_mods);
// Gives the keyboard focus to the details panel's "Configure", when the menu exists.
void focus_mod_configure_button();
// Points every tab's downward navigation at the first mod entry, or back to "auto" when the list is empty.
void set_config_tabset_mod_nav();
// Any thread: asks for an update so that what cannot change while the game runs is locked.
void process_game_started();

// Opens a folder in the desktop's file browser; the default runs "xdg-open" with the folder as its one
// argument, with no shell in between. Replaceable for tests; an empty function restores the default.
void set_folder_opener(std::function<void(const std::filesystem::path&)> opener);
// Switches a texture-pack mod's pack on or off on top of its enable state (the renderer's secondary switch).
// Replaceable like the opener; nothing happens until one is set.
void set_texture_pack_switch(std::function<void(const std::string& mod_id, bool enabled)> texture_pack_switch);
// Shows the multi-file dialog and installs the chosen files; replaceable like the opener.
void set_mod_install_action(std::function<void()> action);

}  // namespace vanticui
