/*
 * Checks how mod files are read from zip archives and from plain folders, using fixtures that a
 * Python script generates once for the suite. Each handle reports through an out parameter whether
 * it could be opened, then answers read_file and file_exists. expect_reads takes the common base
 * class, so the same table of names, flags and contents serves both kinds. Damaged, oversized and
 * out-of-folder entries must come back as absent with no data. The fixture folder is shared by the
 * tests in a process, and the folder test adds files of its own to it.
 */
#include "game/mods/mod_file_handles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/platform/testing/peak_memory.h"

namespace {

namespace fs = std::filesystem;
using vantic::mods::LooseModFileHandle;
using vantic::mods::ModOpenError;
using vantic::mods::ZipModFileHandle;

// 4096 runs of all 256 byte values make 1 MiB. Including NUL and high bytes exposes any handling
// of the data as text. The result must match the Data/Big.bin entry the fixture script produces.
std::string big_content() {
    std::string data;
    for (int i = 0; i < 4096; ++i) {
        for (int b = 0; b < 256; ++b) data.push_back(static_cast<char>(b));
    }
    return data;
}

std::vector<std::uint8_t> slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ModFiles : public testing::Test {
protected:
    // Runs once before the first test of the suite. mkdtemp fills in the pattern in place, and
    // dir_ is set only after it succeeds, so the script always gets a folder that exists.
    static void SetUpTestSuite() {
        // A folder of its own: ctest runs the cases of this suite as parallel processes.
        std::string pattern = (fs::path(testing::TempDir()) / "mod_file_fixtures_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::string command = std::string("/usr/bin/python3 ") + QVC_ZIP_FIXTURES + " " + dir_.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static fs::path dir_;
};
fs::path ModFiles::dir_;

struct Read {
    // A bare pointer, so the name has to outlive the expect_reads call; a temporary string in the
    // argument list does.
    const char* name;
    bool exists;
    std::string content;
};

void expect_reads(const vantic::mods::ModFileHandle& handle, std::initializer_list<Read> reads) {
    for (const Read& r : reads) {
        // Starts as the opposite of the expected flag, so read_file must set it itself in both
        // directions.
        bool exists = !r.exists;
        std::vector<char> data = handle.read_file(r.name, exists);
        EXPECT_EQ(exists, r.exists) << r.name;
        EXPECT_EQ(std::string(data.begin(), data.end()), r.content) << r.name;
    }
}

TEST_F(ModFiles, ZipEntriesFromPathAndMemory) {
    // Starts as an error, so the check for Good passes only if the constructor writes the result.
    ModOpenError result = ModOpenError::DoesNotExist;
    ZipModFileHandle from_path(dir_ / "mixed.zip", result);
    ASSERT_EQ(result, ModOpenError::Good);
    auto bytes = slurp(dir_ / "mixed.zip");
    ZipModFileHandle from_memory(bytes, result);
    ASSERT_EQ(result, ModOpenError::Good);
    for (const ZipModFileHandle* handle : {&from_path, &from_memory}) {
        // Names match exactly, with case and full path: "data/big.bin" and "Big.bin" both miss
        // "Data/Big.bin". An empty entry and a missing one both return no bytes, and only the flag
        // tells them apart.
        expect_reads(*handle, {
                                  {"mod.json", true, R"({"id": "m"})"},
                                  {"Data/Big.bin", true, big_content()},
                                  {"data/big.bin", false, ""},
                                  {"Big.bin", false, ""},
                                  {"empty.txt", true, ""},
                                  {"MOD.JSON", false, ""},
                                  {"missing", false, ""},
                                  {"thumb.png", false, ""},  // one byte above the cap for thumbnails
                              });
        EXPECT_TRUE(handle->file_exists("textures/")) << "folder entries count";
        EXPECT_TRUE(handle->file_exists("thumb.png")) << "present even when too big to read";
        EXPECT_FALSE(handle->file_exists("textures"));
        EXPECT_FALSE(handle->file_exists("Mod.json"));
    }
}

TEST_F(ModFiles, ZipMadeByTheZipTool) {
    ModOpenError result = ModOpenError::DoesNotExist;
    ZipModFileHandle handle(dir_ / "tool.zip", result);
    ASSERT_EQ(result, ModOpenError::Good);
    expect_reads(handle, {{"mod.json", true, R"({"id": "m"})"}, {"sub/file.txt", true, "inner"}});
    // The folder's own entry is found by its name with the trailing slash.
    EXPECT_TRUE(handle.file_exists("sub/"));
}

// Sizes and checksums come from the archive and are not trusted: each damaged entry reads as absent, and a
// forged size of 2 GiB is refused before anything is allocated.
TEST_F(ModFiles, DamagedEntriesReadAsAbsent) {
    const std::pair<const char*, const char*> cases[] = {
        {"damaged.zip", "stored.txt"},
        {"bomb.zip", "data.bin"},
        {"short.zip", "data.bin"},
        {"long.zip", "data.bin"},
    };
    for (auto [archive, entry] : cases) {
        ModOpenError result = ModOpenError::DoesNotExist;
        ZipModFileHandle handle(dir_ / archive, result);
        // These archives still open as Good; the damage concerns single entries and shows only
        // when one is read.
        ASSERT_EQ(result, ModOpenError::Good) << archive;
        expect_reads(handle, {{entry, false, ""}});
    }
}

// Real bombs, 5 GiB of zeros in 5 MB, whether they state that size or 1 MiB: each reads as absent, and the peak
// resident memory stays far below both the inflated size and the 256 MiB cap on a stated size.
TEST_F(ModFiles, ZipBombsAreRefusedBeforeTheyInflate) {
    const std::pair<const char*, const char*> cases[] = {
        {"bomb_5g.zip", "data.bin"},
        {"bomb_liar.zip", "data.bin"},
        {"bomb_manifest.zip", "mod.json"},
    };
    // The peak is reset first so that memory used by earlier tests does not hide growth in this
    // one.
    ASSERT_TRUE(platform::testing::resetPeakResident());
    const std::uint64_t before = platform::testing::peakResidentBytes();
    for (auto [archive, entry] : cases) {
        ModOpenError result = ModOpenError::DoesNotExist;
        ZipModFileHandle handle(dir_ / archive, result);
        ASSERT_EQ(result, ModOpenError::Good) << archive;
        // Presence is answered without inflating the entry, so it holds even though the read below
        // is refused.
        EXPECT_TRUE(handle.file_exists(entry)) << archive;
        expect_reads(handle, {{entry, false, ""}});
    }
    if (platform::testing::residentSizeIsOurs()) {
        // The limit on growth is 32 MiB. It is checked only when the platform helper says the
        // resident size is this process's own.
        EXPECT_LT(platform::testing::peakResidentBytes() - before, std::uint64_t{32} << 20);
    }
}

TEST_F(ModFiles, ArchivesThatCannotBeOpened) {
    const std::pair<const char*, ModOpenError> cases[] = {
        {"truncated.zip", ModOpenError::InvalidZip},
        {"not_a.zip", ModOpenError::InvalidZip},
        {"absent.zip", ModOpenError::FileError},
    };
    for (auto [name, expected] : cases) {
        // Starts as Good, so a constructor that fails without writing the result is caught.
        ModOpenError result = ModOpenError::Good;
        ZipModFileHandle handle(dir_ / name, result);
        EXPECT_EQ(result, expected) << name;
        bool exists = true;
        // A handle that failed to open can still be asked: it has no entries and returns no data.
        EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.file_exists("mod.json"));
    }
    std::vector<std::uint8_t> junk(100, 'x');
    ModOpenError result = ModOpenError::Good;
    ZipModFileHandle from_memory(junk, result);
    // A buffer involves no file access, so junk in memory counts as a bad archive, not a file
    // error.
    EXPECT_EQ(result, ModOpenError::InvalidZip);
}

TEST_F(ModFiles, FolderMods) {
    ModOpenError result = ModOpenError::DoesNotExist;
    LooseModFileHandle handle(dir_ / "tree", result);
    ASSERT_EQ(result, ModOpenError::Good);
    {
        std::ofstream thumb(dir_ / "tree" / "thumb.dds", std::ios::binary);
        // One byte above 4 MiB, the same kind of just-too-large thumbnail as in the zip test. The
        // enclosing block closes the stream, so the whole file is written before it is read.
        thumb << std::string(4 * 1024 * 1024 + 1, 't');
    }
    // The file really exists beside the mod folder, so the three outside paths below test the
    // folder boundary and not mere absence.
    std::ofstream(dir_ / "outside.txt") << "secret";
    expect_reads(handle, {
                             {"mod.json", true, R"({"id": "m"})"},
                             {"sub/file.txt", true, "inner"},
                             {"sub", false, ""},
                             {"missing", false, ""},
                             {"thumb.dds", false, ""},
                             {"../outside.txt", false, ""},
                             {"sub/../../outside.txt", false, ""},
                             {(dir_ / "outside.txt").string().c_str(), false, ""},
                         });
    EXPECT_TRUE(handle.file_exists("sub/file.txt"));
    // A folder does not count as a file here, unlike a zip, where the folder entry "textures/" is
    // found.
    EXPECT_FALSE(handle.file_exists("sub"));
    EXPECT_FALSE(handle.file_exists("../outside.txt"));

    // An existing path that is not a folder gets a different error from a path that does not
    // exist.
    LooseModFileHandle file_not_folder(dir_ / "tree" / "mod.json", result);
    EXPECT_EQ(result, ModOpenError::NotAFileOrFolder);
    LooseModFileHandle missing(dir_ / "nothing_here", result);
    EXPECT_EQ(result, ModOpenError::FileError);
}

}  // namespace
