// The launcher and settings controllers: each loads its document into a UI context, registers its named events
// and makes its data models on the framework's main context.
#include <stdexcept>

#include "base/platform/log.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/engine/event.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/custom_elements.h"
#include "ui/menus/launcher.h"
#include "ui/menus/menu_controller.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

// While this is empty, names resolve inside the relative "assets" folder.
std::function<std::filesystem::path(const std::string&)> asset_path_fn;
ContextId launcher_context = ContextId::null();
// Null until ConfigMenu::load_document has run, which get_config_tabset checks for.
ContextId config_context = ContextId::null();

class LauncherMenu : public MenuController {
public:
    void load_document() override { launcher_context = create_context(menu_asset_path("launcher.rml")); }
    void register_events(UiEventListenerInstancer& instancer) override { register_launcher_events(instancer); }
    // A missing context or a refused model throws, so the menu is not left running without its
    // data.
    void make_bindings(qrml::Context* context) override {
        if (context == nullptr || !make_launcher_bindings(*context)) {
            throw std::runtime_error("Failed to make RmlUi data model for the launcher menu");
        }
    }
};

class ConfigTabsetListener : public qrml::EventListener {
public:
    void process_event(qrml::Event& event) override { on_config_tab_change(event); }
};

class ConfigMenu : public MenuController {
public:
    void load_document() override {
        // Cleared before loading, so that the mod_menu() test below tells whether this document
        // made one, not an earlier document.
        forget_mod_menu();
        // The custom elements have to be registered before the document is parsed, or its custom
        // tags would not become these elements.
        if (ui_state && ui_state->system) register_custom_elements(*ui_state->system);
        config_context = create_context(menu_asset_path("config_menu.rml"));
        // The tab set keeps a pointer to the member listener, so this controller must outlive the
        // document.
        if (qrml::ElementTabSet* tabset = get_config_tabset()) tabset->add_event_listener("tabchange", &listener);
        if (mod_menu() != nullptr) {
            update_mod_list(false);
        } else {
            platform::log::print(platform::log::Area::Warn, "The settings document has no vantic-mod-menu element");
        }
    }
    void register_events(UiEventListenerInstancer& instancer) override { register_config_events(instancer); }
    void make_bindings(qrml::Context* context) override {
        if (context == nullptr || !make_config_bindings(*context)) {
            throw std::runtime_error("Failed to make RmlUi data model for the config menu");
        }
    }

private:
    ConfigTabsetListener listener;
};

}  // namespace

void set_menu_asset_path(std::function<std::filesystem::path(const std::string&)> path) {
    asset_path_fn = std::move(path);
}

std::filesystem::path menu_asset_path(const std::string& name) {
    return asset_path_fn ? asset_path_fn(name) : std::filesystem::path("assets") / name;
}

std::unique_ptr<MenuController> create_launcher_menu() {
    // Sets the ROM flag and starts a rebuild before the controller exists, so the launcher
    // services must be plugged in by then.
    launcher_start(launcher_rom_stored());
    return std::make_unique<LauncherMenu>();
}
std::unique_ptr<MenuController> create_config_menu() { return std::make_unique<ConfigMenu>(); }
ContextId get_launcher_context_id() { return launcher_context; }
ContextId get_config_context_id() { return config_context; }

// Gives null when the settings context was not created, has no document, or holds no tab set under
// that id. The lookup needs the settings context open, so calling this briefly switches contexts.
qrml::ElementTabSet* get_config_tabset() {
    if (config_context.is_null()) return nullptr;
    // The context open at the time is closed for the lookup and opened again below, so the caller
    // ends up in the one it started with.
    const ContextId previous = try_close_current_context();
    ContextId config = config_context;
    config.open();
    qrml::Document* doc = config.get_document();
    auto* tabset = doc ? dynamic_cast<qrml::ElementTabSet*>(doc->get_element_by_id("config_tabset")) : nullptr;
    config.close();
    // Opened through a copy because previous is const.
    if (!previous.is_null()) ContextId(previous).open();
    return tabset;
}

}  // namespace vanticui
