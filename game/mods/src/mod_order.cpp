// Enabling mods with their dependencies, the load order and applying "mods.json".
#include <algorithm>
#include <numeric>

#include "base/platform/log.h"
#include "game/mods/mod_context.h"
#include "game/mods/mod_list_file.h"

namespace vantic::mods {

void ModContext::register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version) {
    // A later call for the same id replaces the earlier entry.
    deprecations[mod_id] = DeprecatedMod{status, version};
}

bool ModContext::is_deprecated(const std::string& mod_id, const Version& version) const {
    auto it = deprecations.find(mod_id);
    if (it == deprecations.end() || it->second.status == DeprecationStatus::NotDeprecated) return false;
    const Version& bound = it->second.version_bound;
    // A bound of -1.-1.-1 without a suffix covers every version. Any other bound is inclusive:
    // with 1.2.0, version 1.2.0 is deprecated and 1.2.1 is not.
    if (bound.major == -1 && bound.minor == -1 && bound.patch == -1 && bound.suffix.empty()) return true;
    return version <= bound;
}

void ModContext::run_callbacks(const ModHandle& mod, bool enable) {
    for (ModContentTypeId id : mod.content_type_ids) {
        const auto& callback = enable ? content_types[id].enable_callback : content_types[id].disable_callback;
        // A content type need not have a callback for either direction.
        if (callback) callback(*this, mod);
    }
}

// Walks the required, not deprecated dependencies of `mod_id` and theirs, adding each id once to `into`.
void ModContext::collect_dependencies(const std::string& mod_id, std::unordered_set<std::string>& into,
                                      const std::function<void(const ModHandle&)>& on_added) {
    // A work list takes the place of recursion. The starting id is not added to `into` unless a
    // cycle leads back to it, as when A needs B and B needs A.
    std::vector<std::string> work{mod_id};
    while (!work.empty()) {
        std::string id = std::move(work.back());
        work.pop_back();
        const ModHandle* mod = find_mod(id);
        // The id of a dependency that was never opened stays in `into`, but there is nothing
        // further to walk from it.
        if (!mod) continue;
        for (const Dependency& dependency : mod->manifest.dependencies) {
            // Ids already in `into` are not walked again, which ends cycles. This relies on each
            // id having had its own dependencies walked when it was added, also when the set is
            // carried over from an earlier call.
            if (dependency.optional || into.count(dependency.mod_id)) continue;
            // The version compared is the one written in the dependency, not that of the opened
            // mod.
            if (is_deprecated(dependency.mod_id, dependency.version)) continue;
            into.insert(dependency.mod_id);
            work.push_back(dependency.mod_id);
            if (on_added) {
                if (const ModHandle* added = find_mod(dependency.mod_id)) on_added(*added);
            }
        }
    }
}

// Holds state_lock throughout, the callbacks included. The calls that return early change nothing
// and queue no save, even with `trigger_save` set.
void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(state_lock);
    auto found = mod_index_by_id.find(mod_id);
    if (found == mod_index_by_id.end()) return;
    const ModHandle& mod = opened_mods[found->second];
    const bool loaded = active_game_index != no_position;
    if (loaded) {
        // While a game is active, only mods that can be toggled at run time and belong to that
        // game may change. With no active game just the sets are updated, and no callbacks run.
        if (!mod.runtime_toggleable || !mod.is_for_game(active_game_index)) return;
    }
    if (is_deprecated(mod_id, mod.manifest.version)) return;
    if (enabled) {
        // A mod that is already enabled is left alone, so its enable callbacks do not run a second
        // time.
        if (enabled_ids.insert(mod_id).second) {
            if (loaded) run_callbacks(mod, true);
            std::function<void(const ModHandle&)> on_added;
            if (loaded) on_added = [this](const ModHandle& dependency) { run_callbacks(dependency, true); };
            collect_dependencies(mod_id, auto_enabled_ids, on_added);
        }
    } else if (enabled_ids.erase(mod_id)) {
        if (loaded) run_callbacks(mod, false);
        // The needed set is worked out again from the mods still enabled, because a dependency may
        // be shared. If A and B both need C, disabling A keeps C, and disabling B as well drops
        // it.
        std::unordered_set<std::string> still_needed;
        for (const std::string& id : enabled_ids) collect_dependencies(id, still_needed, {});
        if (loaded) {
            for (const std::string& id : auto_enabled_ids) {
                const ModHandle* dependency = find_mod(id);
                if (!still_needed.count(id) && dependency) run_callbacks(*dependency, false);
            }
        }
        // Replaced only after the loop above, which needs the old set to find the dependencies
        // that have fallen away.
        auto_enabled_ids = std::move(still_needed);
    }
    if (trigger_save) save_queue->push(ModConfigQueueSave{});
}

bool ModContext::is_mod_enabled(const std::string& mod_id) {
    std::lock_guard lock(state_lock);
    return enabled_ids.count(mod_id) != 0;
}

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(state_lock);
    return auto_enabled_ids.count(mod_id) != 0;
}

// Builds the inverse of load_order, from mod index to position: an order of 2, 0, 1 gives the
// positions 1, 2, 0. Must run after each change to load_order, with entries that are valid indices
// into opened_mods.
void ModContext::rebuild_mod_order_lookup() {
    load_order_position.assign(opened_mods.size(), no_position);
    for (std::uint64_t position = 0; position < load_order.size(); ++position) {
        load_order_position[load_order[position]] = position;
    }
    check_load_order();
}

// Every opened mod is in the load order exactly once.
void ModContext::check_load_order() const {
    // Equal lengths together with no unfilled position also rule out duplicates, since a repeated
    // mod would leave another one without a position.
    QVC_ASSERT(load_order.size() == opened_mods.size(), "the load order and the opened mods differ in length");
    for (std::uint64_t position : load_order_position) {
        QVC_ASSERT(position != no_position, "an opened mod is missing from the load order");
    }
}

void ModContext::load_mods_config() {
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    std::filesystem::path path;
    std::string latest;
    {
        // Refresh may run beside the save thread: the path and latest game mode are read under the lock.
        std::lock_guard lock(state_lock);
        path = mods_config_path;
        latest = latest_game_mode_id;
    }
    // The file is parsed without the lock, on local copies. The game mode is written back below,
    // under the lock.
    parse_mods_config(path, latest, enabled, order);
    const std::uint64_t count = opened_mods.size();
    std::vector<std::uint64_t> keys(count);
    std::iota(keys.begin(), keys.end(), 0);
    std::vector<bool> listed(count, false);
    for (std::uint64_t position = 0; position < order.size(); ++position) {
        auto it = mod_index_by_id.find(order[position]);
        if (it == mod_index_by_id.end()) continue;
        // Unlisted mods keep their own index as key, which is below `count`, so they come first in
        // opening order and the listed ones follow in file order. With a, b, c opened and "b", "a"
        // listed, the keys are 4, 3, 2 and the order is c, b, a. An id listed twice takes its last
        // position.
        keys[it->second] = count + position;
        listed[it->second] = true;
    }
    {
        std::lock_guard lock(state_lock);
        latest_game_mode_id = latest;
        load_order.resize(count);
        std::iota(load_order.begin(), load_order.end(), 0);
        std::stable_sort(load_order.begin(), load_order.end(),
                         [&](std::uint64_t a, std::uint64_t b) { return keys[a] < keys[b]; });
        rebuild_mod_order_lookup();
    }
    for (std::uint64_t index = 0; index < count; ++index) {
        const ModManifest& manifest = opened_mods[index].manifest;
        // A mod absent from the saved order is new to the list and follows its manifest's default.
        // One that is listed but not enabled stays off.
        if (enabled.count(manifest.mod_id) || (!listed[index] && manifest.enabled_by_default)) {
            // enable_mod takes state_lock itself, so this loop runs after the guarded block has
            // ended. No save is asked for, as this state has just been read from the file.
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

// Here `index` counts only the mods of the given game, leaving out the one being moved, or all
// other mods when the game id is empty. An index past the end puts the mod last.
void ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::uint64_t index) {
    std::lock_guard lock(state_lock);
    auto game = game_indices.find(mod_game_id);
    const std::uint64_t game_index = game == game_indices.end() ? no_position : game->second;
    auto found = mod_index_by_id.find(mod_id);
    if (found == mod_index_by_id.end()) return;
    const std::uint64_t moved = found->second;
    const ModHandle& mod = opened_mods[moved];
    // A mod of another game would be inserted without being removed: the call is ignored.
    if (!mod_game_id.empty() && !mod.is_for_game(game_index)) return;
    std::vector<std::uint64_t> others;
    for (std::uint64_t entry : load_order) {
        if (entry != moved) others.push_back(entry);
    }
    std::vector<std::uint64_t> result;
    std::uint64_t counted = 0;
    bool inserted = false;
    for (std::uint64_t entry : others) {
        const bool counts = mod_game_id.empty() || opened_mods[entry].is_for_game(game_index);
        // With order 0, 1, 2, 3, where mod 1 is for another game, moving 3 to index 1 passes 0
        // (counted), then 1 (not counted), and inserts before 2: the result is 0, 1, 3, 2.
        if (counts && !inserted && counted == index) {
            result.push_back(moved);
            inserted = true;
        }
        if (counts) ++counted;
        result.push_back(entry);
    }
    if (!inserted) result.push_back(moved);
    load_order = std::move(result);
    rebuild_mod_order_lookup();
    std::vector<ModContentTypeId> types = mod.content_type_ids;
    // Only the moved mod's content types are told, once the new order and its lookup are in place.
    for (ModContentTypeId id : types) {
        if (content_types[id].reorder_callback) content_types[id].reorder_callback(*this);
    }
    save_queue->push(ModConfigQueueSave{});
}

}  // namespace vantic::mods
