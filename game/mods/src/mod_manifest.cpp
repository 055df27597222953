/*
 * Reads a mod's JSON manifest into a ModManifest and stops at the first fault, so the order of the
 * reads decides which error is reported. parse_manifest turns the bytes into one JSON tree, then
 * hands a Reader over that tree to the helper functions, which fill the manifest in turn. The
 * Reader also refers to the caller's `detail` string, where a fault leaves the key, text or parser
 * message behind it. Lists in the manifest are appended to, so it should arrive empty, and after
 * an error it may be half filled.
 */
#include "game/mods/mod_manifest.h"

#include <nlohmann/json.hpp>

#include "manifest_options.h"

namespace vantic::mods {
namespace {

using nlohmann::json;

// Holds references only, so the JSON tree and the detail string must outlive it. Its methods are
// const but still write `detail` through the reference.
struct Reader {
    const json& root;
    std::string& detail;

    // The member, or null when absent.
    const json* find(const char* key) const {
        // The pointer goes into `root`, so it stays valid only while the tree is alive and
        // unchanged.
        auto it = root.find(key);
        return it == root.end() ? nullptr : &*it;
    }

    // Hands the error back so that callers can record the detail and return in one statement.
    ModOpenError fail(ModOpenError error, std::string text) const {
        detail = std::move(text);
        return error;
    }

    // An absent optional member leaves `out` as it was, which keeps the default already in the
    // manifest. A member that is present with JSON null is not absent: it fails as a wrong type,
    // even when optional.
    ModOpenError string(const char* key, bool required, std::string& out) const {
        const json* value = find(key);
        if (!value) return required ? fail(ModOpenError::MissingManifestField, key) : ModOpenError::Good;
        if (!value->is_string()) return fail(ModOpenError::IncorrectManifestFieldType, key);
        out = value->get_ref<const std::string&>();
        return ModOpenError::Good;
    }

    ModOpenError boolean(const char* key, bool& out) const {
        const json* value = find(key);
        if (!value) return ModOpenError::Good;
        if (!value->is_boolean()) return fail(ModOpenError::IncorrectManifestFieldType, key);
        out = value->get<bool>();
        return ModOpenError::Good;
    }

    ModOpenError strings(const char* key, bool required, std::vector<std::string>& out) const {
        const json* value = find(key);
        if (!value) return required ? fail(ModOpenError::MissingManifestField, key) : ModOpenError::Good;
        if (!value->is_array()) return fail(ModOpenError::IncorrectManifestFieldType, key);
        // Filled aside and moved over at the end, so a bad element leaves `out` unchanged: ["a",
        // 1] fails on the 1 without "a" reaching the caller.
        std::vector<std::string> list;
        for (const json& element : *value) {
            if (!element.is_string()) return fail(ModOpenError::IncorrectManifestFieldType, key);
            list.push_back(element.get<std::string>());
        }
        out = std::move(list);
        return ModOpenError::Good;
    }

    // A version is always required. The detail tells the faults apart: a missing or non-string
    // member reports its key, while text that does not parse reports the text itself, under the
    // error the caller chose.
    ModOpenError version(const char* key, ModOpenError invalid, Version& out) const {
        std::string text;
        if (auto e = string(key, true, text); e != ModOpenError::Good) return e;
        if (!Version::from_string(text, out)) return fail(invalid, text);
        return ModOpenError::Good;
    }
};

// Compares against ASCII ranges, so the result does not depend on the locale. Digits are refused
// only in first place: "mod_2" passes, "2mod" does not.
bool is_identifier_char(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

// Accepts "id" or "id:version", split at the first colon; a later colon becomes part of the
// version text and is left to Version::from_string. ":1.0.0" has an empty id and is refused.
bool parse_dependency(const std::string& text, bool optional, Dependency& out) {
    out = Dependency{};
    out.optional = optional;
    auto colon = text.find(':');
    // Without a colon `colon` is npos, and substr then takes the whole text as the id. The version
    // keeps its default value.
    out.mod_id = text.substr(0, colon);
    if (colon != std::string::npos && !Version::from_string(std::string_view(text).substr(colon + 1), out.version)) {
        return false;
    }
    // These two ids would fail the identifier test below, so they are let through before it.
    if (out.mod_id == "*" || out.mod_id == ".") return true;
    if (out.mod_id.empty()) return false;
    for (std::size_t i = 0; i < out.mod_id.size(); ++i) {
        if (!is_identifier_char(out.mod_id[i], i == 0)) return false;
    }
    return true;
}

ModOpenError read_dependencies(const Reader& r, const char* key, bool optional, ModManifest& manifest) {
    std::vector<std::string> texts;
    if (auto e = r.strings(key, false, texts); e != ModOpenError::Good) return e;
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency(text, optional, dependency)) return r.fail(ModOpenError::InvalidDependencyString, text);
        // The size before the push is the index the dependency is about to get, so this must come
        // before push_back, which also moves the id away. When an id is repeated the map keeps the
        // first index, though the vector holds both entries.
        manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

ModOpenError read_native_libraries(const Reader& r, ModManifest& manifest) {
    const json* value = r.find("native_libraries");
    if (!value) return ModOpenError::Good;
    if (!value->is_object()) return r.fail(ModOpenError::IncorrectManifestFieldType, "native_libraries");
    // The object's members come sorted by name, which gives the libraries their order.
    for (const auto& [name, exports] : value->items()) {
        NativeLibraryManifest library{name, {}};
        // The export list is checked before the library's name, so a library with both faults
        // reports the wrong type.
        if (!exports.is_array()) return r.fail(ModOpenError::IncorrectManifestFieldType, "native_libraries");
        for (const json& element : exports) {
            if (!element.is_string()) return r.fail(ModOpenError::IncorrectManifestFieldType, "native_libraries");
            library.export_names.push_back(element.get<std::string>());
        }
        // The name is joined to the mod's folder to find the library, so it must stay one plain name.
        if (!is_safe_file_name(name)) return r.fail(ModOpenError::InvalidManifestSchema, "native_libraries");
        manifest.native_libraries.push_back(std::move(library));
    }
    return ModOpenError::Good;
}

// Reads the members that describe the mod itself. All are required except the two descriptions.
ModOpenError read_identity(const Reader& r, ModManifest& manifest) {
    std::string game_id;
    if (auto e = r.string("game_id", true, game_id); e != ModOpenError::Good) return e;
    manifest.mod_game_ids.push_back(std::move(game_id));
    if (auto e = r.string("id", true, manifest.mod_id); e != ModOpenError::Good) return e;
    // The id names the mod's option file and save folder.
    if (!is_safe_file_name(manifest.mod_id)) return r.fail(ModOpenError::InvalidManifestSchema, "id");
    if (auto e = r.string("display_name", true, manifest.display_name); e != ModOpenError::Good) return e;
    if (auto e = r.string("description", false, manifest.description); e != ModOpenError::Good) return e;
    if (auto e = r.string("short_description", false, manifest.short_description); e != ModOpenError::Good) return e;
    if (auto e = r.version("version", ModOpenError::InvalidVersionString, manifest.version); e != ModOpenError::Good) {
        return e;
    }
    if (auto e = r.strings("authors", true, manifest.authors); e != ModOpenError::Good) return e;
    return r.version("minimum_vantic_version", ModOpenError::InvalidMinimumVanticVersionString,
                     manifest.minimum_vantic_version);
}

}  // namespace

// Refusing a leading dot rules out "." and ".." as well as hidden names. Separators and colons are
// refused so that the name cannot turn into a path or name a drive.
bool is_safe_file_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        // Plain char may be signed, and the bytes of a UTF-8 name would then be negative and fall
        // below 0x20. As unsigned values they pass, so names outside ASCII are accepted.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& manifest_data, std::string& detail,
                            config::Config* config) {
    json root;
    try {
        // The last two arguments make the parser throw on bad input and treat comments in the JSON
        // as errors. The catch below relies on the throwing.
        root = json::parse(manifest_data.begin(), manifest_data.end(), nullptr, true, false);
    } catch (const json::exception& error) {
        // A syntax fault, or a number too large for a double. The player's lead to it: where the parser stopped and
        // why, without the library's own tag. What it last read is quoted from the file, which may be anything: only
        // printable ASCII is kept.
        std::string_view text = error.what();
        if (const auto tag_end = text.find("] "); text.starts_with("[json.exception.") && tag_end != text.npos) {
            text.remove_prefix(tag_end + 2);
        }
        detail.clear();
        for (const char c : text) {
            detail += (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        return ModOpenError::FailedToParseManifest;
    }
    // Input such as [] or 3 is valid JSON but has no members to look up, so it is turned away
    // before the Reader is built.
    if (!root.is_object()) return ModOpenError::InvalidManifestSchema;
    Reader r{root, detail};
    if (auto e = read_identity(r, manifest); e != ModOpenError::Good) return e;
    if (auto e = r.boolean("enabled_by_default", manifest.enabled_by_default); e != ModOpenError::Good) return e;
    if (auto e = r.boolean("custom_gamemode", manifest.custom_gamemode); e != ModOpenError::Good) return e;
    if (auto e = read_dependencies(r, "dependencies", false, manifest); e != ModOpenError::Good) return e;
    if (auto e = read_dependencies(r, "optional_dependencies", true, manifest); e != ModOpenError::Good) return e;
    if (auto e = read_native_libraries(r, manifest); e != ModOpenError::Good) return e;
    const json* schema = r.find("config_schema");
    // The schema is optional: without one the manifest is complete and `config` is not touched.
    if (!schema) return ModOpenError::Good;
    return check_config_schema(*schema, detail, config);
}

}  // namespace vantic::mods
