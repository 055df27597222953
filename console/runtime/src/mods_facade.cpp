#include <mutex>

#include "console/runtime/game_registry.h"
#include "console/runtime/mods.h"

namespace vantic::mods {
namespace {

// Serialises the answers of a program without mods; the mod system brings its own lock.
std::mutex fallback_mutex;
std::string fallback_game_mode_id;

ModsBackend& backend() {
    static ModsBackend instance;
    return instance;
}

}  // namespace

void set_mods_backend(ModsBackend new_backend) { backend() = std::move(new_backend); }

void initialize_mods() {
    if (backend().initialize_mods) return backend().initialize_mods();
    std::filesystem::create_directories(get_config_path() / "mods");
    std::filesystem::create_directories(get_config_path() / "mod_config");
}

void scan_mods() {
    if (backend().scan_mods) backend().scan_mods();
}

std::filesystem::path get_mods_directory() { return get_config_path() / "mods"; }

std::string deprecation_status_to_message(DeprecationStatus status) {
    switch (status) {
        case DeprecationStatus::Integrated:
            return "This mod has already been integrated into the game";
        case DeprecationStatus::VersionCausesIssues:
            return "This version of the mod is known to cause issues. Please update it";
        case DeprecationStatus::CausesIssues:
            return "This mod is known to cause issues. Please uninstall it";
        default:
            return "Reason is unknown";
    }
}

void register_game(const std::string& mod_game_id) {
    if (backend().register_game) backend().register_game(mod_game_id);
}

bool is_mod_enabled(const std::string& mod_id) { return backend().is_mod_enabled && backend().is_mod_enabled(mod_id); }

bool is_mod_auto_enabled(const std::string& mod_id) {
    return backend().is_mod_auto_enabled && backend().is_mod_auto_enabled(mod_id);
}

std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    if (backend().get_all_mod_details) return backend().get_all_mod_details(mod_game_id);
    return {};
}

std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    if (backend().get_details_for_mod) return backend().get_details_for_mod(mod_id);
    return std::nullopt;
}

void set_latest_game_mode_id(const std::string& game_mode_id) {
    if (backend().set_latest_game_mode_id) return backend().set_latest_game_mode_id(game_mode_id);
    std::lock_guard lock(fallback_mutex);
    fallback_game_mode_id = game_mode_id;
}

std::string get_latest_game_mode_id() {
    if (backend().get_latest_game_mode_id) return backend().get_latest_game_mode_id();
    std::lock_guard lock(fallback_mutex);
    return fallback_game_mode_id;
}

void close_mods() {
    if (backend().close_mods) backend().close_mods();
}

std::string get_mod_id_from_filename(const std::string& filename) {
    return backend().get_mod_id_from_filename ? backend().get_mod_id_from_filename(filename) : std::string();
}

void enable_mod(const std::string& mod_id, bool enabled) {
    if (backend().enable_mod) backend().enable_mod(mod_id, enabled);
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::uint64_t index) {
    if (backend().set_mod_index) backend().set_mod_index(mod_game_id, mod_id, index);
}

std::vector<char> get_mod_thumbnail(const std::string& mod_id) {
    if (backend().get_mod_thumbnail) return backend().get_mod_thumbnail(mod_id);
    return {};
}

std::vector<BrokenMod> get_broken_mods() {
    if (backend().get_broken_mods) return backend().get_broken_mods();
    return {};
}

std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode_id, std::uint8_t* rdram,
                                      std::uint32_t load_address, std::uint32_t& used_bytes) {
    used_bytes = 0;
    if (backend().load_mods) return backend().load_mods(game, game_mode_id, rdram, load_address, used_bytes);
    return {};
}

void register_config_exports() {
    if (backend().register_config_exports) backend().register_config_exports();
}

void register_hook_exports() {
    if (backend().register_hook_exports) backend().register_hook_exports();
}

}  // namespace vantic::mods
