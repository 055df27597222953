// The menus plugged into the UI framework: the hooks build the controllers' events, models and documents, and
// the file-drop installer reaches the settings menu and the prompts.
#include "console/os/lifecycle.h"
#include "console/runtime/mods.h"
#include "game/input/input.h"
#include "ui/core/ui_state.h"
#include "ui/framework/ui_drop_files.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/config_sub_menu.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/mod_menu.h"
#include "ui/menus/prompt.h"
#include "ui/menus/prompt_overlay.h"
#include "ui/menus/settings_models.h"

namespace vanticui {
namespace {

// Made once, on the first build of the UI state; they live for the program's life.
struct Controllers {
    std::unique_ptr<MenuController> launcher;
    std::unique_ptr<MenuController> config;
};

// Made on first use rather than at program start, because create_launcher_menu already calls
// launcher services. add_menu_services has to run before the first call.
Controllers& controllers() {
    static Controllers c;
    if (!c.launcher) c.launcher = create_launcher_menu();
    if (!c.config) c.config = create_config_menu();
    return c;
}

// Sets a default only where the caller left the service empty, so a service supplied by the
// program wins.
template <typename Fn, typename Default>
void fill(Fn& member, Default value) {
    if (!member) member = value;
}

// The tab is chosen before the menu is shown, and the other contexts are hidden first so that the
// settings don't open on top of them.
void open_config_on(int tab) {
    set_config_tab(tab);
    hide_all_contexts();
    show_context(get_config_context_id());
}

// Fills both structs in place, so it has to run before they are moved into their menus.
void add_screen_services(LauncherServices& launcher, ConfigMenuServices& config) {
    fill(launcher.hide_all_contexts, &hide_all_contexts);
    fill(launcher.open_config_on_tab, &open_config_on);
    fill(launcher.message_box, [](const std::string& text) { message_box(text.c_str()); });
    fill(launcher.quit, &palimon::quit);
    // launcher_ui_tick uses this to notice a game that stopped before showing its picture.
    // game_picture_shown gets no default here; without one the launcher hides the menus right
    // after starting.
    fill(launcher.game_started, &palimon::is_game_started);
    fill(config.tabset, &get_config_tabset);
    fill(config.is_game_started, &palimon::is_game_started);
    fill(config.hide_config, [] { hide_context(get_config_context_id()); });
    fill(config.show_launcher, [] { show_context(get_launcher_context_id()); });
    fill(config.quit, &palimon::quit);
    fill(config.set_mod_nav, &set_config_tabset_mod_nav);
    // One connected gamepad is enough to count as a controller.
    fill(config.controller_attached, [] { return vantic::get_gamepad_count() > 0; });
    fill(config.is_sub_menu_shown, [] { return is_context_shown(get_config_sub_menu_context_id()); });
    fill(config.hide_sub_menu, [] { hide_context(get_config_sub_menu_context_id()); });
}

// The draw hook's questions and hand-offs about the settings menu, its prompts and input capture.
void add_input_services(InputServices& input) {
    // These are assigned outright, replacing what the caller had set. Only is_game_started below
    // keeps a supplied value.
    input.config_context_id = &get_config_context_id;
    input.config_sub_menu_context_id = &get_config_sub_menu_context_id;
    input.is_prompt_open = &is_prompt_open;
    // An open prompt gets the back press first. The sub menu is asked only if the prompt did not
    // take it, so one press closes one layer.
    input.press_back = [] { return press_prompt_back() || press_config_sub_menu_back(); };
    input.config_cycle_tab = &config_cycle_tab;
    input.config_menu_set_cont_or_kb = &vantic::config_menu_set_cont_or_kb;
    // The framework and the game have separate field types, so the value is rebuilt. The explicit
    // cast is there because brace initialisation refuses a narrowing conversion.
    input.finish_scanning_input = [](InputField field) {
        vantic::finish_scanning_input(vantic::InputField{field.input_type, int32_t(field.input_code)});
    };
    fill(input.is_game_started, &palimon::is_game_started);
}

void add_hook_services(UiHookServices& hooks) {
    add_input_services(hooks.input);
    hooks.launcher_context_id = &get_launcher_context_id;
    hooks.launcher_tick = &launcher_ui_tick;
    // The controllers are looked up inside the hooks, not here, so they are made when the first
    // hook runs and the services are already in place.
    hooks.register_events = [](UiEventListenerInstancer& instancer) {
        controllers().launcher->register_events(instancer);
        controllers().config->register_events(instancer);
    };
    hooks.make_bindings = [](qrml::Context& context) {
        controllers().launcher->make_bindings(&context);
        controllers().config->make_bindings(&context);
    };
    // The launcher and settings documents are loaded first and the prompt context is set up after
    // them.
    hooks.create_menus = [] {
        controllers().launcher->load_document();
        controllers().config->load_document();
        init_prompt_context();
    };
}

// The installer works in the mods folder of the data folder, which is known only once the program has registered it;
// it keeps nothing between calls, so one is made for each.
ModInstaller installer() { return ModInstaller(vantic::mods::get_mods_directory()); }

// Each default makes its own installer when it is called, so the mods folder is looked up at that
// moment and not while the services are being plugged in.
void add_installer_services(DropFileServices& drops) {
    fill(drops.start_installation, [](const std::list<std::filesystem::path>& files, ModInstaller::Result& result) {
        installer().start_mod_installation(files, {}, result);
    });
    fill(drops.cancel_installation, [](const ModInstaller::Result& result) {
        std::vector<std::string> errors;
        installer().cancel_mod_installation(result, errors);
    });
    // Hands the collected errors back to the caller; an empty list means none were reported.
    fill(drops.finish_installation, [](const ModInstaller::Result& result) {
        std::vector<std::string> errors;
        installer().finish_mod_installation(result, errors);
        return errors;
    });
    fill(drops.mod_id_from_filename, &vantic::mods::get_mod_id_from_filename);
    fill(drops.details_for_mod, &vantic::mods::get_details_for_mod);
    fill(drops.close_mods, &vantic::mods::close_mods);
}

// Most of these replace what the caller set, but update_mod_list and the installer services keep a
// supplied function.
void add_prompt_services(DropFileServices& drops) {
    drops.set_config_tab = &set_config_tab;
    drops.config_context_id = &get_config_context_id;
    drops.open_notification = [](const std::string& title, const std::string& text) {
        open_notification(title, text, "");
    };
    drops.close_prompt = &close_prompt;
    if (!drops.update_mod_list) drops.update_mod_list = &update_mod_list;
    add_installer_services(drops);
    drops.open_info_prompt = [](const std::string& title, const std::string& text, const std::string& button) {
        open_info_prompt(title, text, button, {}, 2, "");
    };
    // The button labels are fixed here, so the drop code supplies just the texts and the two
    // actions. The actions arrive by value and are moved on to the prompt.
    drops.open_choice_prompt = [](const std::string& title, const std::string& text, std::function<void()> confirm,
                                  std::function<void()> cancel) {
        open_choice_prompt(title, text, "Overwrite", "Cancel", std::move(confirm), std::move(cancel), 3, 4, true, "");
    };
}

}  // namespace

// The launcher and settings services come in by value, are completed as local copies and then
// moved into their menus. The hooks and drops are changed in place, so the caller plugs in the
// same objects afterwards.
void add_menu_services(UiHookServices& hooks, DropFileServices& drops, LauncherServices launcher,
                       ConfigMenuServices config) {
    // Copies the function as it is now, so hooks.asset_path must be set before this call; a later
    // change to it would not reach the menus.
    set_menu_asset_path(hooks.asset_path);
    add_screen_services(launcher, config);
    set_launcher_services(std::move(launcher));
    set_config_menu_services(std::move(config));
    add_hook_services(hooks);
    add_prompt_services(drops);
}

}  // namespace vanticui
