/*
 * Reads and writes the JSON record of the enabled mods, their order and the latest game mode.
 * Reading falls back to the ".bak" copy when the main file cannot be read or parsed, and then
 * judges each key on its own, so that one malformed value leaves the others usable. Saving builds
 * the document from nothing but the caller's values.
 */
#include "game/mods/mod_list_file.h"

#include "base/platform/files.h"
#include "game/mods/config.h"

namespace vantic::mods {
namespace {

using config::json;

constexpr std::uint64_t max_mod_list_size = 4u << 20;

bool read_json(const std::filesystem::path& path, json& out) {
    std::string text;
    if (platform::read_regular_file(path, text, max_mod_list_size).status != platform::FileReadStatus::ok) {
        return false;
    }
    // With exceptions turned off, malformed text gives a discarded value, which the caller sees as
    // a failed read.
    out = json::parse(text, nullptr, false);
    return !out.is_discarded();
}

bool all_strings(const json& array) {
    for (const json& element : array) {
        if (!element.is_string()) return false;
    }
    return true;
}

}  // namespace

bool parse_mods_config(const std::filesystem::path& path, std::string& latest, std::unordered_set<std::string>& enabled,
                       std::vector<std::string>& order) {
    json document;
    std::filesystem::path backup = path;
    backup += ".bak";
    if (!read_json(path, document) && !read_json(backup, document)) return false;
    if (!document.is_object()) return true;
    if (auto it = document.find("enabled_mods"); it != document.end() && it->is_array() && all_strings(*it)) {
        for (const json& id : *it) enabled.insert(id.get<std::string>());
    }
    if (auto it = document.find("mod_order"); it != document.end() && it->is_array()) {
        // A single non-string element empties the whole order: ["a", 3] gives no entries, not just
        // "a". A missing key leaves the caller's order alone.
        order.clear();
        if (all_strings(*it)) {
            for (const json& id : *it) order.push_back(id.get<std::string>());
        }
    }
    if (auto it = document.find("latest_game_mode"); it != document.end()) {
        latest = it->is_string() ? it->get<std::string>() : std::string();
    }
    return true;
}

bool save_mods_config(const std::filesystem::path& path, const std::string& latest,
                      const std::unordered_set<std::string>& enabled, const std::vector<std::string>& order) {
    json document = json::object();
    document["enabled_mods"] = json::array();
    // The set has no fixed order, so only "mod_order" carries a sequence.
    for (const std::string& id : enabled) document["enabled_mods"].push_back(id);
    document["mod_order"] = order;
    document["latest_game_mode"] = latest;
    return config::write_json_with_backup(path, document);
}

}  // namespace vantic::mods
