#pragma once
// A mod's "mod.json": who made it, which game and versions it is for, what it needs and what it offers.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/runtime/mods.h"
#include "console/runtime/version.h"
#include "game/mods/config.h"
#include "game/mods/mod_errors.h"
#include "game/mods/mod_file_handle.h"

namespace vantic::mods {

struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> export_names;
};

struct ModManifest {
    std::filesystem::path mod_root_path;
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    std::map<std::string, std::size_t> dependencies_by_id;
    Version minimum_vantic_version;
    Version version;
    bool enabled_by_default = true;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;
};

using config::ConfigOptionType;

// Fills every field but `mod_root_path` and `file_handle`. The option schema is always checked; given a
// configuration, its options are added to it. On failure `detail` names the key, value or id concerned and the
// manifest (and configuration) must be discarded. Never throws for bad data.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& manifest_data, std::string& detail,
                            config::Config* config = nullptr);

// Loads the stored values of a mod's options, accepting only a file whose "mod_id" is this id and whose
// "storage" is an object. True when values were loaded (from the file, its backup or the defaults).
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

// Mod ids and native library names become file names: one plain name, no dots at the start, no separators,
// drive colons or control characters.
bool is_safe_file_name(std::string_view name);

}  // namespace vantic::mods
