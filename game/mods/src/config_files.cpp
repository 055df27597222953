// The configuration file: where it lives, how it is read back (with its ".bak" copy) and written.
#include "base/platform/files.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/runtime.h"
#include "game/mods/config.h"

namespace vantic::config {
namespace {

// Option files are small; a larger one is not read (it falls back to ".bak" and then to the defaults).
constexpr std::uint64_t max_config_file_size = 4u << 20;
// The previous file is kept as ".bak" only up to this size; a larger one is replaced without a copy.
constexpr std::uint64_t max_backup_copy_size = 64u << 20;

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

bool object_or_null(const json& value) { return value.is_object() || value.is_null(); }

}  // namespace

bool write_json_with_backup(const std::filesystem::path& path, const json& document) {
    std::string previous;
    auto read = platform::read_regular_file(path, previous, max_backup_copy_size);
    if (read.status == platform::FileReadStatus::ok &&
        platform::replace_file(with_suffix(path, ".bak"), previous) != 0) {
        return false;
    }
    return platform::replace_file(path, dump_json(document)) == 0;
}

json Config::get_json_config() const {
    if (!is_mod_config) return get_storage_json();
    json document = json::object();
    document["mod_id"] = id;
    document["mod_version"] = mod_version;
    document["vantic_version"] = get_project_version().to_string();
    document["storage"] = get_storage_json();
    return document;
}

std::filesystem::path Config::get_path() const {
    std::filesystem::path folder = get_config_path();
    if (is_mod_config) folder /= "mod_config";
    return folder / file_name;
}

// A document whose values cannot be taken from it (not JSON, or a root or "storage" that is not an object or
// null) counts as unreadable, like a missing file.
std::optional<json> Config::read_document(const std::filesystem::path& path) const {
    std::string text;
    if (platform::read_regular_file(path, text, max_config_file_size).status != platform::FileReadStatus::ok) {
        return std::nullopt;
    }
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !object_or_null(document)) return std::nullopt;
    if (is_mod_config && document.is_object()) {
        auto storage_it = document.find("storage");
        if (storage_it != document.end() && !object_or_null(*storage_it)) return std::nullopt;
    }
    return document;
}

bool Config::load_config(const std::function<bool(json&)>& validator) {
    const std::filesystem::path path = get_path();
    std::optional<json> document = read_document(path);
    if (!document) document = read_document(with_suffix(path, ".bak"));
    if (!document) {
        if (requires_confirmation) revert_temp_config();
        if (!is_mod_config) save_config();
        derive_all_config_option_dependencies();
        option_updates.clear();
        loaded = true;
        return true;
    }
    if (validator && !validator(*document)) return false;
    return take_values_from(*document);
}

bool Config::save_config() {
    if (requires_confirmation) {
        for (const ConfigOption& option : schema.options) apply_option_value(option);
        modified_options.clear();
    }
    return save_config_json(get_json_config());
}

bool Config::save_config_json(const json& document) const {
    bool written = write_json_with_backup(get_path(), document);
    if (save_callback) save_callback();
    return written;
}

}  // namespace vantic::config

namespace vantic::mods {

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load_config([&mod_id](config::json& document) {
        if (!document.is_object()) return false;
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

}  // namespace vantic::mods
