/*
 * Checks how the list of enabled mods, their order and the latest game mode are read from and
 * written to mods.json. Reading is tested with a table of good, damaged and missing files and a
 * backup beside the main one; writing is tested by letting Python parse the saved file and produce
 * it again.
 */
#include "game/mods/mod_list_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_root.h"
#include "console/runtime/game_registry.h"
#include "game/mods/config.h"

namespace {

namespace fs = std::filesystem;
using vantic::config::json;

using qvc_mods_tests::make_config_root;
using qvc_mods_tests::read_text;

class ModListFile : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_config_root("/tmp/qvc_modlist_XXXXXX");
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(ModListFile, ParseCases) {
    struct Case {
        const char* name;
        const char* main;
        const char* backup;
        bool result;
        std::string latest;  // starts as "old"
        std::vector<std::string> enabled;
        std::vector<std::string> order;
    };
    // A missing key leaves its output alone, but a wrong type is treated differently for each: one
    // bad entry empties the whole enabled set or order, an order that is no list is ignored, and a
    // latest mode that is no string becomes empty. A null text means that the file is not created.
    const Case cases[] = {
        {"missing", nullptr, nullptr, false, "old", {}, {}},
        {"good",
         R"({"enabled_mods":["b","a"],"mod_order":["a","b"],"latest_game_mode":"g"})",
         nullptr,
         true,
         "g",
         {"a", "b"},
         {"a", "b"}},
        {"main broken, backup read", "{\"enabled", R"({"mod_order":["z"]})", true, "old", {}, {"z"}},
        {"not an object", "[1,2]", nullptr, true, "old", {}, {}},
        {"number among enabled", R"({"enabled_mods":["a",1],"mod_order":["a"]})", nullptr, true, "old", {}, {"a"}},
        {"number in order empties it", R"({"mod_order":["a",2]})", nullptr, true, "old", {}, {}},
        {"order of another type is ignored", R"({"mod_order":"a"})", nullptr, true, "old", {}, {"keep"}},
        {"latest of another type clears it", R"({"latest_game_mode":5})", nullptr, true, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files must go, or a row would read what the previous one left.
        fs::remove(root_ / "mods.json");
        fs::remove(root_ / "mods.json.bak");
        if (c.main) std::ofstream(root_ / "mods.json") << c.main;
        if (c.backup) std::ofstream(root_ / "mods.json.bak") << c.backup;
        std::string latest = "old";
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order;
        // Starting from an empty list, an ignored order and an emptied one would look the same, so
        // this row needs an entry to keep.
        if (std::string(c.name) == "order of another type is ignored") order = {"keep"};
        EXPECT_EQ(vantic::mods::parse_mods_config(root_ / "mods.json", latest, enabled, order), c.result);
        EXPECT_EQ(latest, c.latest);
        EXPECT_EQ(enabled, std::unordered_set<std::string>(c.enabled.begin(), c.enabled.end()));
        EXPECT_EQ(order, c.order);
    }
}

// Bytes equal Python's json.dumps(indent=4, sort_keys=True, ensure_ascii=False) of the same object, with the
// enabled ids compared as a set.
TEST_F(ModListFile, SavedBytesMatchPython) {
    // The ids include UTF-8 bytes, which must be written unescaped, and the mode has quotes, which
    // must be escaped.
    const std::unordered_set<std::string> enabled{"caf\xC3\xA9", "b", "\xE6\x97\xA5"};
    const std::vector<std::string> order{"\xE6\x97\xA5", "b", "caf\xC3\xA9", "x"};
    ASSERT_TRUE(vantic::mods::save_mods_config(root_ / "mods.json", "mode \"1\"", enabled, order));
    // Parsing keeps the order in which the enabled ids were saved, so dumping the object again
    // gives the same bytes whatever order the unordered set had.
    std::ofstream(root_ / "check.py")
        << "import json,sys\n"
           "data=open(sys.argv[1],'rb').read()\n"
           "obj=json.loads(data)\n"
           "assert set(obj['enabled_mods'])=={'caf\\u00e9','b','\\u65e5'}\n"
           "assert obj['mod_order']==['\\u65e5','b','caf\\u00e9','x'] and obj['latest_game_mode']=='mode \"1\"'\n"
           "sys.exit(0 if json.dumps(obj,indent=4,sort_keys=True,ensure_ascii=False).encode()==data else 1)\n";
    const std::string command =
        "/usr/bin/python3 " + (root_ / "check.py").string() + " " + (root_ / "mods.json").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << read_text(root_ / "mods.json");
}

}  // namespace
