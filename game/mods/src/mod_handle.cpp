/*
 * Holds one opened mod: its manifest, its code and native libraries, and the name tables through
 * which other mods find its exports and events. populate_exports and populate_events fill those
 * tables from the symbols in the translator context, so they have to run after that context is
 * filled and before lookups by name.
 */
#include "game/mods/mod_handle.h"

#include <algorithm>

#include "game/mods/mod_context.h"

namespace vantic::mods {

ModHandle::ModHandle(const ModContext& context, ModManifest&& manifest_in, config::Config&& config_in,
                     std::vector<std::uint64_t>&& games, std::vector<ModContentTypeId>&& content,
                     std::vector<char>&& thumbnail_in)
    : manifest(std::move(manifest_in)),
      config(std::move(config_in)),
      translator_context(std::make_unique<N64Vantic::Context>()),
      content_type_ids(std::move(content)),
      thumbnail(std::move(thumbnail_in)),
      mod_game_indices(std::move(games)) {
    // A mod without content types counts as toggleable, since all_of is true for an empty list;
    // one type that is not toggleable is enough to rule it out.
    runtime_toggleable = std::all_of(content_type_ids.begin(), content_type_ids.end(),
                                     [&](ModContentTypeId id) { return context.is_content_runtime_toggleable(id); });
}

ModHandle::~ModHandle() {
    // The code goes before the native libraries it may call into, and the libraries go in reverse
    // order of their loading.
    code_handle.reset();
    while (!native_libraries.empty()) native_libraries.pop_back();
}

void ModHandle::populate_exports() {
    for (std::size_t index : translator_context->exported_funcs) {
        // Exports are indices into the function list; one that lies beyond it is skipped. With
        // duplicate names the first wins, because try_emplace keeps an existing entry.
        if (index < translator_context->functions.size()) {
            export_indices.try_emplace(translator_context->functions[index].name, index);
        }
    }
}

void ModHandle::populate_events() {
    for (std::size_t i = 0; i < translator_context->event_symbols.size(); ++i) {
        event_indices.try_emplace(translator_context->event_symbols[i].name, i);
    }
}

// Exports of the mod's code take precedence over native ones. A name found there while no code is
// loaded fails at once, without a look at the native exports; on failure out is left unchanged.
bool ModHandle::get_export_function(const std::string& name, GenericFunction& out) const {
    if (auto it = export_indices.find(name); it != export_indices.end()) {
        if (!code_handle) return false;
        out = code_handle->get_function_handle(it->second);
        return true;
    }
    if (auto it = native_exports.find(name); it != native_exports.end()) {
        out = it->second;
        return true;
    }
    return false;
}

bool ModHandle::get_global_event_index(const std::string& name, std::uint64_t& out) const {
    auto it = event_indices.find(name);
    if (it == event_indices.end() || !code_handle) return false;
    // Events are numbered per mod and shifted by the mod's base: local event 2 with base 10 is
    // global event 12.
    out = it->second + code_handle->get_base_event_index();
    return true;
}

ModDetails ModHandle::get_details() const {
    ModDetails details;
    details.mod_id = manifest.mod_id;
    details.display_name = manifest.display_name;
    details.description = manifest.description;
    details.short_description = manifest.short_description;
    details.version = manifest.version;
    details.authors = manifest.authors;
    details.dependencies = manifest.dependencies;
    details.runtime_toggleable = runtime_toggleable;
    details.enabled_by_default = manifest.enabled_by_default;
    details.custom_gamemode = manifest.custom_gamemode;
    return details;
}

bool ModHandle::is_for_game(std::uint64_t game_index) const {
    return std::find(mod_game_indices.begin(), mod_game_indices.end(), game_index) != mod_game_indices.end();
}

}  // namespace vantic::mods
