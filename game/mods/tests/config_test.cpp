/*
 * Tests the configuration model, its JSON form, its files on disk and the schema read from a
 * manifest. The model tests work in memory, while the ConfigFiles tests each get a fresh data
 * folder, write or save files there, and then check the values, the return codes and the exact
 * bytes. make_mod_config gives the file and storage tests a common set of options with known
 * defaults.
 */
#include "game/mods/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_root.h"
#include "console/runtime/game_registry.h"
#include "game/mods/mod_manifest.h"

namespace {

namespace fs = std::filesystem;
using vantic::config::Config;
using vantic::config::ConfigOptionEnumOption;
using vantic::config::ConfigValue;
using vantic::config::json;
using vantic::config::OptionChangeContext;

using qvc_mods_tests::make_config_root;
using qvc_mods_tests::read_text;

// The temporary stream closes before the function returns, so the text can be read back at once.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every test gets its own data folder with a "mod_config" folder.
class ConfigFiles : public ::testing::Test {
public:
    // A mod configuration with one option of each type.
    static Config make_mod_config(const std::string& id) {
        Config config;
        // "Slow" has a capital so that the tests can tell the stored spelling from the one in a
        // file. The default is 1, "fast".
        config.add_enum_option("mode", "Mode", "", {{0, "off"}, {1, "fast"}, {2, "Slow"}}, 1);
        // speed and scale differ in step and precision, and StorageMembers relies on it: 2.9 is
        // stored as 2 for speed but as 2.9 for scale.
        config.add_number_option("speed", "Speed", "", 0, 10, 1, 0, false, 3);
        config.add_number_option("scale", "Scale", "", 0, 10, 0.1, 1, false, 1.5);
        config.add_string_option("label", "Label", "", "none");
        config.add_bool_option("shadows", "Shadows", "", true);
        // The id names the file under "mod_config" and must equal the "mod_id" inside it for a
        // load to succeed.
        config.set_id(id);
        config.set_mod_version("1.2.3");
        return config;
    }

protected:
    void SetUp() override {
        root_ = make_config_root("/tmp/qvc_config_XXXXXX");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path file(const std::string& id) const { return root_ / "mod_config" / (id + ".json"); }

    fs::path root_;
};

TEST(ConfigModel, SchemaValuesAndCallbacks) {
    Config config;
    config.add_bool_option("a", "A", "", false);
    // Adding the same id again does not replace the first option. Both stay in the list, which has
    // size 2 below, and lookups by id find the newer one.
    config.add_number_option("a", "A2", "", 0, 1, 1, 0, false, 0.5);
    EXPECT_EQ(config.get_option("a").name, "A2");
    EXPECT_EQ(config.get_option_value("a"), ConfigValue(0.5));
    EXPECT_EQ(config.get_config_schema().options.size(), 2u);

    try {
        // The explicit type selects the overload by index. With two options, 2 is the first index
        // out of range.
        config.get_option(std::uint64_t{2});
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option index out of range: 2");
    }
    EXPECT_THROW(config.get_option("b"), std::out_of_range);
    // Asking for the value of an unknown id gives an empty value, where get_option throws.
    EXPECT_EQ(config.get_option_value("b"), ConfigValue());

    int calls = 0;
    // The callback gets the new value first and the old one second. The context is Permanent
    // because this Config does not ask for confirmation.
    config.add_option_change_callback("a", [&](ConfigValue now, ConfigValue before, OptionChangeContext context) {
        ++calls;
        EXPECT_EQ(now, ConfigValue(0.75));
        EXPECT_EQ(before, ConfigValue(0.5));
        EXPECT_EQ(context, OptionChangeContext::Permanent);
    });
    config.set_option_value("a", 0.75);
    config.set_option_value("a", 0.75);  // unchanged: no callback
    EXPECT_EQ(calls, 1);
    // A value of another type than the option's is refused: nothing stored, no callback.
    config.set_option_value("a", std::string("x"));
    config.set_option_value("a", true);
    config.set_option_value("a", ConfigValue());
    EXPECT_EQ(config.get_option_value("a"), ConfigValue(0.75));
    EXPECT_EQ(calls, 1);
}

// The third constructor argument turns confirmation on. An edit then changes only the temporary
// value and marks the configuration dirty, and get_option_value keeps the old value until the edit
// is applied.
TEST(ConfigModel, ConfirmationKeepsEditsTemporaryUntilApplied) {
    Config config("Graphics", "graphics", true);
    config.add_enum_option("mode", "Mode", "", {{0, "a"}, {1, "b"}}, 0);
    config.set_option_value("mode", std::uint32_t{1});
    EXPECT_TRUE(config.is_dirty());
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(std::uint32_t{0}));
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValue(std::uint32_t{1}));
    // Drops the pending edit, so the temporary value goes back to the stored 0.
    config.revert_temp_config();
    EXPECT_FALSE(config.is_dirty());
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValue(std::uint32_t{0}));
    ASSERT_EQ(config.get_option_updates().size(), 1u);
    config.set_option_value("mode", std::uint32_t{1});
    // Applying copies the temporary value into the stored one, which also clears the dirty state.
    config.apply_option_value(std::string("mode"));
    EXPECT_FALSE(config.is_dirty());
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(std::uint32_t{1}));
}

// Names compare without case but in full, so "hig" finds nothing. A new choice needs both a free
// name and a free value: "low" clashes with "Low", and the value 1 is taken by "high".
TEST(ConfigModel, EnumLookupAndCanAdd) {
    vantic::config::ConfigOptionEnum e{{{0, "Low"}, {1, "high"}}, 0};
    EXPECT_EQ(e.find_option_from_string("LOW")->value, 0u);
    EXPECT_EQ(e.find_option_from_string("HIGH")->value, 1u);
    EXPECT_EQ(e.find_option_from_string("hig"), e.options.end());
    EXPECT_FALSE(e.can_add_option("low", 5));
    EXPECT_FALSE(e.can_add_option("mid", 1));
    EXPECT_TRUE(e.can_add_option("mid", 2));
    EXPECT_TRUE(vantic::config::check_config_option_bool_string("YeS"));
    EXPECT_FALSE(vantic::config::check_config_option_bool_string("1"));
}

// Members of the storage object by option type and stored value.
TEST(ConfigJson, StorageMembers) {
    Config config = ConfigFiles::make_mod_config("m");
    json defaults = config.get_storage_json();
    EXPECT_EQ(defaults, json::parse(R"({"mode":"fast","speed":3,"scale":1.5,"label":"none","shadows":true})"));

    struct Case {
        const char* id;
        ConfigValue value;
        const char* member;  // JSON text, or null when the member is left out
    };
    // Speed values are cut toward zero and clamped to 32 bits, so -2.9 gives -2 and 1e12 gives
    // 2147483647. They are not held to the option's 0 to 10 range. An enum value without a choice,
    // such as 7, leaves its member out.
    const Case cases[] = {
        {"speed", 2.9, "2"},
        {"speed", -2.9, "-2"},
        {"speed", 1e12, "2147483647"},
        {"speed", -1e12, "-2147483648"},
        {"scale", 2.9, "2.9"},
        {"mode", std::uint32_t{2}, "\"Slow\""},
        {"mode", std::uint32_t{7}, nullptr},
        {"label", std::string("\xC3\xA9t\xC3\xA9"), "\"\xC3\xA9t\xC3\xA9\""},
        {"shadows", false, "false"},
    };
    for (const Case& c : cases) {
        // A fresh configuration per row keeps one row's value from showing up in the next.
        Config changed = ConfigFiles::make_mod_config("m");
        changed.set_option_value(c.id, c.value);
        json storage = changed.get_storage_json();
        if (c.member) {
            EXPECT_EQ(storage[c.id], json::parse(c.member)) << c.id << " " << c.member;
        } else {
            EXPECT_FALSE(storage.contains(c.id)) << c.id;
        }
    }
    // Without options the storage is null, not an empty object.
    EXPECT_TRUE(Config().get_storage_json().is_null());
}

// Two kinds of bad file are told apart. A main file that is not a JSON object, or whose storage
// has the wrong type, falls back to the backup and then to the defaults. One with a wrong mod id,
// or with storage missing or null, is refused outright even when a good backup exists.
TEST_F(ConfigFiles, LoadFallsBackToBackupThenDefaults) {
    struct Case {
        const char* name;
        const char* main;    // null: no file
        const char* backup;  // null: no file
        bool result;
        const char* mode;  // expected "mode" key afterwards
    };
    // "fast" is also the default, so the rows that expect "Slow" are the ones proving that a file
    // was read. The case differs from the choices to show that matching ignores it.
    const char* good_fast = R"({"mod_id":"m","storage":{"mode":"FAST"}})";
    const char* good_slow = R"({"mod_id":"m","storage":{"mode":"slow"}})";
    const Case cases[] = {
        {"both missing", nullptr, nullptr, true, "fast"},
        {"main good", good_slow, good_fast, true, "Slow"},
        {"main not json", "{", good_slow, true, "Slow"},
        {"main empty", "", good_slow, true, "Slow"},
        {"root is an array", "[1]", good_slow, true, "Slow"},
        {"storage is a number", R"({"mod_id":"m","storage":5})", good_slow, true, "Slow"},
        {"storage is a string, no backup", R"({"mod_id":"m","storage":"x"})", nullptr, true, "fast"},
        {"other mod id: refused, backup not read", R"({"mod_id":"n","storage":{}})", good_slow, false, "fast"},
        {"mod id is a number", R"({"mod_id":5,"storage":{}})", good_slow, false, "fast"},
        {"storage missing", R"({"mod_id":"m"})", good_slow, false, "fast"},
        {"storage null", R"({"mod_id":"m","storage":null})", good_slow, false, "fast"},
        {"enum by number reads as default", R"({"mod_id":"m","storage":{"mode":2}})", nullptr, true, "fast"},
        {"unknown enum text", R"({"mod_id":"m","storage":{"mode":"warp"}})", nullptr, true, "fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's folder is made once for the whole table, so files of the previous row have
        // to go first.
        fs::remove(file("m"));
        fs::remove(file("m").string() + ".bak");
        if (c.main) write_text(file("m"), c.main);
        if (c.backup) write_text(file("m").string() + ".bak", c.backup);
        Config config = make_mod_config("m");
        // The return value and is_loaded must agree, also when neither file exists and the
        // defaults are used.
        EXPECT_EQ(vantic::mods::parse_mod_config_storage("m", config), c.result);
        EXPECT_EQ(config.is_loaded(), c.result);
        json storage = config.get_storage_json();
        // After a refused load the option still has its default.
        EXPECT_EQ(storage["mode"], c.mode);
        // Opening never writes a mod's file.
        EXPECT_EQ(fs::exists(file("m")), c.main != nullptr);
    }
}

// A stored number beyond the option's range is kept, 99 with a maximum of 10. Values of another
// type, like "2" for a number or "true" for a bool, give the default, and the unknown member "x"
// is ignored.
TEST_F(ConfigFiles, ValuesOfWrongTypeReadAsDefaultsAndRangesAreKept) {
    write_text(file("m"), R"({"mod_id":"m","storage":{"speed":99,"scale":"2","label":7,"shadows":"true","x":1}})");
    Config config = make_mod_config("m");
    int loads = 0;
    // A load calls the callback even when the value stays the same, unlike set_option_value. The
    // text "true" is no bool, so the default true is both the new and the old value.
    config.add_option_change_callback("shadows", [&](ConfigValue now, ConfigValue before, OptionChangeContext c) {
        ++loads;
        EXPECT_EQ(now, before);
        EXPECT_EQ(c, OptionChangeContext::Load);
    });
    ASSERT_TRUE(vantic::mods::parse_mod_config_storage("m", config));
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue(99.0));
    EXPECT_EQ(config.get_option_value("scale"), ConfigValue(1.5));
    EXPECT_EQ(config.get_option_value("label"), ConfigValue(std::string("none")));
    EXPECT_EQ(config.get_option_value("shadows"), ConfigValue(true));
    EXPECT_EQ(loads, 1);
}

// A named configuration lives directly in the data folder, not in "mod_config", and its file holds
// the options without a "mod_id" wrapper. Loading it with no file present writes the defaults,
// which the load of a mod configuration does not do.
TEST_F(ConfigFiles, NamedConfigurationWritesItsDefaultsAtOnce) {
    Config config("Graphics", "graphics", false);
    config.add_bool_option("vsync", "V-Sync", "", true);
    ASSERT_TRUE(config.load_config(nullptr));
    EXPECT_EQ(read_text(root_ / "graphics.json"), "{\n    \"vsync\": true\n}");
}

// The bytes written equal what Python's json.dumps(obj, indent=4, sort_keys=True, ensure_ascii=False) makes of
// the same document; a second save keeps the first file as ".bak".
TEST_F(ConfigFiles, SavedBytesMatchPythonJsonDumps) {
    // The id holds two-byte and three-byte UTF-8 characters, which reach both the file name and
    // the document.
    const std::string id = "m\xC3\xBCnchen-\xE6\x97\xA5";
    Config config = make_mod_config(id);
    // Covers a quote, a backslash, a control character and a four-byte character, the cases where
    // JSON writers differ in escaping.
    config.add_string_option("\xC3\xA9", "", "", "caf\xC3\xA9 \"quoted\" \\ \x01 \xF0\x9F\x98\x80");
    // This and the next two numbers test the float format: Python writes them as 1e-07, 1.5e+300
    // and 4.0.
    config.add_number_option("tiny", "", "", 0, 1, 0, 3, false, 1e-7);
    config.add_number_option("huge", "", "", 0, 1, 0, 3, false, 1.5e300);
    config.add_number_option("whole", "", "", 0, 1, 0, 3, false, 4.0);
    ASSERT_TRUE(config.save_config_json(config.get_json_config()));
    const std::string first = read_text(file(id));

    // The script parses the saved file, dumps it again and compares the bytes, so the test needs
    // no expected text of its own. It exits with 0 only when both are equal.
    const std::string script =
        "import json,sys\n"
        "data=open(sys.argv[1],'rb').read()\n"
        "out=json.dumps(json.loads(data),indent=4,sort_keys=True,ensure_ascii=False).encode()\n"
        "sys.exit(0 if out==data else 1)\n";
    write_text(root_ / "check.py", script);
    const std::string command = "/usr/bin/python3 " + (root_ / "check.py").string() + " '" + file(id).string() + "'";
    // The saved text is printed on a mismatch, since the script itself reports only an exit code.
    EXPECT_EQ(std::system(command.c_str()), 0) << first;
    json document = json::parse(first);
    EXPECT_EQ(document["mod_id"], id);
    EXPECT_EQ(document["mod_version"], "1.2.3");
    EXPECT_TRUE(document["vantic_version"].is_string());

    config.set_option_value("label", std::string("second"));
    ASSERT_TRUE(config.save_config_json(config.get_json_config()));
    EXPECT_EQ(read_text(file(id).string() + ".bak"), first);
    // This configuration lacks the four options added above, so the load also shows that extra
    // stored members do no harm.
    Config reloaded = make_mod_config(id);
    ASSERT_TRUE(vantic::mods::parse_mod_config_storage(id, reloaded));
    EXPECT_EQ(reloaded.get_option_value("label"), ConfigValue(std::string("second")));
}

// A save must replace only a regular file. The link points at a file that does not exist, and it
// must still not exist afterwards, which shows that the write did not follow the link.
TEST_F(ConfigFiles, WriteFailsOnALinkOrFolderUnderTheName) {
    Config config = make_mod_config("m");
    fs::create_symlink(root_ / "elsewhere.json", file("m"));
    EXPECT_FALSE(config.save_config_json(config.get_json_config()));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere.json"));
    fs::remove(file("m"));
    // A folder under the file's name must make the save fail as well.
    fs::create_directory(file("m"));
    EXPECT_FALSE(config.save_config_json(config.get_json_config()));
}

TEST_F(ConfigFiles, EmptySchemaWritesNullStorage) {
    Config config;
    config.set_id("e");
    ASSERT_TRUE(config.save_config_json(config.get_json_config()));
    EXPECT_TRUE(json::parse(read_text(file("e")))["storage"].is_null());
}

// The manifest's option schema, read into a configuration.
TEST(ManifestConfig, OptionsAreAddedWithTheirDefaults) {
    // The default "on" has to find the choice "On" without regard to case and become its value 1.
    // The string option has no default and must read as an empty string.
    const std::string text = R"({"game_id":"g","id":"m","display_name":"M","version":"1.0.0","authors":["a"],
        "minimum_vantic_version":"1.0.0","config_schema":{"options":[
        {"id":"mode","name":"Mode","type":"Enum","options":["Off","On"],"default":"on"},
        {"id":"n","name":"N","description":"d","type":"Number","min":1,"max":5,"step":0.5,"precision":2,
         "percent":true,"default":2},
        {"id":"s","name":"S","type":"String"},
        {"id":"b","name":"B","type":"Bool","default":true}]}})";
    std::vector<char> bytes(text.begin(), text.end());
    vantic::mods::ModManifest manifest;
    std::string detail;
    Config config;
    // The parser's detail text is printed when the manifest is refused.
    ASSERT_EQ(vantic::mods::parse_manifest(manifest, bytes, detail, &config), vantic::mods::ModOpenError::Good)
        << detail;
    ASSERT_EQ(config.get_config_schema().options.size(), 4u);
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(std::uint32_t{1}));
    // std::get throws if the option was stored as another type, so this line checks the type as
    // well.
    const auto& number = std::get<vantic::config::ConfigOptionNumber>(config.get_option("n").details);
    EXPECT_EQ(number.min, 1);
    EXPECT_EQ(number.max, 5);
    EXPECT_EQ(number.step, 0.5);
    EXPECT_EQ(number.precision, 2);
    EXPECT_TRUE(number.percent);
    EXPECT_EQ(config.get_option("n").description, "d");
    EXPECT_EQ(config.get_option_value("s"), ConfigValue(std::string()));
    EXPECT_EQ(config.get_option_value("b"), ConfigValue(true));
}

}  // namespace
