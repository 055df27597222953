// Settings files that are no usable files: folders and FIFOs in their place or in their backup's, and files far
// beyond any real size. None of them stops or stalls loading; each is passed over like a damaged file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "game/settings/settings_files.h"
#include "game/settings/user_settings.h"
#include "test_folder.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

// ASSERT_EQ in a helper leaves only the helper, so a failure here is recorded but the calling test
// goes on. mkfifo fails when the path already exists, so the name must still be free.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

// The largest size that is still read: the cases below expect a file of exactly 16777216 bytes to
// load and one of 16777217 to be refused. It has to stay equal to the limit the reader applies.
constexpr std::size_t kLimit = 16 * 1024 * 1024;

struct ReadCase {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& backup)> make;
    // False means that neither the file nor its backup is usable; rumble is then not looked at.
    bool reads;
    int rumble;  // the value read when it reads
};

// Each case builds its file and backup in an empty folder and reads them through
// read_json_with_backups alone, so no setting is touched. File and backup hold different rumble
// values, which shows which of the two was read.
TEST(HostileSettings, TheFileOrItsBackupIsReadOnlyWhenItIsARegularFileOfSaneSize) {
    const std::string good_backup = R"({"rumble_strength": 11})";
    const ReadCase cases[] = {
        {"folder, good backup",
         [&](const fs::path& f, const fs::path& b) {
             fs::create_directories(f);
             write_file(b, good_backup);
         },
         true, 11},
        {"FIFO, good backup",
         [&](const fs::path& f, const fs::path& b) {
             make_fifo(f);
             write_file(b, good_backup);
         },
         true, 11},
        {"missing, folder as backup", [](const fs::path&, const fs::path& b) { fs::create_directories(b); }, false, 0},
        {"missing, FIFO as backup", [](const fs::path&, const fs::path& b) { make_fifo(b); }, false, 0},
        {"folder, FIFO as backup",
         [](const fs::path& f, const fs::path& b) {
             fs::create_directories(f);
             make_fifo(b);
         },
         false, 0},
        {"at the limit",
         [](const fs::path& f, const fs::path&) {
             // Trailing spaces are valid JSON whitespace, so size alone decides. The text has 23
             // characters and gets 16777193 spaces, 16777216 bytes in all.
             const std::string value = R"({"rumble_strength": 22})";
             write_file(f, value + std::string(kLimit - value.size(), ' '));
         },
         true, 22},
        {"one byte over the limit, good backup",
         [&](const fs::path& f, const fs::path& b) {
             const std::string value = R"({"rumble_strength": 33})";
             // The text would parse if it were read, giving 33; the expected 11 proves that the
             // backup was taken instead.
             write_file(f, value + std::string(kLimit + 1 - value.size(), ' '));
             write_file(b, good_backup);
         },
         true, 11},
        {"one byte over the limit, no backup",
         [](const fs::path& f, const fs::path&) {
             const std::string value = R"({"rumble_strength": 33})";
             write_file(f, value + std::string(kLimit + 1 - value.size(), ' '));
         },
         false, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        const fs::path file = dir / "general.json";
        c.make(file, dir / "general.json.bak");
        nlohmann::json document;
        ASSERT_EQ(qvc::read_json_with_backups(file, document), c.reads);
        if (c.reads) {
            // No case that reads expects 0, so a missing key, which yields the default 0, cannot
            // pass.
            EXPECT_EQ(document.value("rumble_strength", 0), c.rumble);
        }
    }
}

// Loading goes on past a folder in place of each file; the folders and what they hold stay as they were.
TEST(HostileSettings, LoadingPassesOverFoldersInPlaceOfTheFiles) {
    TestFolder dir;
    const char* names[] = {"general.json", "graphics.json", "controls.json", "sound.json"};
    // The file inside makes the folder non-empty, so a load that removed or replaced it would show
    // in the checks below.
    for (const char* name : names) write_file(dir / name / "keep.txt", name);
    write_file(dir / "general.json.bak", R"({"rumble_strength": 44})");
    // Neither 0 nor the default 25 is the expected 44, so only the backup can supply it.
    vantic::set_rumble_strength(0);

    qvc::load_config(dir.path());

    EXPECT_EQ(vantic::get_rumble_strength(), 44) << "the backup of a file that is a folder is used";
    for (const char* name : names) {
        EXPECT_TRUE(fs::is_directory(dir / name)) << name;
        EXPECT_EQ(read_file(dir / name / "keep.txt"), name);
    }
    EXPECT_EQ(read_file(dir / "general.json.bak"), R"({"rumble_strength": 44})");
}

// Writing the defaults would open the temporary name; a FIFO there fails the write instead of waiting for a reader.
TEST(HostileSettings, AFifoInPlaceOfTheTemporaryFileFailsTheWriteWithoutWaiting) {
    TestFolder dir;
    make_fifo(dir / "general.json.temp");
    // 0 differs from the default 25, so the check after the load shows that the defaults apply in
    // memory even though writing them failed.
    vantic::set_rumble_strength(0);

    qvc::load_config(dir.path());

    EXPECT_EQ(vantic::get_rumble_strength(), 25);
    EXPECT_FALSE(fs::exists(dir / "general.json"));
    EXPECT_TRUE(fs::is_fifo(dir / "general.json.temp"));
    EXPECT_TRUE(fs::exists(dir / "sound.json")) << "the other files are still written";
}

TEST(HostileSettings, AnOversizedFileBecomesTheBackupUnreadAndTheDefaultsAreWritten) {
    TestFolder dir;
    // The valid text comes on top of a full limit of spaces, so the file is 23 bytes too large.
    // Reading it would give 55 rather than the default 25.
    const std::string oversized = R"({"rumble_strength": 55})" + std::string(kLimit, ' ');
    write_file(dir / "general.json", oversized);
    vantic::set_rumble_strength(0);

    qvc::load_config(dir.path());

    EXPECT_EQ(vantic::get_rumble_strength(), 25);
    EXPECT_EQ(read_file(dir / "general.json.bak"), oversized);
    EXPECT_NE(read_file(dir / "general.json").find("\"rumble_strength\": 25"), std::string::npos);
}

}  // namespace
