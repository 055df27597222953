// Files dropped on the window (or chosen in the mods tab's install dialog) installed as mods, with a notice, an
// error prompt or an overwrite prompt on the settings menu's mods tab.
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "console/runtime/mods.h"
#include "game/mods/mod_installer.h"
#include "ui/core/ui_context.h"

namespace vanticui {

// One line of the overwrite prompt: the installed mod that owns the target file, and the one replacing it.
struct InstallConfirmation {
    std::string old_name, new_name, old_mod_id, new_mod_id;
    vantic::Version old_version{0, 0, 0, {}}, new_version{0, 0, 0, {}};
};

// What dropping needs of the menus, the prompts, the installer and the mod list; an empty member does nothing
// (or answers "no"), except `is_game_started`, which defaults to the runtime's answer.
struct DropFileServices {
    std::function<bool()> is_game_started;
    std::function<void(int tab)> set_config_tab;
    std::function<ContextId()> config_context_id;
    std::function<void(const std::string& title, const std::string& text)> open_notification;
    std::function<void()> close_prompt;
    std::function<void(const std::string& title, const std::string& text, const std::string& button)> open_info_prompt;
    std::function<void(const std::string& title, const std::string& text, std::function<void()> confirm,
                       std::function<void()> cancel)>
        open_choice_prompt;
    std::function<void(const std::list<std::filesystem::path>& files, ModInstaller::Result& result)> start_installation;
    std::function<void(const ModInstaller::Result& result)> cancel_installation;
    // Answers the messages of the files that could not be committed, empty when every file took its place.
    std::function<std::vector<std::string>(const ModInstaller::Result& result)> finish_installation;
    std::function<std::string(const std::string& file_name)> mod_id_from_filename;
    std::function<std::optional<vantic::mods::ModDetails>(const std::string& mod_id)> details_for_mod;
    std::function<void()> close_mods;
    std::function<void(bool rescan)> update_mod_list;
};

void set_drop_file_services(const DropFileServices& services);
void drop_files(const std::list<std::filesystem::path>& files);
// The overwrite prompt's text: one line per confirmation.
std::string overwrite_text(const std::vector<InstallConfirmation>& confirmations);

}  // namespace vanticui
