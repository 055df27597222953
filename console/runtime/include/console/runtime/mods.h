#pragma once
// The runtime's mod functions. The mod system sits above the runtime and is handed in at start-up as a set of
// functions (set_mods_backend); without one, no mod is ever found: scans report nothing, loading takes no memory
// and every query answers as for an unknown mod.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/runtime/version.h"

namespace vantic {
struct GameEntry;
}

namespace vantic::mods {

enum class DeprecationStatus : std::uint32_t {
    NotDeprecated = 0,
    Integrated = 1,
    VersionCausesIssues = 2,
    CausesIssues = 3
};

// Whether an opened mod's dependency is satisfied by the mods being loaded.
enum class DependencyStatus : std::uint32_t { Met = 0, NotDeclared = 1, NotLoaded = 2, VersionTooOld = 3 };

// The order index of a mod that is not opened.
inline constexpr std::uint64_t no_mod_position = std::numeric_limits<std::uint64_t>::max();

struct Dependency {
    std::string mod_id;
    Version version{0, 0, 0, {}};  // the lowest acceptable version
    bool optional = false;
};

// What the menus show of one opened mod; a copy that outlives the mod.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version{0, 0, 0, {}};
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// One mod that failed to load, already put into words for the player.
struct ModLoadFailure {
    std::string mod_name;
    std::string error_text;
    std::string detail;
};

// A mod of the mods folder that the last scan could not open, and why, put into words for the player.
struct BrokenMod {
    std::string name;  // its file or folder name
    std::string reason;
};

// The mod system's side of the functions below; an empty member keeps the answer of a program without mods.
struct ModsBackend {
    std::function<void()> initialize_mods;
    std::function<void()> scan_mods;
    std::function<void(const std::string&)> register_game;
    std::function<bool(const std::string&)> is_mod_enabled;
    std::function<bool(const std::string&)> is_mod_auto_enabled;
    std::function<std::vector<ModDetails>(const std::string&)> get_all_mod_details;
    std::function<std::optional<ModDetails>(const std::string&)> get_details_for_mod;
    std::function<void(const std::string&)> set_latest_game_mode_id;
    std::function<std::string()> get_latest_game_mode_id;
    std::function<std::vector<ModLoadFailure>(const GameEntry&, const std::string&, std::uint8_t*, std::uint32_t,
                                              std::uint32_t&)>
        load_mods;
    std::function<void()> register_config_exports;
    std::function<void()> register_hook_exports;
    std::function<void(const std::string&, bool)> enable_mod;
    std::function<void(const std::string&, const std::string&, std::uint64_t)> set_mod_index;
    std::function<std::vector<char>(const std::string&)> get_mod_thumbnail;
    std::function<std::vector<BrokenMod>()> get_broken_mods;
    std::function<void()> close_mods;
    std::function<std::string(const std::string&)> get_mod_id_from_filename;
    std::function<void(const std::string&, std::span<const std::uint8_t>)> register_embedded_mod;
    std::function<void(const std::string&, DeprecationStatus, const Version&)> register_deprecated_mod;
    std::function<std::string(std::uint64_t)> get_mod_display_name;
    std::function<std::filesystem::path(std::uint64_t)> get_mod_path;
    std::function<std::pair<std::string, std::string>(std::uint64_t, std::uint64_t)> get_mod_import_info;
    std::function<DependencyStatus(std::uint64_t, const std::string&)> is_dependency_met;
    std::function<bool(const std::string&, const Version&)> is_mod_deprecated;
    std::function<DeprecationStatus(const std::string&)> get_mod_deprecation_status;
    std::function<Version(const std::string&)> get_mod_deprecation_version;
    std::function<std::filesystem::path(const std::string&)> get_mod_filename;
    std::function<std::uint64_t(const std::string&)> get_mod_order_index_by_id;
    std::function<std::uint64_t(std::uint64_t)> get_mod_order_index;
    std::function<std::uint64_t(const std::string&, bool)> game_mode_count;
    std::function<Version(std::uint64_t)> get_mod_version;
    std::function<std::string(std::uint64_t)> get_mod_id;
};

// Called once, before the first game is registered.
void set_mods_backend(ModsBackend backend);

// Creates the data folder's "mods" and "mod_config" folders (without a backend: throws the file-system error on
// failure).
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
// The mods screens' changes and pictures: without a backend nothing changes and no mod has a thumbnail.
void enable_mod(const std::string& mod_id, bool enabled);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::uint64_t index);
std::vector<char> get_mod_thumbnail(const std::string& mod_id);
// The mods the last scan could not open, listed so that a broken mod is not silently missing.
std::vector<BrokenMod> get_broken_mods();
// The installer's questions: closing every opened mod before installed files are replaced, and the id of the mod
// opened from a file of the mods folder (empty when none is; always without a backend).
void close_mods();
std::string get_mod_id_from_filename(const std::string& filename);

// Queries of opened mods, by id or by index in the scan's order. Without a backend (or for a mod that is not
// opened) each gives the answer for an unknown mod: empty texts and paths, version -1.-1.-1, no position, zero.
// The bytes of an embedded mod are not copied and must outlive the mod system.
void register_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes);
void register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version);
std::string get_mod_display_name(std::uint64_t index);
std::filesystem::path get_mod_path(std::uint64_t index);
// The dependency id and the name of one imported symbol of a mod's code.
std::pair<std::string, std::string> get_mod_import_info(std::uint64_t index, std::uint64_t import_index);
DependencyStatus is_dependency_met(std::uint64_t index, const std::string& dependency_id);
bool is_mod_deprecated(const std::string& mod_id, const Version& version);
DeprecationStatus get_mod_deprecation_status(const std::string& mod_id);
Version get_mod_deprecation_version(const std::string& mod_id);
std::filesystem::path get_mod_filename(const std::string& mod_id);
std::uint64_t get_mod_order_index(const std::string& mod_id);
std::uint64_t get_mod_order_index(std::uint64_t index);
// Custom game modes of a game's mods (of every game when the id is empty), the enabled ones unless `all`.
std::uint64_t game_mode_count(const std::string& mod_game_id, bool all);
Version get_mod_version(std::uint64_t index);
std::string get_mod_id(std::uint64_t index);

// Loads the enabled mods of the game from `load_address`; `used_bytes` receives the RDRAM they occupy. An empty
// result means success.
std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode_id, std::uint8_t* rdram,
                                      std::uint32_t load_address, std::uint32_t& used_bytes);

void register_config_exports();
void register_hook_exports();

}  // namespace vantic::mods
