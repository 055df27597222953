// Opening one mod (from a path, from memory) and scanning the mods folder.
#include <system_error>

#include "game/mods/mod_context.h"
#include "game/mods/mod_file_handles.h"

namespace vantic::mods {
namespace {

namespace fs = std::filesystem;

// An entry that is present but cannot be read whole (too large, damaged) is an error, not an absent file.
bool read_present_file(const ModFileHandle& handle, const std::string& name, std::vector<char>& out, bool& exists,
                       std::string& detail) {
    // `exists` comes back false both for an absent entry and for an unreadable one, so file_exists
    // is asked to tell them apart. An absent entry counts as success here, and callers must look
    // at `exists` before they use `out`.
    out = handle.read_file(name, exists);
    if (!exists && handle.file_exists(name)) {
        detail = name;
        return false;
    }
    return true;
}

}  // namespace

ModOpenError ModContext::open_mod_from_path(const fs::path& mod_path, std::string& detail,
                                            const std::vector<ModContentTypeId>& supported_content_types,
                                            bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = mod_path;
    detail.clear();
    std::error_code ec;
    fs::file_status status = fs::status(mod_path, ec);
    // An error while reading the status, such as a denied folder on the way, is reported like a
    // missing path.
    if (ec || !fs::exists(status)) return ModOpenError::DoesNotExist;
    ModOpenError result = ModOpenError::Good;
    if (fs::is_regular_file(status)) {
        // A constructor has no return value, so the handle reports its outcome through `result`.
        // The handle may be used only once that has been found Good.
        manifest.file_handle = std::make_unique<ZipModFileHandle>(mod_path, result);
    } else if (fs::is_directory(status)) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(mod_path, result);
    } else {
        return ModOpenError::NotAFileOrFolder;
    }
    if (result != ModOpenError::Good) return result;
    return open_mod_from_manifest(manifest, detail, supported_content_types, requires_manifest);
}

ModOpenError ModContext::open_mod_from_memory(std::span<const std::uint8_t> mod_bytes, std::string& detail,
                                              const std::vector<ModContentTypeId>& supported_content_types,
                                              bool requires_manifest) {
    ModManifest manifest;
    ModOpenError result = ModOpenError::Good;
    manifest.file_handle = std::make_unique<ZipModFileHandle>(mod_bytes, result);
    // Whatever fault the handle reports, the caller sees InvalidZip.
    if (result != ModOpenError::Good) return ModOpenError::InvalidZip;
    // The root path is empty for a mod from memory. If such a mod has no mod.json and none is
    // required, the default id is empty too, and the name check refuses it with detail "id".
    return open_mod_from_manifest(manifest, detail, supported_content_types, requires_manifest);
}

void ModContext::fill_manifest_defaults(ModManifest& manifest) const {
    // The path and the open file handle are taken out before the reset and put back after it.
    // Resetting alone would close the handle, which is still needed to look for content and
    // thumbnails.
    fs::path root = std::move(manifest.mod_root_path);
    std::unique_ptr<ModFileHandle> handle = std::move(manifest.file_handle);
    manifest = ModManifest{};
    manifest.mod_root_path = std::move(root);
    manifest.file_handle = std::move(handle);
    // Ordered by game index, as the games were registered.
    manifest.mod_game_ids.resize(game_indices.size());
    for (const auto& [id, index] : game_indices) manifest.mod_game_ids[index] = id;
    // stem() drops only the last extension, so "my.mod.zip" gives "my.mod". A folder name is cut
    // in the same way.
    manifest.mod_id = manifest.mod_root_path.stem().string();
    manifest.display_name = manifest.mod_id;
    manifest.authors = {"Unknown"};
    manifest.version = Version{0, 0, 0, {}};
    manifest.minimum_vantic_version = Version{0, 0, 0, {}};
    manifest.enabled_by_default = true;
    manifest.custom_gamemode = false;
}

// A content type is found when its marker file is in the mod. Finding none is no error: the mod is
// then opened with an empty list.
std::vector<ModContentTypeId> ModContext::find_content(const ModManifest& manifest,
                                                       const std::vector<ModContentTypeId>& supported) const {
    std::vector<ModContentTypeId> found;
    auto check = [&](ModContentTypeId id) {
        if (manifest.file_handle->file_exists(content_types[id].marker_file)) found.push_back(id);
    };
    // An empty list means no restriction, so every registered type is tried in id order. Otherwise
    // the result follows the order of `supported`.
    if (supported.empty()) {
        for (ModContentTypeId id = 0; id < content_types.size(); ++id) check(id);
    } else {
        for (ModContentTypeId id : supported) {
            // An id indexes content_types directly, so ids that are not registered are passed
            // over.
            if (id < content_types.size()) check(id);
        }
    }
    return found;
}

ModOpenError ModContext::open_mod_from_manifest(ModManifest& manifest, std::string& detail,
                                                const std::vector<ModContentTypeId>& supported_content_types,
                                                bool requires_manifest) {
    // Filled in stages: the manifest's schema first, then the id and version, and last the stored
    // settings, which are looked up by that id.
    config::Config config;
    bool exists = false;
    std::vector<char> bytes;
    if (!read_present_file(*manifest.file_handle, "mod.json", bytes, exists, detail)) return ModOpenError::FileError;
    if (exists) {
        if (auto e = parse_manifest(manifest, bytes, detail, &config); e != ModOpenError::Good) return e;
    } else if (requires_manifest) {
        return ModOpenError::NoManifest;
    } else {
        fill_manifest_defaults(manifest);
        // A container's file name becomes the id, so it is held to the same rule as ids in manifests.
        if (!is_safe_file_name(manifest.mod_id)) {
            detail = "id";
            return ModOpenError::InvalidManifestSchema;
        }
    }
    // The insert both tests for an earlier mod with this id and claims the id for this one.
    if (!opened_ids.insert(manifest.mod_id).second) {
        detail = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    std::vector<std::uint64_t> games;
    for (const std::string& game_id : manifest.mod_game_ids) {
        auto it = game_indices.find(game_id);
        // One game id that is not registered refuses the whole mod, even if its other games are
        // known.
        if (it == game_indices.end()) {
            detail = game_id;
            return ModOpenError::WrongGame;
        }
        games.push_back(it->second);
    }
    std::vector<ModContentTypeId> content = find_content(manifest, supported_content_types);
    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, config);
    std::vector<char> thumbnail;
    if (!read_present_file(*manifest.file_handle, "thumb.dds", thumbnail, exists, detail)) {
        return ModOpenError::FileError;
    }
    // The PNG is tried only when there is no DDS at all. A damaged thumb.dds fails the mod instead
    // of falling back, while a mod with neither file opens without a thumbnail.
    if (!exists && !read_present_file(*manifest.file_handle, "thumb.png", thumbnail, exists, detail)) {
        return ModOpenError::FileError;
    }
    // Moves everything out, the caller's manifest included, so neither may be read after this
    // call.
    add_opened_mod(std::move(manifest), std::move(config), std::move(games), std::move(content), std::move(thumbnail));
    return ModOpenError::Good;
}

// Starts from an empty set of mods, opens what the folder holds and then the embedded mods. A mod
// that fails is added to the returned list and the scan goes on.
std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const fs::path& folder) {
    close_mods();
    std::vector<ModOpenErrorDetails> failures;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // The error_code forms do not throw. A folder that cannot be opened, or an error while
    // stepping, ends this loop, and the embedded mods are still tried.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const fs::path& path = entry.path();
        // These values hold for folders: no limit on content types, and a manifest is required. A
        // container file replaces both with those of its registered type.
        std::vector<ModContentTypeId> types;
        bool requires_manifest = true;
        // Only needed to pick the overloads that do not throw. If the status cannot be read, both
        // tests are false and the entry is skipped as a non-mod.
        std::error_code status_error;
        if (entry.is_regular_file(status_error)) {
            // extension() includes the dot, so the container types must be registered with it, as
            // in ".zip".
            auto container = container_types.find(path.extension().string());
            if (container == container_types.end()) {
                print("Skipping non-mod " + path.stem().string() + path.extension().string() + "\n");
                continue;
            }
            types = container->second.supported_content_types;
            requires_manifest = container->second.requires_manifest;
        } else if (!entry.is_directory(status_error)) {
            print("Skipping non-mod " + path.stem().string() + path.extension().string() + "\n");
            continue;
        }
        print("Opening mod " + path.stem().string() + "\n");
        std::string detail;
        ModOpenError error = open_mod_from_path(path, detail, types, requires_manifest);
        if (error != ModOpenError::Good) failures.push_back({path, error, detail});
    }
    // Comes after the folder so that a copy found there takes the place of the embedded one with
    // the same id.
    for (const auto& [id, bytes] : embedded_mods) {
        if (mod_index_by_id.count(id)) continue;
        std::string detail;
        ModOpenError error = open_mod_from_memory(bytes, detail, {}, true);
        // An embedded mod has no path, so its id stands in for one in the failure list.
        if (error != ModOpenError::Good) failures.push_back({id, error, detail});
    }
    return failures;
}

}  // namespace vantic::mods
