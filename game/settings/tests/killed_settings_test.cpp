// Settings and saves written by a process killed at random points: every file and every backup stays whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/platform/files.h"
#include "base/platform/testing/killed_child.h"
#include "console/files/files.h"
#include "game/settings/settings_files.h"

namespace {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Version `n` of the settings file: its size changes from version to version, so a torn copy cannot pass for one.
nlohmann::json settings_of(int n) { return {{"version", n}, {"padding", std::string(100 + (n * 37) % 5000, 's')}}; }

// Version `n` of the save: 16 KiB, `n` in its first bytes and every other byte derived from it.
std::string save_of(int n) {
    std::string bytes = std::to_string(n) + ";";
    bytes.resize(16 * 1024);
    for (std::size_t i = bytes.find(';') + 1; i < bytes.size(); ++i) bytes[i] = static_cast<char>((n * 131 + i) & 0xff);
    return bytes;
}

std::string read_all(const fs::path& path) {
    std::string text;
    platform::read_regular_file(path, text);
    return text;
}

// The version a file holds, 0 when it is absent, -1 when it is no version that was written.
int settings_version(const fs::path& path) {
    if (!fs::exists(path)) return 0;
    const nlohmann::json document = nlohmann::json::parse(read_all(path), nullptr, false);
    if (document.is_discarded() || !document.contains("version")) return -1;
    const int n = document["version"].get<int>();
    return document == settings_of(n) ? n : -1;
}

int save_version(const fs::path& path) {
    if (!fs::exists(path)) return 0;
    const std::string bytes = read_all(path);
    const int n = std::atoi(bytes.c_str());
    return n > 0 && bytes == save_of(n) ? n : -1;
}

void write_save(const fs::path& path, int n) {
    std::ofstream out = vantic::open_output_file_with_backup(path, std::ios::binary);
    out << save_of(n);
    out.close();
    vantic::finalize_output_file_with_backup(path);
}

std::vector<std::string> temporaries_under(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".temp") names.push_back(entry.path().string());
    }
    return names;
}

// A child writes the general settings and a save in a loop and is killed at a seeded point of a round, a thousand
// times. Each file and its ".bak" must hold a version the child wrote (the backup never newer); the next start
// removes every temporary a kill left.
TEST(KilledSettingsWriter, LeavesEveryFileAndBackupWhole) {
    // In memory when possible: a killed process, unlike a power cut, loses nothing the kernel holds.
    char pattern[] = "/dev/shm/qvc_killed_settings_XXXXXX";
    char fallback[] = "/tmp/qvc_killed_settings_XXXXXX";
    const char* made = ::mkdtemp(fs::is_directory("/dev/shm") ? pattern : fallback);
    ASSERT_NE(made, nullptr);
    const fs::path root = made;
    // Removed however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(&root, [](const fs::path* p) {
        std::error_code ignored;
        fs::remove_all(*p, ignored);
    });
    const fs::path settings = root / "general.json";
    const fs::path save = root / "saves" / "game" / "eeprom.bin";
    fs::create_directories(save.parent_path());

    std::mt19937 random(20261216);
    int round = 0;
    for (int kill = 0; kill < 1000; ++kill) {
        const int rounds = static_cast<int>(random() % 3);
        ASSERT_TRUE(platform::testing::run_until_killed(round + 1, rounds, random() % 200000, [&](int n) {
            qvc::save_json_with_backups(settings, settings_of(n));
            write_save(save, n);
        }));
        for (const auto& [path, version_of] :
             {std::pair{settings, &settings_version}, std::pair{save, &save_version}}) {
            const int version = version_of(path);
            const int backup = version_of(with_suffix(path, ".bak"));
            ASSERT_GE(version, 0) << "torn " << path << " after kill " << kill;
            ASSERT_GE(backup, 0) << "torn backup of " << path << " after kill " << kill << ", "
                                 << fs::file_size(with_suffix(path, ".bak")) << " bytes";
            ASSERT_LE(backup, version) << path;
            ASSERT_LE(version, round + rounds + 1) << path;
            ASSERT_TRUE(version > 0 || round == 0) << "a completed file vanished: " << path;
        }
        vantic::remove_stale_temporaries(root);
        ASSERT_EQ(temporaries_under(root), std::vector<std::string>{}) << "after kill " << kill;
        round += rounds;
    }
}

}  // namespace
