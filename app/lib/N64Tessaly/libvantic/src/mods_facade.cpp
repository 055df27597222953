/*
 * Answers the mod interface with fixed results, apart from creating the folders, wording a status
 * and keeping the latest game mode id. That id is the only state here, and the setter and getter
 * reach it under the mutex. load_mods takes the same mutex, although it only writes its output
 * argument.
 */
#include <mutex>

#include "vantic/game_registry.h"
#include "vantic/mods.h"

namespace vantic::mods {
namespace {

// Serialises the mod functions; taken inside the current-game lock, never the other way round.
std::mutex mod_context_mutex;
std::string latest_game_mode_id;

}  // namespace

void initialize_mods() {
    // Folders that already exist are not an error, and missing parents are created too.
    std::filesystem::create_directories(get_config_path() / "mods");
    std::filesystem::create_directories(get_config_path() / "mod_config");
}

void scan_mods() {}

std::filesystem::path get_mods_directory() { return get_config_path() / "mods"; }

std::string deprecation_status_to_message(DeprecationStatus status) {
    switch (status) {
        case DeprecationStatus::Integrated:
            return "This mod has already been integrated into the game";
        case DeprecationStatus::VersionCausesIssues:
            return "This version of the mod is known to cause issues. Please update it";
        case DeprecationStatus::CausesIssues:
            return "This mod is known to cause issues. Please uninstall it";
        // Covers None and values outside the enumeration.
        default:
            return "Reason is unknown";
    }
}

void register_game(const std::string&) {}

bool is_mod_enabled(const std::string&) { return false; }

bool is_mod_auto_enabled(const std::string&) { return false; }

std::vector<ModDetails> get_all_mod_details(const std::string&) { return {}; }

std::optional<ModDetails> get_details_for_mod(const std::string&) { return std::nullopt; }

void set_latest_game_mode_id(const std::string& game_mode_id) {
    std::lock_guard lock(mod_context_mutex);
    latest_game_mode_id = game_mode_id;
}

std::string get_latest_game_mode_id() {
    std::lock_guard lock(mod_context_mutex);
    // The copy is made while the lock is held, so the caller gets no reference to the guarded
    // string.
    return latest_game_mode_id;
}

std::vector<ModLoadFailure> load_mods(const GameEntry&, const std::string&, std::uint8_t*, std::uint32_t,
                                      std::uint32_t& used_bytes) {
    std::lock_guard lock(mod_context_mutex);
    // Set so that the caller does not read an old value as memory in use.
    used_bytes = 0;
    return {};
}

void register_config_exports() {}
void register_hook_exports() {}

}  // namespace vantic::mods
