#pragma once
// The runtime's mod functions. Until the mod system is built in, no mod is ever found: scans report nothing,
// loading takes no memory and every query answers as for an unknown mod.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantic {
struct GameEntry;
}

namespace vantic::mods {

enum class DeprecationStatus : std::int32_t { None = 0, Integrated = 1, VersionCausesIssues = 2, CausesIssues = 3 };

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    bool custom_gamemode = false;
};

// One mod that failed to load, already put into words for the player.
struct ModLoadFailure {
    std::string mod_name;
    std::string error_text;
    std::string detail;
};

// Creates the data folder's "mods" and "mod_config" folders (throws the file-system error on failure).
void initialize_mods();
void scan_mods();
std::filesystem::path get_mods_directory();
std::string deprecation_status_to_message(DeprecationStatus status);

void register_game(const std::string& mod_game_id);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
void set_latest_game_mode_id(const std::string& game_mode_id);
std::string get_latest_game_mode_id();

// Loads the enabled mods of the game from `load_address`; `used_bytes` receives the RDRAM they occupy. An empty
// result means success.
std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode_id, std::uint8_t* rdram,
                                      std::uint32_t load_address, std::uint32_t& used_bytes);

void register_config_exports();
void register_hook_exports();

}  // namespace vantic::mods
