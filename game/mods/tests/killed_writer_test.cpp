#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/platform/testing/killed_child.h"
#include "config_root.h"
#include "console/files/files.h"
#include "console/runtime/game_registry.h"
#include "game/mods/config.h"
#include "game/mods/mod_list_file.h"

namespace {

namespace fs = std::filesystem;
using vantic::config::json;

using qvc_mods_tests::make_config_root;
using qvc_mods_tests::read_text;

class KilledWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // In memory when possible: a killed process, unlike a power cut, loses nothing the kernel holds, so the
        // test needs no disk, and a thousand rounds of flushes to one would take minutes.
        root_ =
            make_config_root(fs::is_directory("/dev/shm") ? "/dev/shm/qvc_killed_XXXXXX" : "/tmp/qvc_killed_XXXXXX");
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// Version `n` of both files the child writes.
std::vector<std::string> mod_order_of(int n) { return {"v" + std::to_string(n), "x"}; }

vantic::config::Config option_file_config(int n) {
    vantic::config::Config config;
    config.add_string_option("text", "Text", "", "v" + std::to_string(n) + std::string(3000, 'p'));
    config.add_number_option("n", "N", "", 0, 1e9, 1, 0, false, n);
    config.set_id("killed");
    return config;
}

// The version a file holds when it parses and equals a written version exactly; -1 otherwise, 0 when absent.
int version_of_mod_list(const fs::path& path) {
    if (!fs::exists(path)) return 0;
    std::string text = read_text(path);
    json document = json::parse(text, nullptr, false);
    // The version number rides along in the order list's first entry.
    if (document.is_discarded() || !document.contains("mod_order")) return -1;
    int n = std::stoi(document["mod_order"][0].get<std::string>().substr(1));
    json expected = json::object();
    expected["enabled_mods"] = json::array();
    expected["mod_order"] = mod_order_of(n);
    expected["latest_game_mode"] = "g";
    return text == vantic::config::dump_json(expected) ? n : -1;
}

int version_of_option_file(const fs::path& path) {
    if (!fs::exists(path)) return 0;
    std::string text = read_text(path);
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.contains("storage")) return -1;
    int n = document["storage"]["n"].get<int>();
    return text == vantic::config::dump_json(option_file_config(n).get_json_config()) ? n : -1;
}

fs::path backup_of(const fs::path& path) {
    fs::path backup = path;
    backup += ".bak";
    return backup;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".temp") names.push_back(entry.path().filename());
    }
    return names;
}

// A child writes "mods.json" and an option file in a loop and is killed at a seeded point of a round. Each file and
// its ".bak" must parse and equal a version the child wrote, the backup never newer than the file; never a torn
// file. The next start leaves no temporary behind.
TEST_F(KilledWriter, LeavesOldOrNewFiles) {
    std::mt19937 random(20261214);
    const fs::path list = root_ / "mods.json";
    const fs::path option = root_ / "mod_config" / "killed.json";
    int round = 0;
    for (int kill = 0; kill < 1000; ++kill) {
        const int rounds = static_cast<int>(random() % 3);
        ASSERT_TRUE(platform::testing::run_until_killed(round + 1, rounds, random() % 200000, [&](int n) {
            vantic::mods::save_mods_config(list, "g", {}, mod_order_of(n));
            vantic::config::Config config = option_file_config(n);
            config.save_config_json(config.get_json_config());
        }));

        for (const fs::path& path : {list, option}) {
            auto version_of = path == list ? version_of_mod_list : version_of_option_file;
            const int version = version_of(path);
            const int backup = version_of(backup_of(path));
            ASSERT_GE(version, 0) << "torn " << path << " after kill " << kill << ":\n" << read_text(path);
            ASSERT_GE(backup, 0) << "torn backup of " << path << " after kill " << kill;
            ASSERT_LE(backup, version) << path;
            ASSERT_LE(version, round + rounds + 1) << path;
            if (version == 0) {
                ASSERT_EQ(round, 0) << "a completed file vanished";
            }
        }
        vantic::remove_stale_temporaries(root_);
        ASSERT_EQ(temporaries_in(root_), std::vector<std::string>{}) << "after kill " << kill;
        ASSERT_EQ(temporaries_in(root_ / "mod_config"), std::vector<std::string>{}) << "after kill " << kill;
        round += rounds;
    }
}

}  // namespace
