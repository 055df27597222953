// The two screens as menu controllers, and the menus' share of the UI framework's hook and drop services: the
// framework builds its state, then each controller registers its events, makes its models and, once the renderer's
// interface runs, loads its document.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ui/core/ui_context.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/launcher.h"

namespace qrml {
class Context;
class ElementTabSet;
}  // namespace qrml

namespace vanticui {

class UiEventListenerInstancer;
struct UiHookServices;
struct DropFileServices;

class MenuController {
public:
    virtual ~MenuController() = default;
    virtual void load_document() = 0;
    virtual void register_events(UiEventListenerInstancer& instancer) = 0;
    // Throws std::runtime_error when the context refuses a model.
    virtual void make_bindings(qrml::Context* context) = 0;
};

// Where the documents are found; "assets/<name>" until set.
void set_menu_asset_path(std::function<std::filesystem::path(const std::string&)> asset_path);
std::filesystem::path menu_asset_path(const std::string& name);

std::unique_ptr<MenuController> create_launcher_menu();
std::unique_ptr<MenuController> create_config_menu();
ContextId get_launcher_context_id();
ContextId get_config_context_id();
// Null when the settings document is not loaded or lacks the tab set.
qrml::ElementTabSet* get_config_tabset();

// Program-side members of `launcher` and `config` (build, dialog, saving, quitting) are kept; the screen-side ones
// are filled here. `hooks.asset_path` must be set. The hook services keep the controllers for the program's life.
void add_menu_services(UiHookServices& hooks, DropFileServices& drops, LauncherServices launcher,
                       ConfigMenuServices config);

}  // namespace vanticui
