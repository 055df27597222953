// Pack databases: what a file reads as and is written back as (golden files), wildcards, editing, and the
// resolution of entries against a folder pack.
#include "renderer/replacement_database/replacement_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "renderer/pack_files/file_system.h"

namespace fs = std::filesystem;
using namespace PRISMO;

namespace {

// Tests the pack database from the outside: parsing and writing, wildcard and hash helpers,
// editing, and matching entries to files on disk. The parsing tests feed text to
// parseReplacementDatabase and compare fields, written JSON or captured error output. The
// resolution tests create real files in a temporary PackFolder, open it as a FileSystemDirectory
// and inspect the map that resolvePaths fills. Hashes are given as hexadecimal text in entries but
// looked up as numbers, so "10" is found under 0x10.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The golden file has to match byte for byte: four spaces of indentation and one newline at the
// end.
std::string written(const ReplacementDatabase& database) { return nlohmann::json(database).dump(4) + "\n"; }

// A temporary directory that lives as long as the object. Declare it before the
// FileSystemDirectory that reads it, so that the reader is destroyed before the files are removed.
class PackFolder {
public:
    PackFolder() {
        // The process id separates test processes running at the same time, and the counter
        // separates folders within one process.
        path_ = fs::temp_directory_path() /
                ("prismo_db_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        // Clears what an aborted earlier run with the same process id may have left behind.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~PackFolder() { fs::remove_all(path_); }
    void touch(const std::string& name) const {
        fs::create_directories((path_ / name).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a folder scan can see it.
        std::ofstream(path_ / name) << "x";
    }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

}  // namespace

TEST(ReplacementDatabase, ReadsAndWritesBackTheGoldenFile) {
    const auto database = parseReplacementDatabase(readText(fs::path(DATABASE_DATA) / "old_pack.json"));
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(database);
    // Reading raises the version to 3 whatever the file said, while the shift on the next line
    // still shows the older default.
    EXPECT_EQ(database->configuration.configurationVersion, 3u);
    EXPECT_EQ(database->configuration.defaultShift, ReplacementShift::None);  // implied before version 3
    EXPECT_EQ(database->configuration.hashVersion, 3u);
    EXPECT_EQ(database->textures[0].operation, ReplacementOperation::Preload);  // misspelt: first table entry
    EXPECT_EQ(database->textures[1].operation, ReplacementOperation::Auto);
    // The later of two entries with one hash is indexed.
    EXPECT_EQ(database->getReplacement("0123456789ABCDEF").hashes.rice, "later");
    // The backslash survives, as texture paths are not normalised on reading.
    EXPECT_EQ(database->getReplacement(0xDEADBEEFull).path, "a\\b.png");
    EXPECT_EQ(written(*database), readText(fs::path(DATABASE_DATA) / "old_pack.written.json"));
}

TEST(ReplacementDatabase, DefaultsOfMissingKeys) {
    struct Case {
        const char* text;
        uint32_t hashVersion;
        ReplacementShift shift;
    };
    // The first two cases differ on purpose: "{}" never runs the configuration reader and keeps
    // the struct's values (5, Half), whereas an empty configuration object counts as version 1 and
    // gives 1 and None. In the last case the explicit "half" beats the None that version 2
    // implies.
    for (const Case& c :
         {Case{"{}", 5, ReplacementShift::Half}, Case{R"({"configuration": {}})", 1, ReplacementShift::None},
          Case{R"({"configuration": {"configurationVersion": 3}})", 1, ReplacementShift::Half},
          Case{R"({"configuration": {"configurationVersion": 2, "defaultShift": "half"}})", 1,
               ReplacementShift::Half}}) {
        SCOPED_TRACE(c.text);
        const auto database = parseReplacementDatabase(c.text);
        ASSERT_TRUE(database);
        EXPECT_EQ(database->configuration.hashVersion, c.hashVersion);
        EXPECT_EQ(database->configuration.defaultShift, c.shift);
    }
    // A texture with both auto is written with only path and hashes.
    ReplacementDatabase database;
    database.addReplacement({"p", {"00000000000000aa", ""}, ReplacementOperation::Auto, ReplacementShift::Auto});
    // The library sorts object keys by name, hence "hashes" before "path". An empty rice hash is
    // still written.
    EXPECT_EQ(nlohmann::json(database)["textures"][0].dump(),
              R"({"hashes":{"prismo":"00000000000000aa","rice":""},"path":"p"})");
}

TEST(ReplacementDatabase, MalformedFilesAreRefusedWithOneMessage) {
    // The inputs cover broken syntax, a wrong type at each nesting level and version numbers out
    // of range. A comment is refused too, since the parser does not accept comments by default.
    for (const char* text :
         {"", "{", "[1, 2]", "7", R"({"textures": 5})", R"({"textures": [5]})", R"({"textures": [{"path": 3}]})",
          R"({"configuration": {"hashVersion": "5"}})", R"({"configuration": []})", R"({"textures": [{"hashes": []}]})",
          "{\"a\": 1 /* comment */}",
          // Versions no 32-bit number can hold.
          R"({"configuration": {"hashVersion": 3.3e34}})", R"({"configuration": {"hashVersion": 4294967296}})",
          R"({"configuration": {"configurationVersion": -1}})", R"({"configuration": {"hashVersion": -0.5}})"}) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(parseReplacementDatabase(text));
        const std::string message = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this is a prefix test. Together
        // with the newline count it demands exactly one line per refused file, however deep the
        // error lies.
        EXPECT_EQ(message.rfind("JSON parsing error: ", 0), 0u) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    }
}

TEST(ReplacementDatabase, Wildcards) {
    struct Case {
        const char* path;
        const char* wildcard;
        bool match;
    };
    // An asterisk matches any run of characters, including none and including slashes, while a
    // question mark needs exactly one. "aXbYb" against "a*b" needs a retry: stopping at the first
    // b would leave "Yb" unmatched. An empty wildcard matches just the empty path.
    for (const Case& c :
         {Case{"a/b/c.dds", "*.dds", true}, Case{"c.dds", "*.dds", true}, Case{"c.png", "*.dds", false},
          Case{"abc", "a?c", true}, Case{"ac", "a?c", false}, Case{"a", "a*", true}, Case{"", "", true},
          Case{"a", "", false}, Case{"", "**", true}, Case{"ABC", "abc", false}, Case{"ui/x/y.dds", "ui/*.dds", true},
          Case{"a*b", "a*b", true}, Case{"aXbYb", "a*b", true}, Case{"aXbYc", "a*b", false}}) {
        EXPECT_EQ(checkWildcard(c.path, c.wildcard), c.match) << c.path << " " << c.wildcard;
    }
    ReplacementDatabase database;
    database.operationFilters = {{"*.png", ReplacementOperation::Stall}, {"ui/*", ReplacementOperation::Preload}};
    // Both filters match "ui/a.png", and the one listed later decides.
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("b.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    // With no matching filter the configuration's default operation applies.
    EXPECT_EQ(database.resolveOperation("b.dds", ReplacementOperation::Auto), ReplacementOperation::Stream);
    // An entry's own operation, when it is not Auto, goes before the filters.
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Stream), ReplacementOperation::Stream);
}

TEST(ReplacementDatabase, HashTextAndEditing) {
    // Leading spaces and the 0x prefix are skipped and reading stops at the first character that
    // is not a hex digit. Text without digits gives 0, and 19 digits overflow 64 bits and give the
    // largest value.
    EXPECT_EQ(ReplacementDatabase::stringToHash("  0x1F zz"), 0x1Fu);
    EXPECT_EQ(ReplacementDatabase::stringToHash("nothex"), 0u);
    EXPECT_EQ(ReplacementDatabase::stringToHash("123456789abcdef0123"), ~uint64_t{0});
    // The argument's type sets the width: 16 digits for 64 bits, 8 for 32, padded with zeros and
    // in lower case.
    EXPECT_EQ(ReplacementDatabase::hashToString(uint64_t{0xABC}), "0000000000000abc");
    EXPECT_EQ(ReplacementDatabase::hashToString(uint32_t{0xABC}), "00000abc");
    // The extension is recognised regardless of case, but the rest of the path keeps its spelling.
    // An unrecognised extension such as ".jpg" stays part of the name.
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("Dir/X.PNG"), "Dir/X");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("x.jpg"), "x.jpg");

    ReplacementDatabase database;
    // The return value is the entry's index in textures. Adding hash 10 again below returns 0,
    // because the entry is replaced in place.
    EXPECT_EQ(database.addReplacement({"a", {"10", ""}}), 0u);
    EXPECT_EQ(database.addReplacement({"b", {"20", ""}}), 1u);
    EXPECT_EQ(database.addReplacement({"c", {"10", ""}}), 0u);  // overwrites
    EXPECT_EQ(database.getReplacement(0x10).path, "c");
    // Replaces the entry found under the first hash and moves the index to the new one: 0x10 then
    // finds an empty entry, 0x30 finds "d", and the position in textures stays 0.
    database.fixReplacement("10", {"d", {"30", ""}});
    EXPECT_EQ(database.getReplacement(0x10).path, "");
    EXPECT_EQ(database.getReplacement(0x30).path, "d");
    EXPECT_EQ(database.textures[0].path, "d");
    // With the old and new hash equal, the entry must still be indexed afterwards.
    database.fixReplacement("30", {"e", {"30", ""}});
    EXPECT_EQ(database.getReplacement(0x30).path, "e");
    // An unknown hash changes nothing and adds no entry, so two textures remain.
    database.fixReplacement("99", {"f", {"99", ""}});
    EXPECT_EQ(database.textures.size(), 2u);
}

TEST(ReplacementDatabase, ResolvesEntriesAgainstAFolderPack) {
    PackFolder pack;
    for (const char* name : {"x.dds", "x.png", "only.png", "sub/Tex.png", "auto/0000000000000abc#mip.PNG",
                             "auto/0000000000000ABC.dds", "up.png"}) {
        pack.touch(name);
    }
    FileSystemDirectory folder(pack.path());
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stream;
    database.operationFilters = {{"*.png", ReplacementOperation::Preload}};
    // The entries cover a path with and without extension, an unrecognised extension, backslashes,
    // automatic naming through an empty path, and paths that leave the pack. "up.png" does exist
    // in the folder, so entry 6 shows that "../up.png" is refused rather than shortened to a name
    // that would match.
    database.textures = {
        {"x.png", {"1", ""}},           {"x", {"2", ""}},         {"only", {"3", ""}},
        {"x.jpg", {"4", ""}},           {"sub\\Tex", {"5", ""}},  {"", {"0000000000000abc", ""}},
        {"", {"0000000000000ABC", ""}}, {"../up.png", {"6", ""}}, {"/abs/x", {"7", ""}},
        {"x.dds", {"1", ""}},  // a second entry of hash 1: the first resolved wins
    };
    // Assigning textures directly bypasses addReplacement, so the hash index must be rebuilt by
    // hand.
    database.buildHashMaps();
    ResolvedPathMap resolved;
    std::vector<uint64_t> missing;
    std::unordered_set<std::string> preload;
    testing::internal::CaptureStderr();
    database.resolvePaths(folder, 4, resolved, false, &missing, &preload, "pack-a");
    const std::string messages = testing::internal::GetCapturedStderr();
    // Each refused path is reported together with the pack name passed as the last argument.
    EXPECT_NE(messages.find("pack-a"), std::string::npos);
    EXPECT_NE(messages.find("../up.png"), std::string::npos);
    EXPECT_NE(messages.find("/abs/x"), std::string::npos);

    // The entry says "x.png", yet the .dds file is taken: a known extension is dropped before
    // matching, and .dds is preferred when both files exist.
    EXPECT_EQ(resolved.at(1).relativePath, "x.dds");
    EXPECT_EQ(resolved.at(2).relativePath, "x.dds");
    EXPECT_EQ(resolved.at(3).relativePath, "only.png");
    // Filters see the resolved file name, not the entry's text: "only" has no extension, but
    // "only.png" matches "*.png". The entry's own Auto is kept beside the result so that it can be
    // worked out again later.
    EXPECT_EQ(resolved.at(3).operation, ReplacementOperation::Preload);
    EXPECT_EQ(resolved.at(3).entryOperation, ReplacementOperation::Auto);
    EXPECT_EQ(resolved.at(5).relativePath, "sub/Tex.png");
    EXPECT_EQ(resolved.at(5).packIndex, 4u);
    EXPECT_EQ(resolved.count(4), 0u);
    EXPECT_EQ(resolved.count(6), 0u);
    // Hash 4 is listed because "x.jpg" keeps its extension and finds no file. The refused paths 6
    // and 7 are not listed.
    EXPECT_EQ(missing, (std::vector<uint64_t>{4}));
    // Automatic naming: both files give "0000000000000abc"; the upper-case entry matches no name.
    ASSERT_EQ(resolved.count(0xabc), 1u);
    // Either of the two files may be chosen, so just the folder is checked.
    EXPECT_EQ(resolved.at(0xabc).relativePath.rfind("auto/", 0), 0u);
    EXPECT_EQ(preload.count("only.png"), 1u);
    // "x.dds" does not match "*.png" and gets the default Stream, so it stays out of the preload
    // set even though entry 1 was written as "x.png".
    EXPECT_EQ(preload.count("x.dds"), 0u);

    // Changing the filters updates the resolved operations without another walk.
    database.operationFilters.clear();
    database.resolveOperations(resolved);
    // With the filters gone, the stored Auto of entry 3 falls back to the default operation.
    EXPECT_EQ(resolved.at(3).operation, ReplacementOperation::Stream);
}

TEST(ReplacementDatabase, RiceNames) {
    PackFolder pack;
    pack.touch("title#CRC#3#1_all.png");
    pack.touch("bad_name#x.png");
    FileSystemDirectory folder(pack.path());
    ReplacementDatabase database;
    database.configuration.autoPath = ReplacementAutoPath::Rice;
    // Both paths are empty, so files are matched by the rice text while results are stored under
    // the first hash. "crc#3#1" matches the part of the file name between the first # and the
    // underscore, ignoring case. In "bad_name#x.png" the underscore comes before the #, and "x"
    // finds nothing.
    database.textures = {{"", {"77", "crc#3#1"}}, {"", {"78", "x"}}};
    ResolvedPathMap resolved;
    // The lists of missing and preloaded files and the pack name are optional and are left out
    // here.
    database.resolvePaths(folder, 0, resolved, false);
    ASSERT_EQ(resolved.count(0x77), 1u);
    EXPECT_EQ(resolved.at(0x77).relativePath, "title#CRC#3#1_all.png");
    EXPECT_EQ(resolved.count(0x78), 0u);
}
