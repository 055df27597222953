/*
 * Feeds JSON text to parse_manifest and checks the returned error, the detail string and, for a
 * good document, the filled manifest. Malformed documents go in as raw text through parse_text,
 * while field errors go through parse_edit, which changes a fresh copy of a valid manifest and
 * serializes it again. Since the unedited copy would parse, a failure comes from the edit alone.
 * The tables pair an input with the exact error and detail it must give, and the loops print the
 * input or case name when a row fails.
 */
#include "game/mods/mod_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using vantic::mods::ModManifest;
using vantic::mods::ModOpenError;
using vantic::mods::parse_manifest;
using E = ModOpenError;

// The values are plain numbers, so the table pins each message to its number as well as its
// wording. An enumerator inserted in the middle would shift the later messages and fail here. 21
// and -1 have no message of their own and must give the fallback text with the number in it.
TEST(ModOpenErrorText, EveryValueAndTheUnknownOnes) {
    const std::pair<int, const char*> texts[] = {
        {0, "Good"},
        {1, "Mod does not exist"},
        {2, "Mod is not a file or folder"},
        {3, "Error reading mod file(s)"},
        {4, "Mod is an invalid zip file"},
        {5, "Mod is missing a mod.json"},
        {6, "Failed to parse mod's mod.json"},
        {7, "Mod's mod.json has an invalid schema"},
        {8, "Incorrect type for field in mod.json"},
        {9, "Missing required field in config schema in mod.json"},
        {10, "Incorrect type for field in config schema in mod.json"},
        {11, "Invalid default for option in config schema in mod.json"},
        {12, "Invalid version string in mod.json"},
        {13, "Invalid minimum vantic version string in mod.json"},
        {14, "Invalid dependency string in mod.json"},
        {15, "Missing required field in mod.json"},
        {16, "Duplicate mod found"},
        {17, "Mod is for a different game"},
        {18, "Invalid disable option dependency in mod.json"},
        {19, "Invalid hidden option dependency in mod.json"},
        {20, "Duplicate enum strings found in mod.json (enum strings are case insensitive)"},
        {21, "Unknown mod opening error: 21"},
        {-1, "Unknown mod opening error: -1"},
    };
    for (auto [value, text] : texts) {
        EXPECT_EQ(vantic::mods::error_to_string(static_cast<ModOpenError>(value)), text) << value;
    }
}

// Optional fields such as description, dependencies and enabled_by_default are left out, so a test
// sees their defaults unless it sets them.
json base_manifest() {
    return json::parse(R"({
        "game_id": "qvc", "id": "cool_mod", "display_name": "Cool Mod", "version": "1.2.3",
        "authors": ["Ann", "Bo"], "minimum_vantic_version": "0.1.0"
    })");
}

struct Outcome {
    ModOpenError error;
    std::string detail;
    ModManifest manifest;
};

Outcome parse_text(const std::string& text) {
    // The detail starts as a marker word, so a test can tell a parser that left it alone from one
    // that cleared or overwrote it.
    Outcome out{E::Good, "unchanged", {}};
    // The vector holds just the characters of the text, with no closing NUL, so the parser has to
    // go by its size. Empty text gives an empty vector.
    out.error = parse_manifest(out.manifest, std::vector<char>(text.begin(), text.end()), out.detail);
    return out;
}

// dump() throws on strings that are not valid UTF-8, so an input with broken bytes must go through
// parse_text instead.
Outcome parse_edit(const std::function<void(json&)>& edit) {
    json j = base_manifest();
    edit(j);
    return parse_text(j.dump());
}

json option(const char* type, json extra = json::object()) {
    json o{{"id", "opt"}, {"name", "Option"}, {"type", type}};
    // update() replaces keys that exist and adds the others, so extra can also spoil a basic
    // field: option("Bool", {{"id", 4}}) keeps its name and type but has the number 4 as id.
    o.update(extra);
    return o;
}

auto with_options(json options) {
    // The options are captured by value because the returned function is kept in a table and runs
    // after the argument is gone.
    return [options](json& j) { j["config_schema"] = {{"options", options}}; };
}

struct TextCase {
    const char* text;
    ModOpenError error;
};

// Valid JSON whose top level is not an object is a schema error, not a parse failure. There is no
// field to name, so the detail must stay as it was.
TEST(ParseManifest, DocumentsThatAreNotManifests) {
    const TextCase cases[] = {
        {"[1, 2]", E::InvalidManifestSchema},
        {"\"mod\"", E::InvalidManifestSchema},
    };
    for (const TextCase& c : cases) {
        Outcome o = parse_text(c.text);
        EXPECT_EQ(o.error, c.error) << c.text;
        EXPECT_EQ(o.detail, "unchanged") << c.text;
    }
}

// A mod.json that is not JSON says where the parser stopped and why, so the player can find the fault.
TEST(ParseManifest, UnreadableJsonSaysWhereAndWhy) {
    // Lines and columns count from 1 and point at the byte that stopped the parser. In "{} //
    // note" the object takes columns 1 and 2 and the space column 3, so the slash is at 4;
    // comments are not accepted. On the second line of the \xff case, two spaces, "id", the colon,
    // a space and the opening quote fill columns 1 to 9, so the bad byte is at 10. A number too
    // large for a double has no position, so its text starts with the overflow message.
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"", "parse error at line 1, column 1: "},
        {"{} // note", "parse error at line 1, column 4: "},
        {"/* note */ {}", "parse error at line 1, column 1: "},
        {"{\n  \"id\": \"\xff\"}", "parse error at line 2, column 10: "},
        {"{\"id\": \"a\",}", "parse error at line 1, column 12: "},
        {"{\"n\": 5e3004}", "number overflow parsing '5e3004'"},
    };
    for (const auto& c : cases) {
        Outcome o = parse_text(c.text);
        EXPECT_EQ(o.error, E::FailedToParseManifest) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It also shows that the library's bracketed exception name is not part of the
        // detail. The parser's wording after the prefix is left open.
        EXPECT_EQ(o.detail.rfind(c.where, 0), 0u) << c.text << " -> " << o.detail;
        EXPECT_GE(o.detail.size(), std::string(c.where).size()) << "and why";
        for (const char ch : o.detail) {
            // This matters for the input holding \xff, which must not reach the detail as a raw
            // byte. Where char is signed that byte is negative and fails the first half; where it
            // is unsigned it is 255 and fails the second. Line breaks are ruled out too.
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "printable: " << o.detail;
        }
    }
}

// For malformed versions and dependencies the detail is the offending text, such as "1.2" or
// "bad-id". In the other rows it is the name of the field, and for config options the innermost
// one, such as "default". std::function lets plain lambdas and the capturing ones from
// with_options share a column.
struct EditCase {
    const char* name;
    std::function<void(json&)> edit;
    ModOpenError error;
    const char* detail;
};

TEST(ParseManifest, ErrorsAndDetails) {
    // The first row lacks two fields and expects "game_id", which fixes the order of the checks:
    // game_id comes before id. The last row has a good option before the bad one, so checking only
    // the first would not pass.
    const EditCase cases[] = {
        {"no game_id nor id", [](json& j) { j.erase("game_id"), j.erase("id"); }, E::MissingManifestField, "game_id"},
        {"no id", [](json& j) { j.erase("id"); }, E::MissingManifestField, "id"},
        {"id a number", [](json& j) { j["id"] = 5; }, E::IncorrectManifestFieldType, "id"},
        {"no display_name", [](json& j) { j.erase("display_name"); }, E::MissingManifestField, "display_name"},
        {"description a bool", [](json& j) { j["description"] = true; }, E::IncorrectManifestFieldType, "description"},
        {"two-number version", [](json& j) { j["version"] = "1.2"; }, E::InvalidVersionString, "1.2"},
        {"no authors", [](json& j) { j.erase("authors"); }, E::MissingManifestField, "authors"},
        {"number among authors",
         [](json& j) {
             // One wrong element makes the whole list fail, and the detail names the field, not
             // the element.
             j["authors"] = {"a", 3};
         },
         E::IncorrectManifestFieldType, "authors"},
        {"bad minimum version", [](json& j) { j["minimum_vantic_version"] = "x"; },
         E::InvalidMinimumVanticVersionString, "x"},
        {"enabled_by_default a string", [](json& j) { j["enabled_by_default"] = "yes"; }, E::IncorrectManifestFieldType,
         "enabled_by_default"},
        {"custom_gamemode a number", [](json& j) { j["custom_gamemode"] = 1; }, E::IncorrectManifestFieldType,
         "custom_gamemode"},
        {"dependency with a minus",
         [](json& j) {
             // The valid first entry shows that each entry is checked and that the detail quotes
             // the one that failed.
             j["dependencies"] = {"good", "bad-id"};
         },
         E::InvalidDependencyString, "bad-id"},
        {"dependency ending in a colon", [](json& j) { j["optional_dependencies"] = {"dep:"}; },
         E::InvalidDependencyString, "dep:"},
        {"dependency starting with a digit", [](json& j) { j["dependencies"] = {"1dep"}; }, E::InvalidDependencyString,
         "1dep"},
        {"empty dependency", [](json& j) { j["dependencies"] = {":1.0.0"}; }, E::InvalidDependencyString, ":1.0.0"},
        {"dependencies an object", [](json& j) { j["dependencies"] = json::object(); }, E::IncorrectManifestFieldType,
         "dependencies"},
        {"native_libraries an array", [](json& j) { j["native_libraries"] = json::array(); },
         E::IncorrectManifestFieldType, "native_libraries"},
        {"library exports a number",
         [](json& j) {
             // The outer braces hold a pair that begins with a string, so nlohmann builds the
             // object {"lib": ["f", 1]}. The inner list stays an array because its elements are
             // not pairs.
             j["native_libraries"] = {{"lib", {"f", 1}}};
         },
         E::IncorrectManifestFieldType, "native_libraries"},
        {"config_schema a string", [](json& j) { j["config_schema"] = "x"; }, E::IncorrectManifestFieldType,
         "config_schema"},
        {"empty config_schema", [](json& j) { j["config_schema"] = json::object(); }, E::MissingConfigSchemaField,
         "options"},
        {"options an object", with_options(json::object()), E::IncorrectManifestFieldType, "options"},
        {"option not an object", with_options({3}), E::MissingConfigSchemaField, "id"},
        {"option without name", with_options({{{"id", "a"}, {"type", "Bool"}}}), E::MissingConfigSchemaField, "name"},
        {"option without type", with_options({{{"id", "a"}, {"name", "A"}}}), E::MissingConfigSchemaField, "type"},
        {"option id a number", with_options({option("Bool", {{"id", 4}})}), E::IncorrectConfigSchemaType, "id"},
        {"lower-case type", with_options({option("bool")}), E::IncorrectConfigSchemaType, "type"},
        {"description a number", with_options({option("Bool", {{"description", 1}})}), E::IncorrectConfigSchemaType,
         "description"},
        {"enum words differing in case", with_options({option("Enum", {{"options", {"Fast", "fAST"}}})}),
         E::DuplicateEnumStrings, "options"},
        {"enum choices not strings", with_options({option("Enum", {{"options", {1}}})}), E::IncorrectConfigSchemaType,
         "options"},
        {"enum default not a choice", with_options({option("Enum", {{"options", {"a"}}, {"default", "b"}})}),
         E::InvalidConfigSchemaDefault, "default"},
        {"enum default a number", with_options({option("Enum", {{"options", {"a"}}, {"default", 0}})}),
         E::IncorrectConfigSchemaType, "default"},
        {"number step a string", with_options({option("Number", {{"step", "1"}})}), E::IncorrectConfigSchemaType,
         "step"},
        {"number percent a number", with_options({option("Number", {{"percent", 1}})}), E::IncorrectConfigSchemaType,
         "percent"},
        {"string default a number", with_options({option("String", {{"default", 1}})}), E::IncorrectConfigSchemaType,
         "default"},
        {"bool default a string", with_options({option("Bool", {{"default", "true"}})}), E::IncorrectConfigSchemaType,
         "default"},
        {"second option fails", with_options({option("Bool"), option("Bool", {{"default", 1}})}),
         E::IncorrectConfigSchemaType, "default"},
    };
    for (const EditCase& c : cases) {
        Outcome o = parse_edit(c.edit);
        EXPECT_EQ(o.error, c.error) << c.name;
        EXPECT_EQ(o.detail, c.detail) << c.name;
    }
}

// Ids and library names become file names, so anything that is not one plain name is refused.
TEST(ParseManifest, RefusesIdsAndLibraryNamesThatAreNotPlainFileNames) {
    // The names cover the empty string, dot names, a leading dot, both kinds of slash, a colon and
    // control characters including DEL. Each is a proper JSON string, so the expected error is the
    // schema one, unlike the numeric id above, which is a type error.
    const std::string bad_names[] = {"",   ".",    "..",    ".hidden", "a/b",    "/abs",  "a\\b",     "c:x",
                                     "a:", "x\ny", "tab\t", "del\x7f", "..\\up", "../up", "../../etc"};
    for (const std::string& name : bad_names) {
        Outcome by_id = parse_edit([&](json& j) { j["id"] = name; });
        EXPECT_EQ(by_id.error, E::InvalidManifestSchema) << name;
        EXPECT_EQ(by_id.detail, "id") << name;
        Outcome by_library = parse_edit([&](json& j) { j["native_libraries"] = {{name, {"f"}}}; });
        EXPECT_EQ(by_library.error, E::InvalidManifestSchema) << name;
        EXPECT_EQ(by_library.detail, "native_libraries") << name;
    }
    // A NUL inside the text reaches the parser as an escape.
    Outcome nul = parse_text(R"({"game_id": "qvc", "id": "a\u0000b"})");
    // This document also lacks display_name, version and authors, yet the error is about the id,
    // so the id is checked before those fields are demanded.
    EXPECT_EQ(nul.error, E::InvalidManifestSchema);
    EXPECT_EQ(nul.detail, "id");
    // Spaces, minus signs, non-ASCII letters and dots inside the name are allowed; "x..y" passes
    // because the two dots are not a path component of their own.
    for (const char* good : {"cool_mod", "mod.v2", "Ünïcode mod", "a-b c", "x..y"}) {
        EXPECT_EQ(parse_edit([&](json& j) { j["id"] = good; }).error, E::Good) << good;
    }
}

TEST(ParseManifest, FieldsOfAGoodManifest) {
    Outcome o = parse_edit([](json& j) {
        j["version"] = "2.0.1-beta";
        j["short_description"] = "short";
        j["custom_gamemode"] = true;
        // "base" is declared twice on purpose, and "other" has no colon, so its version must come
        // out as 0.0.0.
        j["dependencies"] = {"base:1.4.0", "other", "base:9.9.9"};
        j["optional_dependencies"] = {"*", ".", "extra:0.2.0+x"};
        j["native_libraries"] = {{"zlib_helper", {"inflate_all"}}, {"aaa", json::array()}};
        // Nothing below reads these options back; the test only needs them accepted. The enum
        // default "fAST" matches the choice "Fast" because case is ignored, and the numbers
        // include a negative, a fraction and a very large value.
        j["config_schema"] = {
            {"options",
             {option("Enum", {{"options", {"Slow", "Fast"}}, {"default", "fAST"}}),
              option("Number", {{"min", -1}, {"max", 2.5}, {"precision", 1e300}, {"percent", true}}),
              option("String", {{"default", "x"}, {"hidden_from", 7}}), option("Bool", {{"default", true}})}}};
    });
    // The checks below mean nothing after a failed parse, so the test stops here and prints the
    // detail.
    ASSERT_EQ(o.error, E::Good) << o.detail;
    const ModManifest& m = o.manifest;
    // The single game_id string becomes a list with one element.
    EXPECT_EQ(m.mod_game_ids, std::vector<std::string>{"qvc"});
    EXPECT_EQ(m.mod_id, "cool_mod");
    EXPECT_EQ(m.display_name, "Cool Mod");
    EXPECT_EQ(m.description, "");
    EXPECT_EQ(m.short_description, "short");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(m.version.to_string(), "2.0.1-beta");
    EXPECT_EQ(m.minimum_vantic_version.to_string(), "0.1.0");
    // The document does not set this field, so true is its default, while custom_gamemode below
    // was set by the edit.
    EXPECT_TRUE(m.enabled_by_default);
    EXPECT_TRUE(m.custom_gamemode);
    struct Dep {
        const char* id;
        const char* version;
        bool optional;
    };
    // Required dependencies come first and optional ones after them, each group in the order
    // written. Repeated ids keep their own entries.
    const Dep deps[] = {{"base", "1.4.0", false}, {"other", "0.0.0", false}, {"base", "9.9.9", false},
                        {"*", "0.0.0", true},     {".", "0.0.0", true},      {"extra", "0.2.0+x", true}};
    // The loop indexes the parsed list by the length of deps, so a shorter list has to stop the
    // test first.
    ASSERT_EQ(m.dependencies.size(), std::size(deps));
    for (std::size_t i = 0; i < std::size(deps); ++i) {
        EXPECT_EQ(m.dependencies[i].mod_id, deps[i].id) << i;
        EXPECT_EQ(m.dependencies[i].version.to_string(), deps[i].version) << i;
        EXPECT_EQ(m.dependencies[i].optional, deps[i].optional) << i;
    }
    EXPECT_EQ(m.dependencies_by_id.at("base"), 0u) << "the first declaration wins";
    // Three required entries take indices 0 to 2, then "*" is 3, "." is 4 and "extra" is 5.
    EXPECT_EQ(m.dependencies_by_id.at("extra"), 5u);
    ASSERT_EQ(m.native_libraries.size(), 2u);
    // nlohmann's default object keeps its keys sorted, so "aaa" comes before "zlib_helper"
    // although the edit wrote it second.
    EXPECT_EQ(m.native_libraries[0].name, "aaa") << "libraries come in name order";
    EXPECT_EQ(m.native_libraries[1].export_names, std::vector<std::string>{"inflate_all"});
}

}  // namespace
