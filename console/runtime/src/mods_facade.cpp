/*
 * Forwards mod queries and commands to a replaceable table of callables, testing the slot before
 * calling it. Where a slot is unset, a command does nothing and a query gives a neutral answer
 * such as false, an empty container or no_mod_position, so a program without mods can use the same
 * calls. Three fallbacks do real work: initialize_mods creates folders, and the game mode setter
 * and getter share a string under a mutex. The table is read without a lock, so it has to be
 * installed before other threads call in.
 */
#include <mutex>

#include "console/runtime/game_registry.h"
#include "console/runtime/mods.h"

namespace vantic::mods {
namespace {

// Serialises the answers of a program without mods; the mod system brings its own lock.
std::mutex fallback_mutex;
// Used only while the backend leaves the game mode slots unset. Read and written under
// fallback_mutex, and empty until the first set.
std::string fallback_game_mode_id;

// A function-local static is built on first use, so the table exists even when another file's
// static initialiser calls in first. It starts as a default-constructed ModsBackend.
ModsBackend& backend() {
    static ModsBackend instance;
    return instance;
}

}  // namespace

// Replaces the whole table rather than merging: a slot left unset in new_backend returns to its
// fallback even if the previous backend had filled it. The assignment takes no lock, so no other
// call may run at the same time.
void set_mods_backend(ModsBackend new_backend) { backend() = std::move(new_backend); }

// A backend that fills this slot takes over completely, including the creation of the two folders,
// because the function returns before reaching them. Otherwise create_directories accepts folders
// that already exist, so repeated calls are harmless, but throws when one cannot be created.
void initialize_mods() {
    if (backend().initialize_mods) return backend().initialize_mods();
    std::filesystem::create_directories(get_config_path() / "mods");
    std::filesystem::create_directories(get_config_path() / "mod_config");
}

void scan_mods() {
    if (backend().scan_mods) backend().scan_mods();
}

// Does not ask the backend: the path is fixed to the same folder that the fallback of
// initialize_mods creates. Changing one means changing the other.
std::filesystem::path get_mods_directory() { return get_config_path() / "mods"; }

// NotDeprecated has no case of its own and so gets the default text; callers should check the
// status before showing the message.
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

// The slot test comes first and short-circuits, so an unset slot answers false without being
// called.
bool is_mod_enabled(const std::string& mod_id) { return backend().is_mod_enabled && backend().is_mod_enabled(mod_id); }

bool is_mod_auto_enabled(const std::string& mod_id) {
    return backend().is_mod_auto_enabled && backend().is_mod_auto_enabled(mod_id);
}

std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    if (backend().get_all_mod_details) return backend().get_all_mod_details(mod_game_id);
    return {};
}

// Without a backend, nullopt is the answer for any id, so callers have to check the result before
// using it.
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    if (backend().get_details_for_mod) return backend().get_details_for_mod(mod_id);
    return std::nullopt;
}

// A backend should fill both this slot and the getter's, or neither. With only one filled, the
// setter and getter use different stores and a value set here would not be read back.
void set_latest_game_mode_id(const std::string& game_mode_id) {
    if (backend().set_latest_game_mode_id) return backend().set_latest_game_mode_id(game_mode_id);
    std::lock_guard lock(fallback_mutex);
    fallback_game_mode_id = game_mode_id;
}

// The returned string is copied while the lock is still held, so a concurrent set cannot change it
// halfway through the copy.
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

// Hands the span on without copying the bytes here, so they must stay valid at least for the
// length of the call.
void register_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes) {
    if (backend().register_embedded_mod) backend().register_embedded_mod(mod_id, bytes);
}

void register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version) {
    if (backend().register_deprecated_mod) backend().register_deprecated_mod(mod_id, status, version);
}

std::string get_mod_display_name(std::uint64_t index) {
    return backend().get_mod_display_name ? backend().get_mod_display_name(index) : std::string();
}

std::filesystem::path get_mod_path(std::uint64_t index) {
    return backend().get_mod_path ? backend().get_mod_path(index) : std::filesystem::path();
}

std::pair<std::string, std::string> get_mod_import_info(std::uint64_t index, std::uint64_t import_index) {
    if (backend().get_mod_import_info) return backend().get_mod_import_info(index, import_index);
    return {};
}

// Without a backend any dependency is reported as NotDeclared, rather than as met or missing.
DependencyStatus is_dependency_met(std::uint64_t index, const std::string& dependency_id) {
    if (backend().is_dependency_met) return backend().is_dependency_met(index, dependency_id);
    return DependencyStatus::NotDeclared;
}

bool is_mod_deprecated(const std::string& mod_id, const Version& version) {
    return backend().is_mod_deprecated && backend().is_mod_deprecated(mod_id, version);
}

DeprecationStatus get_mod_deprecation_status(const std::string& mod_id) {
    if (backend().get_mod_deprecation_status) return backend().get_mod_deprecation_status(mod_id);
    return DeprecationStatus::NotDeprecated;
}

// Version -1.-1.-1 stands for no known version, as it does in get_mod_version; compare against it
// before showing or ordering the result.
Version get_mod_deprecation_version(const std::string& mod_id) {
    if (backend().get_mod_deprecation_version) return backend().get_mod_deprecation_version(mod_id);
    return Version{-1, -1, -1, {}};
}

std::filesystem::path get_mod_filename(const std::string& mod_id) {
    return backend().get_mod_filename ? backend().get_mod_filename(mod_id) : std::filesystem::path();
}

// The two overloads use separate backend slots, this one get_mod_order_index_by_id, so filling one
// does not serve the other. Both answer no_mod_position when unset, which must not be used as an
// index.
std::uint64_t get_mod_order_index(const std::string& mod_id) {
    return backend().get_mod_order_index_by_id ? backend().get_mod_order_index_by_id(mod_id) : no_mod_position;
}

std::uint64_t get_mod_order_index(std::uint64_t index) {
    return backend().get_mod_order_index ? backend().get_mod_order_index(index) : no_mod_position;
}

std::uint64_t game_mode_count(const std::string& mod_game_id, bool all) {
    return backend().game_mode_count ? backend().game_mode_count(mod_game_id, all) : 0;
}

Version get_mod_version(std::uint64_t index) {
    if (backend().get_mod_version) return backend().get_mod_version(index);
    return Version{-1, -1, -1, {}};
}

std::string get_mod_id(std::uint64_t index) {
    return backend().get_mod_id ? backend().get_mod_id(index) : std::string();
}

std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode_id, std::uint8_t* rdram,
                                      std::uint32_t load_address, std::uint32_t& used_bytes) {
    // Cleared before the slot test so that the caller reads 0 bytes when there is no backend. The
    // empty list then means that no mod failed, not that loading was refused.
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
