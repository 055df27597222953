#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "config_root.h"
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

// A child writes "mods.json" and an option file in a loop and is killed with SIGKILL after a seeded number of
// completed rounds while it may run one more, so the kill lands somewhere in that round's write sequence. Each file
// (or, while it was never completed, its ".bak") must parse and equal a version the child wrote; never a torn file.
TEST_F(KilledWriter, LeavesOldOrNewFiles) {
    std::mt19937 random(20261214);
    const fs::path list = root_ / "mods.json";
    const fs::path option = root_ / "mod_config" / "killed.json";
    int round = 0;
    for (int kill = 0; kill < 1000; ++kill) {
        int pipe_fds[2];
        int go_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        ASSERT_EQ(pipe(go_fds), 0);
        const int rounds = static_cast<int>(random() % 3);
        const int first = round + 1;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            close(go_fds[1]);
            for (int n = first;; ++n) {
                char go;
                if (read(go_fds[0], &go, 1) != 1) _exit(1);
                vantic::mods::save_mods_config(list, "g", {}, mod_order_of(n));
                vantic::config::Config config = option_file_config(n);
                config.save_config_json(config.get_json_config());
                char done = 1;
                if (write(pipe_fds[1], &done, 1) != 1) _exit(1);
            }
        }
        close(pipe_fds[1]);
        close(go_fds[0]);
        // One round more than awaited may start: the kill lands inside it (or before it begins).
        const std::string tokens(rounds + 1, 'g');
        ASSERT_EQ(write(go_fds[1], tokens.data(), tokens.size()), static_cast<ssize_t>(tokens.size()));
        char done;
        for (int i = 0; i < rounds; ++i) ASSERT_EQ(read(pipe_fds[0], &done, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(pipe_fds[0]);
        close(go_fds[1]);
        ASSERT_TRUE(WIFSIGNALED(status));

        for (const fs::path& path : {list, option}) {
            auto version = path == list ? version_of_mod_list(path) : version_of_option_file(path);
            ASSERT_GE(version, 0) << "torn " << path << " after kill " << kill << ":\n" << read_text(path);
            ASSERT_LE(version, round + rounds + 1) << path;
            if (version == 0) {
                ASSERT_EQ(round, 0) << "a completed file vanished";
            }
        }
        round += rounds;
    }
}

}  // namespace
