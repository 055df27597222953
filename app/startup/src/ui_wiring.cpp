/*
 * Connects the UI to the input layer, the renderer, the game module and the settings, by filling
 * service structs with function pointers and small lambdas. wire_ui runs the parts in order, and
 * each part completes its struct before handing it over. The functions are called later, from the
 * running UI, so they ask for the current state at that time and capture nothing from start-up.
 * Many of them also translate between the layers, for instance from an enum to a plain number or
 * from one struct to its UI counterpart.
 */
#include "app/startup/ui_wiring.h"

#include <list>

#include "app/gamecode/gamecode.h"
#include "app/renderer/prismo_context.h"
#include "app/renderer/shader_presets.h"
#include "app/renderer/texture_pack_actions.h"
#include "app/startup/game_callbacks.h"
#include "app/widescreen/widescreen.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/game_start.h"
#include "console/runtime/runtime.h"
#include "game/cartridge/rom_check.h"
#include "game/input/input.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/settings_files.h"
#include "game/settings/user_settings.h"
#include "game/shell/file_dialogs.h"
#include "ui/core/ui_state.h"
#include "ui/framework/ui_api.h"
#include "ui/framework/ui_drop_files.h"
#include "ui/framework/ui_input.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/mod_menu.h"
#include "ui/menus/settings_models.h"

namespace qvc {
namespace {

// The UI's queue takes the event without an answer, while the hook's signature wants one, so this
// reports it as taken.
bool queue_ui_event(const SDL_Event& event) {
    vanticui::queue_event(event);
    return true;
}

// The input layer delivers a vector and the UI expects a list, so the paths are copied across in
// the same order.
void drop_ui_files(const std::vector<std::filesystem::path>& paths) {
    vanticui::drop_files(std::list<std::filesystem::path>(paths.begin(), paths.end()));
}

void install_input_hooks() {
    vantic::InputUiHooks hooks;
    hooks.queue_event = &queue_ui_event;
    hooks.is_context_capturing_input = &vanticui::is_context_capturing_input;
    hooks.activate_mouse = &vanticui::activate_mouse;
    hooks.drop_files = &drop_ui_files;
    // The menus add their own hooks to the same struct, so this comes before the struct is handed
    // to the input layer.
    vanticui::add_menu_input_hooks(hooks);
    vantic::set_input_ui_hooks(hooks);
}

// The launcher follows the game module's build.
void add_build_services(vanticui::LauncherServices& s) {
    // The launcher works with plain integers for the counter and the state, which keeps the game
    // module's types out of the UI.
    s.code_change_counter = [] { return int(gamecode::change_counter()); };
    s.code_state = [] { return int(gamecode::state()); };
    s.code_progress = &gamecode::progress;
    s.code_message = &gamecode::message;
    s.refresh_state = &gamecode::refresh_state;
    s.start_async_build = &gamecode::start_async_build;
    s.load_game_module = &gamecode::load;
    s.start_game = [] { vantic::start_game(vanticui::kGameId, ""); };
    s.game_picture_shown = &renderer::game_picture_shown;
    s.version_text = [] { return vantic::get_project_version().to_string(); };
}

// The launcher picks, checks and stores the cartridge image.
void add_cartridge_services(vanticui::LauncherServices& s) {
    s.open_file_dialog = [](const std::function<void(bool, const std::filesystem::path&)>& done) {
        open_file_dialog(done);
    };
    // Gives two results: the text for the player through message and the check's status as a
    // number. The text is filled in for a good image as well as for a refused one.
    s.check_rom_file = [](const std::filesystem::path& path, std::string& message) {
        const RomCheck check = check_rom_file(path);
        message = rom_check_message(check);
        return int(check.status);
    };
    s.store_rom = [](const std::filesystem::path& path) { return vantic::select_rom(path, vanticui::kGameId); };
    s.is_rom_valid = [] { return vantic::is_rom_valid(vanticui::kGameId); };
}

// Adds the menus' share to the caller's hooks, so it must run before those hooks are installed.
// drops starts empty and is filled by add_menu_services, which is why it is passed on only
// afterwards.
void wire_menus(vanticui::UiHookServices& hooks) {
    vanticui::DropFileServices drops;
    vanticui::LauncherServices launcher;
    add_build_services(launcher);
    add_cartridge_services(launcher);
    vanticui::ConfigMenuServices config;
    config.save_config = [] { save_config(vantic::get_config_path()); };
    vanticui::add_menu_services(hooks, drops, std::move(launcher), std::move(config));
    vanticui::set_drop_file_services(drops);
    vanticui::install_settings_dirty_hook();
    // Installing from the mods tab: the installer shows its own prompts, so the tab's context is closed meanwhile.
    vanticui::set_mod_install_action([] {
        open_file_dialog_multiple([](bool chosen, const std::list<std::filesystem::path>& files) {
            // A cancelled dialog leaves the menu as it was, with its context still open.
            if (!chosen) return;
            vanticui::ContextId open = vanticui::try_close_current_context();
            vanticui::drop_files(files);
            // The id is null when no context was open, and then there is nothing to open again.
            if (!open.is_null()) open.open();
        });
    });
    // A texture-pack mod's own switch queues its pack's change for the renderer.
    vanticui::set_texture_pack_switch([](const std::string& mod_id, bool enabled) {
        // Mirrors what RendererTexturePacks does when the mod is enabled, so a change made in the
        // menu takes effect without enabling the mod again.
        if (enabled) {
            renderer::secondary_enable_texture_pack(mod_id);
        } else {
            renderer::secondary_disable_texture_pack(mod_id);
        }
    });
}

// The graphics tab's view of the running renderer: the API and device, the antialiasing ceiling and the shader
// presets, as the game's renderer context published them.
void set_graphics_services() {
    vanticui::GraphicsServices services;
    services.active_api_name = &renderer::active_api_name;
    services.max_msaa = &renderer::PRISMOMaxMSAA;
    services.sample_positions_supported = &renderer::PRISMOSamplePositionsSupported;
    // Copies the presets field by field into the UI's own entry type. The list is built anew on
    // each call, so presets that the renderer finds later show up too.
    services.list_shader_presets = [] {
        std::vector<vanticui::ShaderPresetEntry> entries;
        for (const renderer::ShaderPreset& preset : renderer::list_shader_presets()) {
            entries.push_back({preset.id, preset.name, preset.license, preset.builtin});
        }
        return entries;
    };
    // This one runs the other way: the renderer asks the settings which preset was saved, and
    // reads it at the time of the call.
    renderer::set_saved_preset_source([] { return qvc::get_extra_graphics_config().shader; });
    services.active_shader_preset = &renderer::active_shader_preset;
    services.shaders_ready = &renderer::shaders_ready;
    services.shaders_supported = &renderer::shaders_supported;
    // The UI passes the error text by reference and the renderer takes a pointer, so the same
    // string receives the message.
    services.set_shader_preset = [](const std::string& id, std::string& error) {
        return renderer::set_shader_preset(id, &error);
    };
    services.shader_folder = &renderer::shader_folder;
    services.shader_notices = &renderer::shader_notices;
    services.border_styles = &qvc::widescreen::styles;
    services.border_default_style = &qvc::widescreen::default_style;
    vanticui::set_graphics_services(std::move(services));
}

vanticui::InputField ui_field(const vantic::InputField& field) {
    return {field.input_type, static_cast<uint32_t>(field.input_id)};
}

// What the UI's input translation asks of the input layer and the settings: the controller's menu bindings, the
// binding scan and its capture, the debug switch and the background input mode.
void add_input_services(vanticui::InputServices& input) {
    // The menu input is converted by its number, so the values of MenuInput must match those of
    // GameInput. Reordering one enum alone would bind menu actions to the wrong buttons. The
    // device is fixed, so keyboard bindings are not returned here.
    input.get_input_binding = [](vanticui::MenuInput menu_input, int slot) {
        return ui_field(vantic::get_input_binding(static_cast<vantic::GameInput>(menu_input), slot,
                                                  vantic::InputDevice::Controller));
    };
    input.all_input_disabled = &vantic::all_input_disabled;
    input.get_scanned_input = [] { return ui_field(vantic::get_scanned_input()); };
    input.debug_mode_enabled = &get_debug_mode_enabled;
    input.background_input_mode = [] { return static_cast<uint32_t>(vantic::get_background_input_mode()); };
    input.set_cursor_visible = &vanticui::set_cursor_visible;
}

void set_ui_services() {
    vanticui::UiHookServices services;
    add_input_services(services.input);
    // Passes the function and not its result, because the window does not exist yet at this point
    // and the getter would give null.
    services.window = &game_window;
    services.asset_path = [](const std::string& name) { return get_asset_path(name.c_str()); };
    // Needs the struct by reference and before it is installed below, since the menus add their
    // callbacks to it.
    wire_menus(services);
    vanticui::set_ui_hook_services(services);
}

}  // namespace

// Services are in place before the render hooks are set, so the first frame that reaches the UI
// finds its window, assets and menus already wired.
void wire_ui() {
    vanticui::register_ui_exports();
    set_ui_services();
    set_graphics_services();
    install_input_hooks();
    vanticui::set_render_hooks();
}

}  // namespace qvc
