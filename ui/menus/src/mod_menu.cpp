/*
 * Runs the mod menu: the list, the details panel, the footer buttons and the free functions
 * through which other code reaches them. Requests from outside set flags and queue an update, and
 * ModMenu::process_event does the work later. A refresh fetches the mods, rebuilds the rows and
 * selects the first, while a drop refills the rows that exist. Rows, mod details and spacers share
 * one index, with a spacer more than there are rows. A single global object holds the menu
 * pointer, its context and the replaceable actions, which are guarded by a mutex.
 */
#include "ui/menus/mod_menu.h"

#include <atomic>
#include <mutex>

#include "base/platform/log.h"
#include "base/platform/process.h"
#include "console/os/lifecycle.h"
#include "game/mods/mod_config_facade.h"
#include "menu_type.h"
#include "mod_menu_internal.h"
#include "ui/core/ui_state.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/config_sub_menu.h"
#include "ui/menus/config_tabs.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/mod_list_logic.h"

namespace vanticui {
namespace {

// actions_mutex guards the three functions declared after it; the menu pointer is atomic on its
// own.
struct ModMenuGlobals {
    std::atomic<ModMenu*> menu{nullptr};
    ContextId context = ContextId::null();
    std::mutex actions_mutex;
    std::function<void(const std::filesystem::path&)> opener;
    std::function<void()> install;
    std::function<void(const std::string&, bool)> texture_pack_switch;
};

// Created on first use, so the actions can be set before a menu has been built.
ModMenuGlobals& globals() {
    static ModMenuGlobals g;
    return g;
}

// Without the desktop's opener the player is told what is missing and where the folder is, to open it by hand.
void open_with_xdg(const std::filesystem::path& folder) {
    const std::string where = " Open the folder yourself: " + folder.string();
    // Looked up before the start, so that a missing program and a failed start lead to different
    // messages.
    if (platform::find_program("xdg-open").empty()) {
        message_box(("The mods folder could not be opened: it needs the program \"xdg-open\", which is not installed "
                     "(for example: \"sudo apt-get install xdg-utils\")." +
                     where)
                        .c_str());
    } else if (!platform::start_child({"xdg-open", folder.string()})) {
        message_box(("The mods folder could not be opened: the program \"xdg-open\" did not start." + where).c_str());
    }
}

// A mod counts as on whether it was enabled itself or enabled automatically; the opacity of the
// rows and the state of the toggle both rest on this.
bool mod_enabled(const std::string& id) {
    return vantic::mods::is_mod_enabled(id) || vantic::mods::is_mod_auto_enabled(id);
}

}  // namespace

// Builds the frame without any mods in it. The rows appear with the first refresh_mods, so until
// then active_mod_index must not point at one.
ModMenu::ModMenu(Element* parent) : Element(parent, event_bit(EventType::Update)) {
    ContextId ctx = get_current_context();
    set_display(Display::Flex);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    body_container = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    body_container->set_flex(1, 1, 100, Unit::Percent);
    body_container->set_width(100, Unit::Percent);
    body_container->set_height(100, Unit::Percent);
    list_container = ctx.create_element<Container>(body_container, FlexDirection::Column, JustifyContent::Center);
    list_container->set_display(Display::Block);
    list_container->set_flex_basis(100, Unit::Percent);
    list_container->set_align_items(AlignItems::Center);
    list_container->set_height(100, Unit::Percent);
    list_container->set_background_color({0, 0, 0, 89});
    list_container->set_border_bottom_left_radius(16);
    list_scroll_container = ctx.create_element<ScrollContainer>(list_container, ScrollDirection::Vertical);
    details_panel = ctx.create_element<ModDetailsPanel>(body_container);
    details_panel->set_mod_toggled_callback([this](bool enabled) { mod_toggled(enabled); });

    empty_list_container = ctx.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween);
    empty_list_container->set_flex(1, 1, 100, Unit::Percent);
    empty_list_container->set_display(Display::None);
    // One empty element before the label and one after it let SpaceBetween put the text in the
    // vertical middle.
    ctx.create_element<Element>(empty_list_container);
    use_menu_type(ctx.create_element<Label>(empty_list_container, "You have no mods. Go get some!", LabelStyle::Large),
                  MenuText::Title);
    ctx.create_element<Element>(empty_list_container);

    footer_container = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    footer_container->set_width(100, Unit::Percent);
    footer_container->set_align_items(AlignItems::Center);
    footer_container->set_background_color({0, 0, 0, 89});
    footer_container->set_border_top_width(1.1f);
    footer_container->set_border_top_color({255, 255, 255, 25});
    footer_container->set_padding(20);
    footer_container->set_gap(20);
    footer_container->set_border_bottom_left_radius(16);
    footer_container->set_border_bottom_right_radius(16);
    install_mods_button = ctx.create_element<Button>(footer_container, "Install Mods", ButtonStyle::Primary);
    install_mods_button->add_pressed_callback([] {
        std::function<void()> install;
        {
            // The action is copied under the lock and called after its release, so an action that
            // itself calls one of the setters does not wait for a mutex its own thread holds.
            std::lock_guard lock(globals().actions_mutex);
            install = globals().install;
        }
        if (install) install();
    });
    // An empty element that grows takes up the free width and pushes the two buttons after it to
    // the right end.
    ctx.create_element<Element>(footer_container)->set_flex(1, 0);
    refresh_button = ctx.create_element<Button>(footer_container, "Refresh", ButtonStyle::Primary);
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    refresh_button->set_nav_manual(NavDirection::Up, mod_tab_id);
    mods_folder_button = ctx.create_element<Button>(footer_container, "Open Mods Folder", ButtonStyle::Primary);
    mods_folder_button->add_pressed_callback([this] { open_mods_folder(); });
    mods_folder_button->set_nav_manual(NavDirection::Up, mod_tab_id);
    for (Button* b : {install_mods_button, refresh_button, mods_folder_button}) use_menu_type(b);

    // Makes the menu the reference for the absolute position of the floating entry, the copy of a
    // row that follows the pointer during a drag.
    set_position(Position::Relative);
    floating_entry_view = ctx.create_element<ModEntryView>(this);
    floating_entry_view->set_display(Display::None);
    floating_entry_view->set_position(Position::Absolute);
    floating_entry_view->set_selected(true);

    // The configuration screen gets a context of its own; the settings context is open while this menu is built.
    ContextId settings = try_close_current_context();
    config_sub_menu = build_config_sub_menu(menu_asset_path("config_sub_menu.rml"));
    if (!settings.is_null()) settings.open();
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });
}

// Replaces both mod lists and then the rows. The order matters: the scan must come before the
// lists are fetched, and create_mod_list reads the fetched lists.
void ModMenu::refresh_mods(bool scan_mods) {
    for (const std::string& name : loaded_thumbnails) release_image(name);
    if (scan_mods) vantic::mods::scan_mods();
    mod_details = vantic::mods::get_all_mod_details(game_mod_id);
    broken_mods = vantic::mods::get_broken_mods();
    create_mod_list();
}

// Rebuilds the rows from mod_details and links them to their surroundings. It runs in the current
// context, which has to be the one the menu lives in.
void ModMenu::create_mod_list() {
    ContextId ctx = get_current_context();
    list_scroll_container->clear_children();
    mod_entry_buttons.clear();
    mod_entry_spacers.clear();
    // Reset together with the rows: mod_selected first unselects the row at the old index, and
    // after the rebuild that would be a different row.
    active_mod_index = -1;
    for (size_t k = 0; k < mod_details.size(); ++k) {
        const std::string& id = mod_details[k].mod_id;
        std::vector<char> bytes = vantic::mods::get_mod_thumbnail(id);
        std::string name = generate_thumbnail_src_for_mod(id);
        auto view = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // Without an accepted thumbnail no image is queued, yet the row below still gets the name
        // as its source.
        if (!bytes.empty() && thumbnail_acceptable(view)) {
            queue_image_from_bytes_file(name, bytes);
            loaded_thumbnails.insert(name);
        }
        // Spacer k stands above row k, and one more follows the last row after the loop, so each
        // drop slot from 0 to the number of rows has a spacer of its own.
        mod_entry_spacers.push_back(ctx.create_element<ModEntrySpacer>(list_scroll_container));
        auto* button = ctx.create_element<ModEntryButton>(list_scroll_container, static_cast<uint32_t>(k));
        button->set_mod_selected_callback([this](uint32_t index) { mod_selected(index); });
        button->set_mod_drag_callback([this](uint32_t index, EventDrag drag) { mod_dragged(index, drag); });
        button->set_mod_details(mod_details[k]);
        button->set_mod_thumbnail(name);
        button->set_mod_enabled(mod_enabled(id));
        mod_entry_buttons.push_back(button);
    }
    if (!mod_entry_buttons.empty()) {
        // The ends of the list are linked by hand: Up from the first row leads to the tab, and
        // Down from the last leads to the install button and back. Without rows that button leads
        // up to the tab itself.
        mod_entry_buttons.front()->set_nav_manual(NavDirection::Up, mod_tab_id);
        mod_entry_buttons.back()->set_nav(NavDirection::Down, install_mods_button);
        install_mods_button->set_nav(NavDirection::Up, mod_entry_buttons.back());
    } else {
        install_mods_button->set_nav_manual(NavDirection::Up, mod_tab_id);
    }
    // The tabs name the first row by its id and the rebuild has replaced that row, so their link
    // is renewed if the mods tab is the active one.
    if (qrml::ElementTabSet* tabset = get_config_tabset();
        tabset != nullptr && tabset->active_tab() == config_tab_to_index(static_cast<int>(ConfigTab::Mods))) {
        set_config_tabset_mod_nav();
    }
    mod_entry_spacers.push_back(ctx.create_element<ModEntrySpacer>(list_scroll_container));
    // Just sized here, one middle for each row; drag_start measures the values, as positions can
    // change with scrolling.
    mod_entry_middles.resize(mod_entry_buttons.size());
    create_broken_entries();
    // Broken mods alone still show the list, with their reasons; the notice about having no mods
    // needs both lists to be empty.
    bool any = !mod_details.empty() || !broken_mods.empty();
    body_container->set_display(any ? Display::Flex : Display::None);
    empty_list_container->set_display(any ? Display::None : Display::Flex);
    // Comes last because selecting marks a row and links it to the panel, so the rows have to
    // exist.
    if (!mod_details.empty()) mod_selected(0);
}

// Not entries of the load order: they take no focus, no drag and no selection.
void ModMenu::create_broken_entries() {
    ContextId ctx = get_current_context();
    // Drops just the pointers; create_mod_list has already removed the elements with
    // clear_children.
    broken_entries.clear();
    for (const vantic::mods::BrokenMod& broken : broken_mods) {
        Element* entry = ctx.create_element<Element>(list_scroll_container);
        entry->set_display(Display::Block);
        entry->set_width(100, Unit::Percent);
        entry->set_padding(12);
        entry->set_margin_top(8);
        entry->set_border_left_width(2);
        entry->set_border_color({248, 96, 57, 160});
        entry->set_background_color({242, 242, 242, 6});
        entry->set_opacity(0.7f);
        Label* name = ctx.create_element<Label>(entry, broken.name, LabelStyle::Normal);
        use_menu_type(name, MenuText::Name);
        name->set_color({204, 204, 204, 255});
        Label* reason = ctx.create_element<Label>(entry, "Broken: " + broken.reason, LabelStyle::Small);
        reason->set_margin_top(4);
        reason->set_color({248, 96, 57, 255});
        broken_entries.push_back(entry);
    }
}

// Moves the mark from the old row to the new one, fills the details panel and links row, panel and
// footer for navigation. The links depend on which controls are usable, so they are set again on
// each selection.
void ModMenu::mod_selected(uint32_t index) {
    if (active_mod_index >= 0 && static_cast<size_t>(active_mod_index) < mod_entry_buttons.size()) {
        mod_entry_buttons[static_cast<size_t>(active_mod_index)]->set_selected(false);
    }
    // An index past the end leaves nothing selected, and the change handlers then return at once
    // because the active index is negative.
    if (index >= mod_details.size()) {
        active_mod_index = -1;
        return;
    }
    active_mod_index = static_cast<int32_t>(index);
    const vantic::mods::ModDetails& mod = mod_details[index];
    vantic::config::ConfigSchema schema = vantic::mods::get_mod_config_schema(mod.mod_id);
    bool auto_enabled = vantic::mods::is_mod_auto_enabled(mod.mod_id);
    // A mod that is enabled automatically cannot be toggled by the player. Others can be until the
    // game starts, and after that just those that allow toggling at runtime.
    bool toggle_enabled = !auto_enabled && (mod.runtime_toggleable || !palimon::is_game_started());
    bool configure_enabled = !schema.options.empty() && config_sub_menu != nullptr;
    details_panel->set_mod_details(mod, generate_thumbnail_src_for_mod(mod.mod_id), mod_enabled(mod.mod_id),
                                   toggle_enabled, auto_enabled, configure_enabled);
    ModEntryButton* entry = mod_entry_buttons[index];
    entry->set_selected(true);
    details_panel->setup_mod_navigation(entry);
    Element* toggle = details_panel->toggle();
    Element* configure = details_panel->configure();
    // Up from the two right-hand footer buttons prefers the configure button, then the toggle,
    // then the tab. Right from the row has the opposite preference, as the toggle stands nearer to
    // the list.
    Element* footer_up = configure_enabled ? configure : toggle_enabled ? toggle : nullptr;
    for (Button* b : {refresh_button, mods_folder_button}) {
        if (footer_up != nullptr) {
            b->set_nav(NavDirection::Up, footer_up);
        } else {
            b->set_nav_manual(NavDirection::Up, mod_tab_id);
        }
    }
    if (toggle_enabled || configure_enabled) {
        entry->set_nav(NavDirection::Right, toggle_enabled ? toggle : configure);
    } else {
        entry->set_nav_none(NavDirection::Right);
    }
}

// Goes over all rows and not just the toggled one, because a change to one mod can alter which
// others are enabled automatically.
void ModMenu::set_entry_opacities() {
    for (size_t k = 0; k < mod_entry_buttons.size() && k < mod_details.size(); ++k) {
        mod_entry_buttons[k]->set_mod_enabled(mod_enabled(mod_details[k].mod_id));
    }
}

void ModMenu::mod_toggled(bool enabled) {
    if (active_mod_index < 0) return;
    vantic::mods::enable_mod(mod_details[static_cast<size_t>(active_mod_index)].mod_id, enabled);
    set_entry_opacities();
}

// Follows one drag from start to end. The index names the dragged row throughout, while
// drag_target_index names the slot whose spacer currently holds the gap.
void ModMenu::mod_dragged(uint32_t index, const EventDrag& drag) {
    if (index >= mod_entry_buttons.size()) return;
    switch (drag.phase) {
        case DragPhase::Start:
            drag_start(index, drag);
            break;
        case DragPhase::Move: {
            // Judged by the middles measured at the start of the drag, so gaps that open and close
            // do not change the answer under a resting pointer.
            uint32_t slot = drop_slot(mod_entry_middles, drag.y);
            // The start position plus the way the pointer has gone: from x 300 to 340 with a start
            // at 20, the entry stands at 60.
            floating_entry_view->set_left(drag.x - drag_start_x + floating_start_left, Unit::Px);
            floating_entry_view->set_top(drag.y - drag_start_y + floating_start_top, Unit::Px);
            // Acts on a change of slot alone; setting the same targets on each move would be
            // wasted work. The old gap closes while the new one opens.
            if (slot != drag_target_index) {
                mod_entry_spacers[drag_target_index]->set_target_height(0, true);
                mod_entry_spacers[slot]->set_target_height(128, true);
                drag_target_index = slot;
            }
            break;
        }
        case DragPhase::End:
            drag_end(index);
            break;
        default:
            break;
    }
}

// Measures first and changes afterwards: the middles and the size of the dragged row have to be
// read while the row is still displayed. The floating entry then takes over the look, place and
// size of the row.
void ModMenu::drag_start(uint32_t index, const EventDrag& drag) {
    for (size_t k = 0; k < mod_entry_buttons.size(); ++k) {
        ModEntryButton* b = mod_entry_buttons[k];
        mod_entry_middles[k] = b->get_absolute_top() + 0.5f * b->get_client_height();
    }
    ModEntryButton* entry = mod_entry_buttons[index];
    float w = entry->get_client_width(), h = entry->get_client_height();
    float left = entry->get_absolute_left() - get_absolute_left(), top = entry->get_absolute_top() - 0.5f * h;
    entry->set_display(Display::None);
    entry->view()->set_focused(false);
    entry->view()->queue_update();
    const vantic::mods::ModDetails& mod = mod_details[index];
    floating_entry_view->set_display(Display::Flex);
    floating_entry_view->set_mod_details(mod);
    floating_entry_view->set_mod_thumbnail(generate_thumbnail_src_for_mod(mod.mod_id));
    floating_entry_view->set_mod_enabled(mod_enabled(mod.mod_id));
    floating_entry_view->set_left(left, Unit::Px);
    floating_entry_view->set_top(top, Unit::Px);
    floating_entry_view->set_width(w, Unit::Px);
    floating_entry_view->set_height(h, Unit::Px);
    drag_start_x = drag.x;
    drag_start_y = drag.y;
    floating_start_left = left;
    floating_start_top = top;
    // The gap begins in the row's own slot, so a drop without any movement gives back the same
    // index.
    drag_target_index = index;
    // Opened without animation as the row is hidden, so the rows below keep their place. The 128
    // equals the 120 of the thumbnail plus a padding of 4 above and below.
    mod_entry_spacers[index]->set_height_now(128);
}

// Puts the row back, stores the new order and shows it. The row elements stay where they are and
// take on new contents, so the mark is first removed from the old position.
void ModMenu::drag_end(uint32_t index) {
    ModEntryButton* entry = mod_entry_buttons[index];
    entry->set_display(Display::Block);
    entry->set_selected(false);
    mod_entry_spacers[drag_target_index]->set_height_now(0);
    floating_entry_view->set_display(Display::None);
    // Slots are counted with the dragged row still in the list, the new index without it: row 1
    // dropped in slot 3 goes to 2, and in slot 1 or 2 it stays at 1.
    uint32_t new_index = dropped_index(drag_target_index, index);
    vantic::mods::set_mod_index(game_mod_id, mod_details[index].mod_id, new_index);
    // The order is read back from the mod system, so the rows show what it holds and not what the
    // drag assumed.
    mod_details = vantic::mods::get_all_mod_details(game_mod_id);
    // The entries are refilled in place, not rebuilt.
    for (size_t k = 0; k < mod_entry_buttons.size() && k < mod_details.size(); ++k) {
        const vantic::mods::ModDetails& mod = mod_details[k];
        mod_entry_buttons[k]->set_mod_details(mod);
        mod_entry_buttons[k]->set_mod_thumbnail(generate_thumbnail_src_for_mod(mod.mod_id));
        mod_entry_buttons[k]->set_mod_enabled(mod_enabled(mod.mod_id));
    }
    if (new_index < mod_entry_buttons.size()) mod_entry_buttons[new_index]->set_selected(true);
    // The selection follows the moved mod, so later toggles and option changes reach that mod and
    // not the one now in its old place.
    active_mod_index = static_cast<int32_t>(new_index);
}

void ModMenu::open_mods_folder() {
    std::function<void(const std::filesystem::path&)> opener;
    {
        // Copied under the lock as for the install action. Without an opener set, xdg-open is
        // tried.
        std::lock_guard lock(globals().actions_mutex);
        opener = globals().opener;
    }
    (opener ? opener : open_with_xdg)(vantic::mods::get_mods_directory());
}

// With dirty set, the next update rebuilds the list, and rescan says whether the mods are scanned
// first. Without it, rescan is ignored and the update just adjusts the controls to the state of
// the game.
void ModMenu::request_update(bool dirty, bool rescan) {
    if (dirty) {
        mods_dirty = true;
        mods_rescan = rescan;
    }
    queue_update();
}

// The refresh comes first because it replaces mod_details and the active index, which the check of
// the toggle below relies on.
void ModMenu::process_event(const Event& e) {
    if (e.type != EventType::Update) return;
    if (mods_dirty) {
        refresh_mods(mods_rescan);
        mods_dirty = mods_rescan = false;
    }
    if (palimon::is_game_started()) {
        install_mods_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    if (active_mod_index >= 0) {
        const vantic::mods::ModDetails& mod = mod_details[static_cast<size_t>(active_mod_index)];
        // The same condition as for toggle_enabled in mod_selected, tested again because the game
        // may have started since the mod was selected.
        if (vantic::mods::is_mod_auto_enabled(mod.mod_id) || (!mod.runtime_toggleable && palimon::is_game_started())) {
            details_panel->disable_toggle();
        }
    }
}

ModMenu* mod_menu() { return globals().menu.load(); }

// Must be called with the settings context open: the context current at this point is remembered
// and opened later to reach the menu.
void build_mod_menu(qrml::Element& host) {
    ContextId context = get_current_context();
    Element wrapper(&host);
    ModMenu* menu = context.create_element<ModMenu>(&wrapper);
    globals().context = context;
    globals().menu = menu;
}

// After this the functions below find no menu and return without effect; the actions that were set
// stay in place.
void forget_mod_menu() {
    globals().menu = nullptr;
    globals().context = ContextId::null();
}

// Queues the rebuild instead of doing it, so the rows do not change during this call.
void update_mod_list(bool scan_mods) {
    ModMenu* menu = mod_menu();
    // The menu lives in the settings context; once the renderer's end destroyed it, there is nothing to update.
    if (menu == nullptr || !globals().context.exists()) return;
    // Closed again just if this call opened it, so a caller already working in that context keeps
    // it open.
    bool opened = globals().context.open_if_not_already();
    menu->request_update(true, scan_mods);
    if (opened) globals().context.close();
}

void process_game_started() {
    ModMenu* menu = mod_menu();
    // The menu lives in the settings context; once the renderer's end destroyed it, there is nothing to update.
    if (menu == nullptr || !globals().context.exists()) return;
    bool opened = globals().context.open_if_not_already();
    // Not dirty: the list stays as it is, and the update disables the controls that a running game
    // rules out.
    menu->request_update(false, false);
    if (opened) globals().context.close();
}

ContextId mod_menu_context() { return globals().context; }

// Does nothing while no switch function is set. Like the other actions, it is called after the
// lock is released.
void switch_texture_pack(const std::string& mod_id, bool enabled) {
    std::function<void(const std::string&, bool)> texture_pack_switch;
    {
        std::lock_guard lock(globals().actions_mutex);
        texture_pack_switch = globals().texture_pack_switch;
    }
    if (texture_pack_switch) texture_pack_switch(mod_id, enabled);
}

void focus_mod_configure_button() {
    ModMenu* menu = mod_menu();
    if (menu == nullptr || !globals().context.exists()) return;
    // Called from the configuration screen's own context; the button belongs to the settings context.
    ContextId previous = try_close_current_context();
    globals().context.open();
    menu->details_panel->configure()->focus();
    globals().context.close();
    if (!previous.is_null()) previous.open();
}

// Makes Down on the tabs lead to the first row, or to "auto" when there are no rows. It returns
// without effect if the menu, the tab set or its tabs element does not exist.
void set_config_tabset_mod_nav() {
    ModMenu* menu = mod_menu();
    qrml::ElementTabSet* tabset = menu != nullptr ? get_config_tabset() : nullptr;
    qrml::Element* tabs = tabset != nullptr ? get_child_by_tag(tabset, "tabs") : nullptr;
    if (tabs == nullptr) return;
    std::string target = menu->mod_entry_buttons.empty() ? "auto" : "#" + menu->mod_entry_buttons.front()->get_id();
    for (size_t i = 0; i < tabs->child_count(); ++i) tabs->child(i)->set_property("nav-down", target);
}

// Replaces the earlier function; an empty one takes the action away again. The two setters below
// work in the same way.
void set_texture_pack_switch(std::function<void(const std::string&, bool)> texture_pack_switch) {
    std::lock_guard lock(globals().actions_mutex);
    globals().texture_pack_switch = std::move(texture_pack_switch);
}

void set_folder_opener(std::function<void(const std::filesystem::path&)> opener) {
    std::lock_guard lock(globals().actions_mutex);
    globals().opener = std::move(opener);
}

void set_mod_install_action(std::function<void()> action) {
    std::lock_guard lock(globals().actions_mutex);
    globals().install = std::move(action);
}

}  // namespace vanticui
