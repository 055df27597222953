/*
 * Installs mods from a list of files, talking to the rest of the program through a replaceable set
 * of service functions. drop_files copies the services, brings up the settings menu, prepares the
 * installation and then reports errors, commits at once, or asks before overwriting. A prepared
 * result goes on to finish_installation or cancel_installation, in the overwrite case from a
 * prompt callback that may run after drop_files has returned. The stored services are the only
 * shared state, and a mutex guards them.
 */
#include "ui/framework/ui_drop_files.h"

#include <mutex>

#include "console/os/lifecycle.h"
#include "ui/core/ui_state.h"

namespace vanticui {
namespace {

constexpr int kModsTab = 4;

template <typename Fn, typename Default>
void fill(Fn& fn, Default fallback) {
    // A function the caller did set is kept; only an empty one gets the fallback, so the code
    // below needs no null checks.
    if (!fn) fn = fallback;
}

DropFileServices drop_with_defaults(DropFileServices s) {
    fill(s.is_game_started, [] { return palimon::is_game_started(); });
    fill(s.set_config_tab, [](int) {});
    fill(s.config_context_id, [] { return ContextId::null(); });
    fill(s.open_notification, [](const std::string&, const std::string&) {});
    fill(s.close_prompt, [] {});
    fill(s.open_info_prompt, [](const std::string&, const std::string&, const std::string&) {});
    fill(s.open_choice_prompt,
         [](const std::string&, const std::string&, std::function<void()>, std::function<void()>) {});
    fill(s.start_installation, [](const std::list<std::filesystem::path>&, ModInstaller::Result&) {});
    fill(s.cancel_installation, [](const ModInstaller::Result&) {});
    fill(s.finish_installation, [](const ModInstaller::Result&) { return std::vector<std::string>(); });
    fill(s.mod_id_from_filename, [](const std::string&) { return std::string(); });
    fill(s.details_for_mod, [](const std::string&) { return std::optional<vantic::mods::ModDetails>(); });
    fill(s.close_mods, [] {});
    fill(s.update_mod_list, [](bool) {});
    return s;
}

std::mutex g_services_mutex;
// Filled with defaults from the start, so drop_files can run before set_drop_file_services has
// been called.
DropFileServices g_services = drop_with_defaults({});

// Returns a copy, so the lock is released before a service runs: a service may call
// set_drop_file_services without deadlock, and an installation under way keeps the set it began
// with.
DropFileServices services() {
    std::lock_guard lock(g_services_mutex);
    return g_services;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

void show_config_menu(const DropFileServices& s) {
    const ContextId config = s.config_context_id();
    if (config.is_null() || is_context_shown(config)) return;
    hide_all_contexts();
    show_context(config, "");
}

std::vector<InstallConfirmation> confirmations_of(const DropFileServices& s, const ModInstaller::Result& result) {
    std::vector<InstallConfirmation> confirmations;
    for (const ModInstaller::Installation& installation : result.pending_installations) {
        if (!installation.needs_overwrite_confirmation) continue;
        // The old side starts as placeholders. They stay when the file name maps to no mod id or
        // the id has no details, so the user is still asked.
        InstallConfirmation c{"?",           installation.display_name, "", installation.mod_id,
                              {0, 0, 0, {}}, installation.version};
        const std::string id = s.mod_id_from_filename(installation.mod_file.filename().string());
        if (std::optional<vantic::mods::ModDetails> details = id.empty() ? std::nullopt : s.details_for_mod(id)) {
            c.old_name = details->display_name;
            c.old_mod_id = details->mod_id;
            c.old_version = details->version;
        }
        confirmations.push_back(std::move(c));
    }
    return confirmations;
}

// The mod list rescans with the caller's context closed, as the menus require.
void refresh_mod_list(const DropFileServices& s) {
    const ContextId previous = try_close_current_context();
    s.update_mod_list(true);
    if (!previous.is_null()) ContextId(previous).open();
}

void show_errors(const DropFileServices& s, const std::vector<std::string>& messages) {
    s.open_info_prompt("Error Installing Mods", join_lines(messages), "OK");
}

// A commit that failed, undone or not, is told as a failed preparation is, over a list that shows what is installed
// now.
void finish(const DropFileServices& s, const ModInstaller::Result& result) {
    // The commit comes first so that the rescan sees its outcome. The error prompt comes last
    // because the refresh closes and reopens the current context.
    const std::vector<std::string> errors = s.finish_installation(result);
    refresh_mod_list(s);
    if (!errors.empty()) show_errors(s, errors);
}

}  // namespace

void set_drop_file_services(const DropFileServices& services) {
    std::lock_guard lock(g_services_mutex);
    g_services = drop_with_defaults(services);
}

// Builds one line per mod. With versions that print as 1.0 and 1.1, an unchanged name A gives "A
// (1.0 -> 1.1)", while a rename to B gives "A (1.0) -> B (1.1)".
std::string overwrite_text(const std::vector<InstallConfirmation>& confirmations) {
    std::vector<std::string> lines;
    for (const InstallConfirmation& c : confirmations) {
        const std::string old_version = c.old_version.to_string();
        const std::string new_version = c.new_version.to_string();
        lines.push_back(c.old_name == c.new_name
                            ? c.old_name + " (" + old_version + " -> " + new_version + ")"
                            : c.old_name + " (" + old_version + ") -> " + c.new_name + " (" + new_version + ")");
    }
    return join_lines(lines);
}

void drop_files(const std::list<std::filesystem::path>& files) {
    const DropFileServices s = services();
    if (s.is_game_started()) return;
    s.set_config_tab(kModsTab);
    show_config_menu(s);
    s.open_notification("Installing Mods", "Please Wait");
    ModInstaller::Result result;
    s.start_installation(files, result);
    s.close_prompt();
    // One error in preparation stops the whole drop: nothing is committed, and the result is
    // cancelled.
    if (!result.error_messages.empty()) {
        show_errors(s, result.error_messages);
        s.cancel_installation(result);
        return;
    }
    const std::vector<InstallConfirmation> confirmations = confirmations_of(s, result);
    if (confirmations.empty()) {
        finish(s, result);
        return;
    }
    // Both answers capture copies of the services and the result, because these locals are gone if
    // the prompt is answered after this function returns.
    s.open_choice_prompt(
        "Overwrite Mods?", overwrite_text(confirmations),
        [s, result] {
            s.close_mods();
            finish(s, result);
        },
        [s, result] { s.cancel_installation(result); });
}

}  // namespace vanticui
