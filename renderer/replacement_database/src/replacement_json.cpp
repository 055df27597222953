// The JSON form of a pack database: every key's default on reading and what is written back.
#include <array>
#include <cstdint>
#include <string>

#include "base/platform/log.h"
#include "forward_slashes.h"
#include "renderer/replacement_database/replacement_database.h"

namespace PRISMO {

using nlohmann::json;

namespace {

// Converts a pack database and its parts to and from JSON through to_json and from_json overloads,
// which the nlohmann library finds by argument type, so converting the database reaches its nested
// records and enums too. Reading starts in parseReplacementDatabase: each record refuses a
// non-object, sets its defaults, then overwrites them with the keys that are present. An error at
// any depth travels as a library exception to that function, which logs it and returns no
// database. Keys that no reader looks up are ignored and are lost when the database is written
// back.
constexpr std::array<const char*, 2> kAutoPathNames = {"prismo", "rice"};
// A name's position is the number cast to and from the enum, so this order must match the
// enumerators; "stall" at position 2 reads as the enumerator with value 2.
constexpr std::array<const char*, 4> kOperationNames = {"preload", "stream", "stall", "auto"};
constexpr std::array<const char*, 3> kShiftNames = {"none", "half", "auto"};

// Strings outside the table, and values that are not strings, read as the table's first entry.
template <typename Enum, size_t N>
void enumFromJson(const json& j, Enum& value, const std::array<const char*, N>& names) {
    // Set before the type check, so a misspelt or non-string value replaces the caller's default.
    // A missing key never gets here and keeps that default.
    value = static_cast<Enum>(0);
    if (!j.is_string()) return;
    const std::string& text = j.get_ref<const std::string&>();
    for (size_t i = 0; i < N; i++) {
        if (text == names[i]) value = static_cast<Enum>(i);
    }
}

template <typename Enum, size_t N>
void enumToJson(json& j, Enum value, const std::array<const char*, N>& names) {
    const auto index = static_cast<size_t>(value);
    // A value beyond the table is written as the first name, which keeps the lookup inside the
    // array.
    j = names[index < N ? index : 0];
}

// A record that is not an object raises the library's own type error, which the loader reports.
void requireObject(const json& j) {
    // Without this check, find() on an array or number would just report no key, and a file
    // holding 7 would read as a database of defaults.
    if (!j.is_object()) (void)j.at("configuration");
}

template <typename T>
void readKey(const json& j, const char* key, T& value) {
    // A missing key leaves the value untouched, so callers must set the default first. A key
    // present with the wrong type throws from get_to.
    const auto found = j.find(key);
    if (found != j.end()) found->get_to(value);
}

// A version number: a number from 0 to 2^32 - 1 (a fraction is cut). A number outside that range cannot stand for
// one (converting it would be undefined or wrap), so it is refused like a value of the wrong type.
void readKey(const json& j, const char* key, uint32_t& value) {
    const auto found = j.find(key);
    if (found == j.end()) return;
    const json& number = *found;
    // The parser stores integers without a minus sign as unsigned and negative ones as signed, so
    // each kind is compared in its own type. 4294967296 fails the first test, -1 the second and
    // -0.5 the third, while 4294967295.5 passes and is cut to 4294967295. Values that are not
    // numbers pass here so that get_to can judge them.
    const bool fits = number.is_number_unsigned()  ? number.get<uint64_t>() <= UINT32_MAX
                      : number.is_number_integer() ? number.get<int64_t>() >= 0 && number.get<int64_t>() <= UINT32_MAX
                      : number.is_number_float()   ? number.get<double>() >= 0.0 && number.get<double>() < 4294967296.0
                                                   : true;
    if (!fits) throw json::type_error::create(302, std::string("\"") + key + "\" is outside 0 to 4294967295", &number);
    number.get_to(value);
}

}  // namespace

// Being exact matches in the enum's own namespace, these overloads are chosen over the library's
// default of storing enums as integers.
void to_json(json& j, const ReplacementAutoPath& value) { enumToJson(j, value, kAutoPathNames); }
void from_json(const json& j, ReplacementAutoPath& value) { enumFromJson(j, value, kAutoPathNames); }
void to_json(json& j, const ReplacementOperation& value) { enumToJson(j, value, kOperationNames); }
void from_json(const json& j, ReplacementOperation& value) { enumFromJson(j, value, kOperationNames); }
void to_json(json& j, const ReplacementShift& value) { enumToJson(j, value, kShiftNames); }
void from_json(const json& j, ReplacementShift& value) { enumFromJson(j, value, kShiftNames); }

void to_json(json& j, const ReplacementConfiguration& value) {
    // The written version is fixed at 3, whatever the record holds. This keeps its meaning because
    // defaultShift is written out too, so a None implied by an older file is not read back as
    // Half.
    j = json{{"configurationVersion", 3u},
             {"autoPath", value.autoPath},
             {"defaultOperation", value.defaultOperation},
             {"defaultShift", value.defaultShift},
             {"hashVersion", value.hashVersion}};
}

void from_json(const json& j, ReplacementConfiguration& value) {
    requireObject(j);
    value.configurationVersion = 1;
    // The version has to be read before the default shift is chosen, since that choice depends on
    // it.
    readKey(j, "configurationVersion", value.configurationVersion);
    value.autoPath = ReplacementAutoPath::Prismo;
    readKey(j, "autoPath", value.autoPath);
    value.defaultOperation = ReplacementOperation::Stream;
    readKey(j, "defaultOperation", value.defaultOperation);
    // Before version 3 a missing default shift meant none.
    value.defaultShift = value.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None;
    // An explicit shift wins over the version's default: version 2 with "half" gives Half.
    readKey(j, "defaultShift", value.defaultShift);
    // This default applies when the configuration object exists but lacks the key. Without a
    // configuration object this function does not run, and the struct's own initial value stays.
    value.hashVersion = 1;
    readKey(j, "hashVersion", value.hashVersion);
}

void to_json(json& j, const ReplacementHashes& value) { j = json{{"prismo", value.prismo}, {"rice", value.rice}}; }

void from_json(const json& j, ReplacementHashes& value) {
    requireObject(j);
    value = {};
    // "prismo" takes precedence over the older key "prismov1", even when it holds an empty string.
    // Writing uses "prismo", so an old file changes key when saved.
    if (j.contains("prismo")) {
        j.at("prismo").get_to(value.prismo);
    } else {
        readKey(j, "prismov1", value.prismo);
    }
    readKey(j, "rice", value.rice);
}

void to_json(json& j, const ReplacementTexture& value) {
    j = json{{"path", value.path}, {"hashes", value.hashes}};
    // Auto is expressed by leaving the key out, which keeps entries without a setting of their own
    // short.
    if (value.operation != ReplacementOperation::Auto) j["operation"] = value.operation;
    if (value.shift != ReplacementShift::Auto) j["shift"] = value.shift;
}

void from_json(const json& j, ReplacementTexture& value) {
    requireObject(j);
    value = {};
    // The path is kept exactly as written, backslashes included, unlike a filter's wildcard.
    readKey(j, "path", value.path);
    readKey(j, "hashes", value.hashes);
    readKey(j, "operation", value.operation);
    readKey(j, "shift", value.shift);
}

namespace {
using replacement_paths::forwardSlashes;

// A filter is a wildcard, stored with forward slashes, and one setting named by key.
template <typename Filter, typename Setting>
void readFilter(const json& j, Filter& value, const char* key, Setting Filter::*setting) {
    requireObject(j);
    value = {};
    readKey(j, "wildcard", value.wildcard);
    value.wildcard = forwardSlashes(value.wildcard);
    readKey(j, key, value.*setting);
}
}  // namespace

void to_json(json& j, const ReplacementOperationFilter& value) {
    j = json{{"wildcard", value.wildcard}, {"operation", value.operation}};
}

void from_json(const json& j, ReplacementOperationFilter& value) {
    readFilter(j, value, "operation", &ReplacementOperationFilter::operation);
}

void to_json(json& j, const ReplacementShiftFilter& value) {
    j = json{{"wildcard", value.wildcard}, {"shift", value.shift}};
}

void from_json(const json& j, ReplacementShiftFilter& value) {
    readFilter(j, value, "shift", &ReplacementShiftFilter::shift);
}

void to_json(json& j, const ReplacementDatabase& value) {
    j = json{{"configuration", value.configuration},
             {"textures", value.textures},
             {"operationFilters", value.operationFilters},
             {"shiftFilters", value.shiftFilters},
             {"extraFiles", value.extraFiles}};
}

void from_json(const json& j, ReplacementDatabase& value) {
    requireObject(j);
    value = {};
    readKey(j, "configuration", value.configuration);
    readKey(j, "textures", value.textures);
    readKey(j, "operationFilters", value.operationFilters);
    readKey(j, "shiftFilters", value.shiftFilters);
    readKey(j, "extraFiles", value.extraFiles);
    // The hash index is derived from the textures and is not stored in the file, so it is built
    // once they have been read.
    value.buildHashMaps();
    // Raised only after the configuration has been read, because its original version decides the
    // default shift.
    value.configuration.configurationVersion = 3;
}

std::optional<ReplacementDatabase> parseReplacementDatabase(std::string_view text) {
    try {
        // Syntax errors and type errors both derive from json::exception, so one handler covers
        // them. A throw midway discards the partly filled database, and the caller sees either a
        // complete one or nullopt.
        return json::parse(text.begin(), text.end()).get<ReplacementDatabase>();
    } catch (const json::exception& e) {
        platform::log::print(platform::log::Area::Untagged, "JSON parsing error: %s", e.what());
        return std::nullopt;
    }
}

}  // namespace PRISMO
