#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <random>
#include <set>

#include "folder_tree.h"
#include "game/mods/install_journal.h"
#include "game/mods/mod_installer.h"

namespace {

namespace fs = std::filesystem;
using qvc_mods_tests::read_all;
using qvc_mods_tests::tree;
using vanticui::ModInstaller;

// The files of one mod: the code mod travels with its library.
const std::array<std::vector<std::string>, 3> mods{{{"code.nvm", "code.dll"}, {"tex.pmz"}, {"solo.nvm"}}};

// Round n installs version 1 or 2, the other one than round n - 1.
int version_of_round(int n) { return n % 2 + 1; }

class KilledInstaller : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::path(testing::TempDir()) / "killed_install_fixtures_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fixtures_ = pattern;
        const std::string command =
            std::string("/usr/bin/python3 ") + QVC_KILLED_INSTALL_FIXTURES + " " + fixtures_.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(fixtures_); }

    void SetUp() override {
        // In memory when possible: a killed process loses nothing the kernel holds, and hundreds of rounds of
        // flushes to a disk would take minutes.
        std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/qvc_killed_install_XXXXXX"
                                                           : (fs::path(testing::TempDir()) / "qvc_killed_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mods_ = pattern;
    }
    void TearDown() override { fs::remove_all(mods_); }

    // Installs round n's version of the package and the single container, confirming the overwrite as a player
    // would; exits with a code of its own when the installer reports an error.
    static void install_round(const fs::path& mods, int n, const ModInstaller::FileStepHooks& hooks) {
        const fs::path from = fixtures_ / ("v" + std::to_string(version_of_round(n)));
        ModInstaller installer(mods, hooks);
        ModInstaller::Result result;
        installer.start_mod_installation({from / "bundle.zip", from / "solo.nvm"}, {}, result);
        if (!result.error_messages.empty()) _exit(2);
        std::vector<std::string> errors;
        installer.finish_mod_installation(result, errors);
        if (!errors.empty()) _exit(3);
    }

    // The version a mod's files all hold in the mods folder, 0 when none of them is there, -1 when they differ or
    // hold something else.
    int version_in_folder(const std::vector<std::string>& files) const {
        std::set<int> found;
        for (const std::string& name : files) {
            int version = fs::exists(mods_ / name) ? -1 : 0;
            for (int v : {1, 2}) {
                if (version == -1 && read_all(mods_ / name) == read_all(fixtures_ / ("v" + std::to_string(v)) / name)) {
                    version = v;
                }
            }
            found.insert(version);
        }
        return found.size() == 1 ? *found.begin() : -1;
    }

    // How many file steps (creations, extractions, renames) one round takes that replaces an installed version.
    int steps_of_a_round() const {
        int steps = 0;
        auto count = [&steps](const fs::path&) {
            ++steps;
            return 0;
        };
        const fs::path scratch = mods_ / "scratch";
        fs::create_directories(scratch);
        install_round(scratch, 1, {});
        install_round(scratch, 2, {count, count, count});
        fs::remove_all(scratch);
        return steps;
    }

    std::string describe_folder() const {
        std::string text;
        for (const auto& [name, content] : tree(mods_))
            text += name + " (" + std::to_string(content.size()) + " bytes)\n";
        return text;
    }

    static fs::path fixtures_;
    fs::path mods_;
};

fs::path KilledInstaller::fixtures_;

// A child installs round after round and is killed with SIGKILL, every other time at a seeded file step of its
// work and otherwise at whatever point it has reached when the parent has seen a seeded number of rounds complete.
// After what a start does, each mod holds the version of the last completed round or of the one that was under
// way, all its files alike, and nothing else is left in the folder; the next child's installation must succeed.
TEST_F(KilledInstaller, LeavesEachModOldOrNew) {
    const int steps = steps_of_a_round();
    ASSERT_GT(steps, 0);
    std::mt19937 random(20261216);
    int completed = 0;
    for (int kill = 0; kill < 200; ++kill) {
        const bool at_a_step = kill % 2 == 0;
        const int kill_step = 1 + static_cast<int>(random() % (2 * steps));
        const int awaited = static_cast<int>(random() % 3);
        int done_fds[2];
        int go_fds[2];
        ASSERT_EQ(pipe(done_fds), 0);
        ASSERT_EQ(pipe(go_fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(done_fds[0]);
            close(go_fds[1]);
            int step = 0;
            auto die_at_step = [&](const fs::path&) {
                if (at_a_step && ++step == kill_step) raise(SIGKILL);
                return 0;
            };
            for (int n = completed + 1; n <= completed + 4; ++n) {
                char go;
                if (!at_a_step && read(go_fds[0], &go, 1) != 1) _exit(1);
                install_round(mods_, n, {die_at_step, die_at_step, die_at_step});
                const char done = 1;
                if (write(done_fds[1], &done, 1) != 1) _exit(1);
            }
            _exit(4);
        }
        close(done_fds[1]);
        close(go_fds[0]);
        char done;
        if (!at_a_step) {
            // One round more than awaited may start: the kill lands inside it (or before it begins).
            const std::string tokens(awaited + 1, 'g');
            ASSERT_EQ(write(go_fds[1], tokens.data(), tokens.size()), static_cast<ssize_t>(tokens.size()));
            for (int i = 0; i < awaited; ++i) ASSERT_EQ(read(done_fds[0], &done, 1), 1);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill << ": the child ended with " << WEXITSTATUS(status);
        // The rounds awaited before a timed kill were completed too.
        int rounds = at_a_step ? 0 : awaited;
        while (read(done_fds[0], &done, 1) == 1) ++rounds;
        close(done_fds[0]);
        close(go_fds[1]);

        vanticui::finish_interrupted_installations(mods_);
        vanticui::remove_abandoned_installation_files(mods_);
        std::set<std::string> expected_names;
        for (const auto& files : mods) {
            const int version = version_in_folder(files);
            const int last = completed + rounds;
            ASSERT_TRUE(version == version_of_round(last + 1) || version == (last == 0 ? 0 : version_of_round(last)))
                << "kill " << kill << ": " << files.front() << " holds " << version << " after " << last
                << " rounds; the folder holds:\n"
                << describe_folder();
            if (version != 0) expected_names.insert(files.begin(), files.end());
        }
        std::set<std::string> names;
        for (const auto& [name, content] : tree(mods_)) names.insert(name);
        ASSERT_EQ(names, expected_names) << "kill " << kill << ":\n" << describe_folder();
        completed += rounds;
    }
}

}  // namespace
