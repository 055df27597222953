/*
 * Exercises the write path that goes through a temporary file and a backup, and the readers that
 * fall back to that backup. Each test gets an empty folder and works on one target path, with the
 * `.temp` and `.bak` names derived from it. The fixture's write() opens the output, fills it,
 * closes it and then finalizes, and the tests check which of the three files exist afterwards and
 * what they hold. Failure cases check that the target keeps its old content.
 */
#include "console/files/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;

class FilesWithBackup : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give every test its own folder, so tests running in
        // parallel processes do not delete each other's files.
        dir_ = fs::temp_directory_path() / ("qvc-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        target_ = dir_ / "general.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    bool write(const std::string& content) {
        auto out = vantic::open_output_file_with_backup(target_, std::ios::binary);
        if (!out) return false;
        out << content;
        // The stream must be closed before finalizing: text still in its buffer would otherwise be
        // missing from the file that becomes the target.
        out.close();
        return vantic::finalize_output_file_with_backup(target_);
    }
    static std::string read(std::ifstream in) {
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string read(const fs::path& p) { return read(std::ifstream(p, std::ios::binary)); }
    fs::path sibling(const char* suffix) const {
        fs::path p = target_;
        // += appends to the file name without a separator, giving general.json.bak next to the
        // target; the / operator would give a path below it.
        p += suffix;
        return p;
    }

    fs::path dir_;
    fs::path target_;
};

TEST_F(FilesWithBackup, FirstWriteMakesNoBackupAndRemovesTheTemporary) {
    ASSERT_TRUE(write("first"));
    EXPECT_EQ(read(target_), "first");
    EXPECT_FALSE(fs::exists(sibling(".bak")));
    EXPECT_FALSE(fs::exists(sibling(".temp")));
}

TEST_F(FilesWithBackup, SecondWriteKeepsThePreviousContentAsBackup) {
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second, longer"));
    EXPECT_EQ(read(target_), "second, longer");
    EXPECT_EQ(read(sibling(".bak")), "first");
    EXPECT_FALSE(fs::exists(sibling(".temp")));
    // One character after fourteen: leftovers of the longer text would show up here. The backup
    // holds one generation, so "first" is gone after this write.
    ASSERT_TRUE(write("3"));
    EXPECT_EQ(read(target_), "3");
    EXPECT_EQ(read(sibling(".bak")), "second, longer");
}

TEST_F(FilesWithBackup, ReadersFallBackToTheBackup) {
    std::ofstream(sibling(".bak")) << "from backup";
    auto in = vantic::open_input_file_with_backup(target_);
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(read(std::move(in)), "from backup");

    std::ofstream(target_) << "live";
    // With both files present the target wins, while open_input_backup_file reads the backup
    // regardless.
    EXPECT_EQ(read(vantic::open_input_file_with_backup(target_)), "live");
    EXPECT_EQ(read(vantic::open_input_backup_file(target_)), "from backup");

    fs::remove(sibling(".bak"));
    fs::remove(target_);
    EXPECT_FALSE(vantic::open_input_file_with_backup(target_).is_open());
}

TEST_F(FilesWithBackup, FailingBackupLeavesTargetAndTemporary) {
    ASSERT_TRUE(write("old"));
    // A folder where the backup should go makes the copy fail, even for root.
    fs::create_directory(sibling(".bak"));
    // Opening and writing the temporary succeed, so the false comes from finalizing; the new text
    // stays in `.temp`.
    EXPECT_FALSE(write("new"));
    EXPECT_EQ(read(target_), "old");
    EXPECT_EQ(read(sibling(".temp")), "new");
}

TEST_F(FilesWithBackup, MissingTemporaryFailsWithoutTouchingTheTarget) {
    ASSERT_TRUE(write("old"));
    // The write before this used up its temporary, so this second call has nothing to put in
    // place.
    EXPECT_FALSE(vantic::finalize_output_file_with_backup(target_));
    EXPECT_EQ(read(target_), "old");
}

TEST_F(FilesWithBackup, ReplacementIsARenameNotACopyOverTheLiveFile) {
    ASSERT_TRUE(write("old"));
    // A reader holding the old file keeps its content: the new file replaces it instead of being copied into it.
    std::ifstream held(target_, std::ios::binary);
    ASSERT_TRUE(write("brand new content"));
    EXPECT_EQ(read(std::move(held)), "old");
    EXPECT_EQ(read(target_), "brand new content");
}

}  // namespace
