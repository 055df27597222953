// A process killed with SIGKILL while it saves a library over and over leaves the file and its ".bak" complete: each
// holds one of the two libraries it alternates between, never a mix or a truncated file. The kill points are
// seeded fractions of a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "renderer/presets/light_presets.h"

namespace {

using namespace PRISMO;
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Two libraries of different sizes, so that a torn write could not pass for either.
PresetLightsLibrary library(int lights) {
    PresetLightsLibrary out;
    for (int i = 0; i < lights; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "l_%03d", i);
        out.presets["room"].lights[name] = {newEditorLight({float(i), 0.0f, 0.0f}), true};
    }
    return out;
}

TEST(KillDuringSaveTest, EveryFileIsCompleteOldOrNew) {
    const fs::path folder = fs::path(testing::TempDir()) / ("kill_save_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "lights.json";
    const PresetLightsLibrary small = library(3), large = library(200);
    ASSERT_TRUE(small.save(folder / "small.json"));
    ASSERT_TRUE(large.save(folder / "large.json"));
    const std::string smallText = contents(folder / "small.json"), largeText = contents(folder / "large.json");
    ASSERT_TRUE(small.save(file));

    std::mt19937 random(53);
    int saves = 0, rounds = 0;
    while (saves < 500) {
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(progress[0]);
            for (int i = 0;; i++) {
                if (!(i % 2 ? small : large).save(file)) _exit(3);
                const char done = 1;
                if (write(progress[1], &done, 1) != 1) _exit(4);
            }
        }
        close(progress[1]);
        // Let a seeded number of saves finish, then kill the writer at a seeded point of the next one, measured in
        // the time the finished saves took.
        const int wait = int(random() % 20) + 2;
        char done = 0;
        const auto first = std::chrono::steady_clock::now();
        for (int i = 0; i < wait && read(progress[0], &done, 1) == 1; i++) saves++;
        const auto period = (std::chrono::steady_clock::now() - first) / (wait - 1);
        std::this_thread::sleep_for(period * std::uniform_real_distribution<double>(0.0, 1.0)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed with " << WEXITSTATUS(status);
        close(progress[0]);
        rounds++;

        SCOPED_TRACE("round " + std::to_string(rounds));
        const std::string now = contents(file), backup = contents(fs::path(file.string() + ".bak"));
        EXPECT_TRUE(now == smallText || now == largeText) << now.size() << " bytes";
        EXPECT_TRUE(backup == smallText || backup == largeText) << backup.size() << " bytes";
        PresetLightsLibrary loaded;
        ASSERT_TRUE(loaded.load(file));
        if (HasFailure()) break;
    }
    EXPECT_GE(rounds, 20);
    fs::remove_all(folder);
}

}  // namespace
