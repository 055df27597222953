/*
 * Puts the mod context behind one object that the rest of the program can call. initialize_mods
 * prepares the folders and must run first, because scan_mods builds its paths from the data folder
 * stored there; load_mods then brings the mods into guest memory. These methods hold the facade's
 * mutex while they touch the context or the list of broken mods. make_mods_backend wraps it all in
 * a table of callbacks, most of which reach the context through with_context.
 */
#include "game/mods/mod_facade.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "console/runtime/game_registry.h"
#include "game/mods/install_journal.h"
#include "game/mods/mod_exports.h"
#include "game/mods/mod_hooks.h"

namespace vantic::mods {

void ModFacade::initialize_mods(const std::filesystem::path& data_folder) {
    std::lock_guard lock(mutex_);
    data_folder_ = data_folder;
    // Errors are dropped on purpose of carrying on: a folder that already exists is no error, and
    // one that cannot be created does not stop the start-up.
    std::error_code ignored;
    std::filesystem::create_directories(data_folder / "mods", ignored);
    std::filesystem::create_directories(data_folder / "mod_config", ignored);
    // No installation can be pending at start-up: what one cut short before its commit is cleared.
    vanticui::finish_interrupted_installations(data_folder / "mods");
    // Done here and not in scan_mods, because a scan may run later, while an installation is still
    // pending and its files are in use.
    vanticui::remove_abandoned_installation_files(data_folder / "mods");
    context_.set_mods_config_path(data_folder / "mods.json");
    context_.set_mod_config_directory(data_folder / "mod_config");
}

// Opens what is in the mods folder, rebuilds the list of broken mods and then reports each
// failure. It can run again at any time after initialize_mods.
void ModFacade::scan_mods() {
    // Declared outside the locked block so that the report further down can use it after the mutex
    // is released.
    std::vector<ModOpenErrorDetails> failures;
    {
        // "mods.json" is read under the lock too: a Refresh may run beside other mod calls.
        std::lock_guard lock(mutex_);
        // Comes before the folder is read, so the scan sees the result of finished installations
        // rather than a half-way state.
        vanticui::finish_interrupted_installations(data_folder_ / "mods");
        failures = context_.scan_mod_folder(data_folder_ / "mods");
        context_.load_mods_config();
        // Rebuilt from nothing on every scan, so a mod that has been repaired or removed drops out
        // of the list.
        broken_.clear();
        for (const ModOpenErrorDetails& failure : failures) {
            broken_.push_back({failure.mod_path.filename().string(), open_failure_reason(failure)});
        }
        // Plain byte order, so the listing does not depend on the order of the scan; upper case
        // sorts before lower case, "Zoo" before "ant".
        std::sort(broken_.begin(), broken_.end(),
                  [](const BrokenMod& a, const BrokenMod& b) { return a.name < b.name; });
    }
    // Printing waits until the lock is gone: slow output does not hold up other mod calls, and a
    // print callback may itself call the facade.
    for (const ModOpenErrorDetails& failure : failures) {
        std::string line = "Error opening mod " + failure.mod_path.string() + ": " + error_to_string(failure.error) +
                           " (" + failure.detail + ")\n";
        if (print) {
            print(line);
        } else {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }
}

// Returns a copy, so the caller can walk the list without the lock while another scan rebuilds it.
std::vector<BrokenMod> ModFacade::broken_mods() {
    std::lock_guard lock(mutex_);
    return broken_;
}

// Leaves the brackets out when there is no detail, so the text reads "reason" or "reason
// (detail)".
std::string open_failure_reason(const ModOpenErrorDetails& failure) {
    const std::string text = error_to_string(failure.error);
    return failure.detail.empty() ? text : text + " (" + failure.detail + ")";
}

// Loads the mods and turns each error into texts fit for display; an empty result means that no
// error was reported. The mutex is held for the whole load, so other locked facade calls wait
// until it ends.
std::vector<ModLoadFailure> ModFacade::load_mods(const GameEntry& game, const std::string& game_mode_id,
                                                 std::uint8_t* rdram, std::uint32_t load_address,
                                                 std::uint32_t& used_bytes) {
    std::lock_guard lock(mutex_);
    std::vector<ModLoadFailure> failures;
    // The context takes the address as a signed 32-bit value, so 0x80801000 is passed as
    // -2139090944, the same bits in the form that guest registers use.
    for (const ModLoadErrorDetails& error :
         context_.load_mods(game, game_mode_id, rdram, static_cast<std::int32_t>(load_address), used_bytes)) {
        // A mod that failed to load may have no details to look up; its id then stands in for the
        // display name.
        std::optional<ModDetails> details = context_.get_details_for_mod(error.mod_id);
        failures.push_back(
            {details ? details->display_name : error.mod_id, error_to_string(error.error), error.detail});
    }
    return failures;
}

// The callbacks capture the facade by reference, so it must live as long as the returned backend
// and any copy of it. Arguments captured by the inner lambdas are references too, which is fine
// because with_context finishes its work before the callback returns its result.
ModsBackend make_mods_backend(ModFacade& facade) {
    ModsBackend backend;
    // The config path is asked for when the callback runs, not when the backend is built, so it
    // may still be set in between.
    backend.initialize_mods = [&facade] { facade.initialize_mods(get_config_path()); };
    backend.scan_mods = [&facade] { facade.scan_mods(); };
    backend.register_game = [&facade](const std::string& id) {
        facade.with_context([&](ModContext& context) { context.register_game(id); });
    };
    backend.is_mod_enabled = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.is_mod_enabled(id); });
    };
    backend.is_mod_auto_enabled = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.is_mod_auto_enabled(id); });
    };
    backend.get_all_mod_details = [&facade](const std::string& game) {
        return facade.with_context([&](ModContext& context) { return context.get_all_mod_details(game); });
    };
    // Goes to the facade's own method, as the initialize, scan and load callbacks do: those
    // methods take the mutex themselves and need data that with_context does not hand out.
    backend.get_broken_mods = [&facade] { return facade.broken_mods(); };
    backend.get_details_for_mod = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_details_for_mod(id); });
    };
    backend.set_latest_game_mode_id = [&facade](const std::string& id) {
        facade.with_context([&](ModContext& context) { context.set_latest_game_mode_id(id); });
    };
    backend.get_latest_game_mode_id = [&facade] {
        return facade.with_context([](ModContext& context) { return context.get_latest_game_mode_id(); });
    };
    // Passes no save service, so the one declared as the default parameter is used.
    backend.register_config_exports = [&facade] { register_config_exports(facade); };
    backend.register_hook_exports = [] { register_hook_getters(); };
    backend.enable_mod = [&facade](const std::string& id, bool enabled) {
        facade.with_context([&](ModContext& context) { context.enable_mod(id, enabled, true); });
    };
    backend.set_mod_index = [&facade](const std::string& game, const std::string& id, std::uint64_t index) {
        facade.with_context([&](ModContext& context) { context.set_mod_index(game, id, index); });
    };
    backend.get_mod_thumbnail = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_thumbnail(id); });
    };
    backend.close_mods = [&facade] { facade.with_context([](ModContext& context) { context.close_mods(); }); };
    backend.get_mod_id_from_filename = [&facade](const std::string& filename) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_id_from_filename(filename); });
    };
    backend.register_embedded_mod = [&facade](const std::string& id, std::span<const std::uint8_t> bytes) {
        facade.with_context([&](ModContext& context) { context.register_embedded_mod(id, bytes); });
    };
    backend.register_deprecated_mod = [&facade](const std::string& id, DeprecationStatus status,
                                                const Version& version) {
        facade.with_context([&](ModContext& context) { context.register_deprecated_mod(id, status, version); });
    };
    backend.get_mod_display_name = [&facade](std::uint64_t index) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_display_name(index); });
    };
    backend.get_mod_path = [&facade](std::uint64_t index) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_path(index); });
    };
    backend.get_mod_import_info = [&facade](std::uint64_t index, std::uint64_t import_index) {
        return facade.with_context(
            [&](ModContext& context) { return context.get_mod_import_info(index, import_index); });
    };
    backend.is_dependency_met = [&facade](std::uint64_t index, const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.is_dependency_met(index, id); });
    };
    backend.is_mod_deprecated = [&facade](const std::string& id, const Version& version) {
        return facade.with_context([&](ModContext& context) { return context.is_mod_deprecated(id, version); });
    };
    backend.get_mod_deprecation_status = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_deprecation_status(id); });
    };
    backend.get_mod_deprecation_version = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_deprecation_version(id); });
    };
    backend.get_mod_filename = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_filename(id); });
    };
    // The context overloads get_mod_order_index for an id and for an index; the backend needs two
    // names because a callback member cannot be overloaded.
    backend.get_mod_order_index_by_id = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_order_index(id); });
    };
    backend.get_mod_order_index = [&facade](std::uint64_t index) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_order_index(index); });
    };
    backend.game_mode_count = [&facade](const std::string& game, bool all) {
        return facade.with_context([&](ModContext& context) { return context.game_mode_count(game, all); });
    };
    backend.get_mod_version = [&facade](std::uint64_t index) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_version(index); });
    };
    backend.get_mod_id = [&facade](std::uint64_t index) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_id(index); });
    };
    backend.load_mods = [&facade](const GameEntry& game, const std::string& mode, std::uint8_t* rdram,
                                  std::uint32_t address,
                                  std::uint32_t& used) { return facade.load_mods(game, mode, rdram, address, used); };
    return backend;
}

}  // namespace vantic::mods
