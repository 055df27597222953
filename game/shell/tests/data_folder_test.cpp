/*
 * Checks where the game keeps its data, what it copies from an older data folder, and how it
 * creates the folders it needs. Most tests lay out files under a temporary root, run the
 * detection, then compare the returned path, the files on disk and the note that explains the
 * choice. The fixture steers detection through HOME, XDG_DATA_HOME and the working folder, which
 * belong to the whole process, so these tests cannot run side by side in threads.
 */
#include "game/shell/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "test_folder.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

// Points the per-user data folder and the working folder into a fresh folder for each test.
class DataFolder : public ::testing::Test {
protected:
    // Everything is saved before anything is changed. The values are copied into strings because a
    // later setenv may invalidate what getenv returned, and nullopt keeps an unset variable apart
    // from an empty one.
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", (root() / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        fs::create_directories(game_dir());
        fs::current_path(game_dir());
    }
    void TearDown() override {
        // Leaves the temporary tree before folder_ is destroyed along with the fixture.
        fs::current_path(saved_cwd_);
        for (const auto& [name, value] : saved_env_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    fs::path root() const { return folder_.path(); }
    fs::path data_home() const { return root() / "xdg"; }
    fs::path game_dir() const { return root() / "game"; }
    fs::path new_folder() const { return data_home() / "QuorvanBlocks"; }
    fs::path older_folder() const { return data_home() / "QuorvanVornixVanticked"; }
    // Written by a migration only, so its absence shows that none took place.
    fs::path marker() const { return new_folder() / "migrated-from-QuorvanVornixVanticked.txt"; }

    TestFolder folder_;
    fs::path saved_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

TEST_F(DataFolder, PortableRequestInAWritableFolderUsesIt) {
    // The request counts whether portable.txt is a file or a folder. The relative paths resolve
    // against game_dir(), which SetUp made the working folder, and each round first removes what
    // the previous one left.
    for (bool as_folder : {false, true}) {
        fs::remove_all("portable.txt");
        if (as_folder)
            fs::create_directory("portable.txt");
        else
            write_file(game_dir() / "portable.txt", "");
        EXPECT_EQ(qvc::detect_app_folder_path(), game_dir()) << as_folder;
        // The write check must clean up after itself, and choosing the portable folder must not
        // create the per-user one.
        EXPECT_FALSE(fs::exists(game_dir() / ".qvc-write-test"));
        EXPECT_FALSE(fs::exists(new_folder()));
        EXPECT_EQ(qvc::app_folder_note(), "");
    }
}

TEST_F(DataFolder, UnwritablePortableFolderFallsBackWithANote) {
    write_file(game_dir() / "portable.txt", "");
    // A folder where the probe file goes cannot be opened as a file, even by root.
    fs::create_directory(game_dir() / ".qvc-write-test");
    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_EQ(qvc::app_folder_note(),
              "portable.txt found, but the game folder is not writable (" + game_dir().string() +
                  "); using the per-user data folder instead. Move the game folder somewhere writable (e.g. your "
                  "Documents) to keep everything in one place.");
    // The folder blocking the write check is not the game's own probe file, so it must survive the
    // failed check.
    EXPECT_TRUE(fs::is_directory(game_dir() / ".qvc-write-test"));
}

// Items are counted at the top level of the older folder: saves, with two files inside, and
// general.json make 2. The three folders left out do not count.
TEST_F(DataFolder, MigrationCopiesAllButLogsAndBuildProducts) {
    write_file(older_folder() / "saves" / "qvc.n64.us.eep", "save bytes");
    write_file(older_folder() / "saves" / "deeper" / "x.bin", "x");
    write_file(older_folder() / "logs" / "latest.log", "log");
    write_file(older_folder() / "gamecode-cache" / "stamp.txt", "stamp");
    write_file(older_folder() / "gamecode" / "a.c", "c");
    write_file(older_folder() / "general.json", "{}");

    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_EQ(read_file(new_folder() / "saves" / "qvc.n64.us.eep"), "save bytes");
    EXPECT_EQ(read_file(new_folder() / "saves" / "deeper" / "x.bin"), "x");
    EXPECT_EQ(read_file(new_folder() / "general.json"), "{}");
    for (const char* left : {"logs", "gamecode", "gamecode-cache"}) {
        EXPECT_FALSE(fs::exists(new_folder() / left)) << left;
    }
    EXPECT_EQ(read_file(marker()), "Settings, saves and the stored ROM copy were copied from " +
                                       older_folder().string() + " (2 items). The old folder was left in place.\n");
    EXPECT_EQ(qvc::app_folder_note(), "migrated 2 items from " + older_folder().string());
    // Migration copies rather than moves, so the older folder keeps its files, including those
    // that were not copied.
    EXPECT_EQ(read_file(older_folder() / "logs" / "latest.log"), "log");
    EXPECT_EQ(read_file(older_folder() / "general.json"), "{}");
}

// Links must arrive as links, at the top level as well as inside a copied folder; following them
// would pull files from outside into the new data folder. The count is 2 because saves and the
// top-level link are the copied entries.
TEST_F(DataFolder, MigrationNeverReadsThroughLinksOutOfTheOlderFolder) {
    const fs::path outside = root() / "outside";
    write_file(outside / "secret.txt", "not the game's");
    write_file(older_folder() / "saves" / "a.eep", "a");
    fs::create_directory_symlink(outside, older_folder() / "escape");
    fs::create_directory_symlink(outside, older_folder() / "saves" / "escape");
    fs::create_symlink(outside / "secret.txt", older_folder() / "saves" / "secret-link.txt");

    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_EQ(read_file(new_folder() / "saves" / "a.eep"), "a");
    for (const fs::path& link :
         {new_folder() / "escape", new_folder() / "saves" / "escape", new_folder() / "saves" / "secret-link.txt"}) {
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    }
    EXPECT_EQ(qvc::app_folder_note(), "migrated 2 items from " + older_folder().string());
}

// The marker is written even when everything in the older folder is skipped, which also means the
// new folder gets created.
TEST_F(DataFolder, OlderFolderWithOnlyLogsStillLeavesAMarker) {
    write_file(older_folder() / "logs" / "latest.log", "log");
    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_NE(read_file(marker()).find(" (0 items)."), std::string::npos);
    EXPECT_EQ(qvc::app_folder_note(), "migrated 0 items from " + older_folder().string());
}

TEST_F(DataFolder, ExistingFolderOrNoOlderFolderMeansNoMigration) {
    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_FALSE(fs::exists(new_folder())) << "detection leaves creating the folder to start-up";

    // An existing new folder, even an empty one, rules out migration, so data already in use is
    // not mixed with older files.
    fs::create_directories(new_folder());
    write_file(older_folder() / "general.json", "{}");
    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(new_folder() / "general.json"));
    EXPECT_EQ(qvc::app_folder_note(), "");
}

// Both events apply here, but there is room for one note and the migration's replaces the
// fallback's. The wording stays "1 items" for a single item.
TEST_F(DataFolder, PortableFallbackThenMigrationKeepsOnlyTheMigrationNote) {
    write_file(game_dir() / "portable.txt", "");
    fs::create_directory(game_dir() / ".qvc-write-test");
    write_file(older_folder() / "general.json", "{}");
    EXPECT_EQ(qvc::detect_app_folder_path(), new_folder());
    EXPECT_EQ(qvc::app_folder_note(), "migrated 1 items from " + older_folder().string());
}

TEST_F(DataFolder, HomeIsUsedWithoutXdgDataHome) {
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(qvc::detect_app_folder_path(), root() / "home" / ".local" / "share" / "QuorvanBlocks");
}

// The answer holds for the rest of the process, so it is compared with the first answer rather
// than with new_folder(), which an earlier call could have made wrong. The other tests call the
// uncached detection for the same reason.
TEST_F(DataFolder, CachedFolderIsDecidedOnce) {
    const fs::path first = qvc::get_app_folder_path();
    setenv("XDG_DATA_HOME", (root() / "elsewhere").c_str(), 1);
    EXPECT_EQ(qvc::get_app_folder_path(), first);
}

// The expected text is empty on success; otherwise it starts with the path that could not be
// created.
struct FolderCheckCase {
    const char* name;
    std::function<fs::path(const fs::path& root)> prepare;  // returns the data folder to check
    std::function<std::string(const fs::path& folder)> expected;
};

TEST(DataFolderCheck, CreatesTheFoldersOrNamesTheFirstFailure) {
    const FolderCheckCase cases[] = {
        {"fresh", [](const fs::path& r) { return r / "QuorvanBlocks"; }, [](const fs::path&) { return ""; }},
        {"folder is a file",
         [](const fs::path& r) {
             write_file(r / "QuorvanBlocks", "");
             return r / "QuorvanBlocks";
         },
         [](const fs::path& f) { return f.string(); }},
        {"saves is a file",
         [](const fs::path& r) {
             // The data folder itself is fine here, so the failure must name the subfolder that is
             // blocked.
             write_file(r / "QuorvanBlocks" / "saves", "");
             return r / "QuorvanBlocks";
         },
         [](const fs::path& f) { return (f / "saves").string(); }},
        // Nothing can be created under /proc, not even by root.
        {"unwritable", [](const fs::path&) { return fs::path("/proc/qvc-no-such-folder/QuorvanBlocks"); },
         [](const fs::path& f) {
             // Repeats the failing call to get the system's own message, so the test does not
             // depend on its wording or language.
             std::error_code ec;
             fs::create_directories(f, ec);
             return f.string() + " (" + ec.message() + ")";
         }},
    };
    for (const auto& c : cases) {
        TestFolder folder;
        const fs::path data = c.prepare(folder.path());
        EXPECT_EQ(qvc::create_data_folders(data), c.expected(data)) << c.name;
        if (c.expected(data).empty()) {
            for (const char* sub : {"saves", "mods", "mod_config"}) {
                EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
            }
        }
    }
}

}  // namespace
