// Read-only questions about the opened mods, by id or by mod index.
#include "game/mods/mod_context.h"

namespace vantic::mods {

// An empty optional marks an id that find_mod does not know, so callers need no separate existence
// check.
std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    if (!mod) return std::nullopt;
    return mod->get_details();
}

// Walks load_order rather than opened_mods, so the details come back in load order. An empty
// mod_game_id asks for the mods of every game.
std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) const {
    auto game = game_indices.find(mod_game_id);
    // An id missing from game_indices does not end the call. It becomes no_position, and
    // is_for_game is then asked about that index.
    const std::uint64_t game_index = game == game_indices.end() ? no_position : game->second;
    std::vector<ModDetails> result;
    for (std::uint64_t index : load_order) {
        const ModHandle& mod = opened_mods[index];
        // The empty-id test comes first, so a failed lookup above cannot filter anything when no
        // game was asked for.
        if (!mod_game_id.empty() && !mod.is_for_game(game_index)) continue;
        result.push_back(mod.get_details());
    }
    return result;
}

// Counts mods whose manifest sets custom_gamemode. With all false, a mod must also be enabled or
// auto-enabled. Order does not matter for a count, so this walks opened_mods directly.
std::uint64_t ModContext::game_mode_count(const std::string& mod_game_id, bool all) const {
    auto game = game_indices.find(mod_game_id);
    const std::uint64_t game_index = game == game_indices.end() ? no_position : game->second;
    std::uint64_t count = 0;
    for (const ModHandle& mod : opened_mods) {
        const std::string& id = mod.manifest.mod_id;
        if (!mod.manifest.custom_gamemode) continue;
        if (!mod_game_id.empty() && !mod.is_for_game(game_index)) continue;
        // Membership in either set is enough, and a mod present in both still counts once because
        // the loop runs over mods.
        if (!all && enabled_ids.count(id) == 0 && auto_enabled_ids.count(id) == 0) continue;
        ++count;
    }
    return count;
}

std::string ModContext::get_mod_id(std::uint64_t index) const {
    return index < opened_mods.size() ? opened_mods[index].manifest.mod_id : std::string();
}

std::string ModContext::get_mod_display_name(std::uint64_t index) const {
    return index < opened_mods.size() ? opened_mods[index].manifest.display_name : std::string();
}

// An index past the end gives 0.0.0, unlike get_mod_deprecation_version, which answers -1.-1.-1
// when it has nothing.
Version ModContext::get_mod_version(std::uint64_t index) const {
    return index < opened_mods.size() ? opened_mods[index].manifest.version : Version{0, 0, 0, {}};
}

std::filesystem::path ModContext::get_mod_path(std::uint64_t index) const {
    return index < opened_mods.size() ? opened_mods[index].manifest.mod_root_path : std::filesystem::path();
}

// Gives the manifest's mod_root_path, the same field get_mod_path returns by index.
std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod ? mod->manifest.mod_root_path : std::filesystem::path();
}

std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& filename) const {
    // The lookup takes bare file names only: "a.nrm" is looked up, while "mods/a.nrm" has a parent
    // part and gives an empty id.
    if (filename.empty() || filename.has_parent_path()) return {};
    auto it = mod_index_by_file.find(filename);
    return it == mod_index_by_file.end() ? std::string() : opened_mods[it->second].manifest.mod_id;
}

// Goes from id to mod index, then from mod index to its place in the load order. no_position
// stands for an unknown id.
std::uint64_t ModContext::get_mod_order_index(const std::string& mod_id) const {
    auto it = mod_index_by_id.find(mod_id);
    return it == mod_index_by_id.end() ? no_position : load_order_position[it->second];
}

std::uint64_t ModContext::get_mod_order_index(std::uint64_t index) const {
    return index < load_order_position.size() ? load_order_position[index] : no_position;
}

// Returns a reference, so the fallback has to be a lasting object such as empty_thumbnail and not
// a temporary. The reference is good only while the mod's handle stays in place.
const std::vector<char>& ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod ? mod->thumbnail : empty_thumbnail;
}

DeprecationStatus ModContext::get_mod_deprecation_status(const std::string& mod_id) const {
    auto it = deprecations.find(mod_id);
    return it == deprecations.end() ? DeprecationStatus::NotDeprecated : it->second.status;
}

Version ModContext::get_mod_deprecation_version(const std::string& mod_id) const {
    auto it = deprecations.find(mod_id);
    return it == deprecations.end() ? Version{-1, -1, -1, {}} : it->second.version_bound;
}

// Tests in a fixed order: declared by the mod, then loaded, then new enough. With 1.2.0 required,
// a loaded 1.1.0 is VersionTooOld, while 1.2.0 itself is Met.
DependencyState ModContext::is_dependency_met(std::uint64_t index, const std::string& dependency_id) const {
    if (index >= opened_mods.size()) return DependencyState::NotDeclared;
    const ModManifest& manifest = opened_mods[index].manifest;
    auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) return DependencyState::NotDeclared;
    auto loaded = loaded_mod_indices.find(dependency_id);
    if (loaded == loaded_mod_indices.end() || loaded->second >= opened_mods.size()) return DependencyState::NotLoaded;
    // dependencies_by_id holds a position in the dependencies list, and the required version is
    // read from there.
    const Version& required = manifest.dependencies[declared->second].version;
    return opened_mods[loaded->second].manifest.version < required ? DependencyState::VersionTooOld
                                                                   : DependencyState::Met;
}

// Returns the dependency id and the import name. Both are empty when either index is out of range;
// only the id is empty when the import points at no listed dependency.
std::pair<std::string, std::string> ModContext::get_mod_import_info(std::uint64_t index,
                                                                    std::uint64_t import_index) const {
    if (index >= opened_mods.size()) return {};
    const N64Vantic::Context& context = *opened_mods[index].translator_context;
    if (import_index >= context.import_symbols.size()) return {};
    const N64Vantic::ImportSymbol& import = context.import_symbols[import_index];
    if (import.dependency_index >= context.dependencies.size()) return {{}, import.name};
    return {context.dependencies[import.dependency_index], import.name};
}

}  // namespace vantic::mods
