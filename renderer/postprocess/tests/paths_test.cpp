// Paths, providers and preset discovery.
#include "renderer/postprocess/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "renderer/postprocess/file_provider.h"
#include "test_support.h"

using namespace PRISMO::SlangFX;
using postprocess_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Fixes the exact results of the path functions, the file providers and the preset search. The
// path tests run tables of input and expected text and need no files. The provider and discovery
// tests write real files into a TempFolder and compare contents or returned paths. Where a
// relative path matters, WorkingFolder moves the process into that folder for the length of a
// scope.
struct PathCase {
    const char* input;
    const char* expected;
};

// Runs the rest of a test in another working folder and returns to the first one.
class WorkingFolder {
public:
    // The initialiser runs before the body, so the old folder is noted before the change. The
    // current folder belongs to the whole process, so no other thread should depend on it
    // meanwhile.
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    // Declared after a TempFolder, this object is destroyed first, so the process has left the
    // folder before the TempFolder goes.
    ~WorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// `base` is a folder and not the file that contains the reference: "dir" with "x" gives "dir/x".
struct PairCase {
    const char* base;
    const char* relative;
    const char* expected;
};

}  // namespace

TEST(PostProcessPaths, Normalize) {
    // A ".." removes the part before it. In "a/../.." the first one removes "a"; the second finds
    // nothing and stays, because the path is relative. Below a root it is dropped instead: "/../x"
    // gives "/x" and "@builtin/../x" gives "@builtin/x". The built-in root is case-sensitive, so
    // "@BUILTIN" is an ordinary folder that ".." removes.
    const PathCase cases[] = {
        {"a\\b/../c", "a/c"},
        {"a//b/", "a/b"},
        {"../x/./y", "../x/y"},
        {"a/../..", ".."},
        {"/../x", "/x"},
        {"C:\\a\\..\\..\\b", "C:/b"},
        {"C:a/b", "C:a/b"},
        {"@builtin/../x", "@builtin/x"},
        {"/", "/"},
        {".", ""},
        {"", ""},
        {"../../a/..", "../.."},
        {"C:", "C:"},
        {"C:/", "C:/"},
        {"@builtin/", "@builtin/"},
        {"@BUILTIN/../x", "x"},
        {"x/../../y", "../y"},
        {"./a/./", "a"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(normalizePath(c.input), c.expected) << c.input;
}

TEST(PostProcessPaths, ParentStemAndExtension) {
    // The path is normalised first: "a/../b/c/.." becomes "b", which has no parent. The roots "/"
    // and "@builtin/" keep their slash, while "C:/x" gives "C:", a base that resolvePath accepts
    // below.
    const PathCase parents[] = {
        {"@builtin/x.slangp", "@builtin/"},
        {"@builtin/a/b", "@builtin/a"},
        {"/x", "/"},
        {"x", ""},
        {"C:/x", "C:"},
        {"a\\b\\c", "a/b"},
        {"a/../b/c/..", ""},
    };
    for (const PathCase& c : parents) EXPECT_EQ(parentPath(c.input), c.expected) << c.input;

    // The extension comes back in lower case with its dot, and only the last one counts. A dot
    // that starts the name does not begin an extension, so ".slangp" has none and is its own stem.
    const PathCase extensions[] = {
        {"dir.d/File.SlangP", ".slangp"}, {"dir.d/file", ""}, {".slangp", ""}, {"a.", "."}, {"a/b.c.d", ".d"},
        {"x/B.SLANGP", ".slangp"},        {"dir.d/", ".d"},  // the trailing slash goes first
    };
    for (const PathCase& c : extensions) EXPECT_EQ(pathExtension(c.input), c.expected) << c.input;

    const PathCase stems[] = {{"a/b.c.d", "b.c"}, {".slangp", ".slangp"}, {"dir.d/file", "file"}, {"C:\\x\\y.z", "y"}};
    for (const PathCase& c : stems) EXPECT_EQ(pathStem(c.input), c.expected) << c.input;

    EXPECT_TRUE(isBuiltinPath("@builtin/x"));
    EXPECT_FALSE(isBuiltinPath("@BUILTIN/x"));
    EXPECT_FALSE(isBuiltinPath("@builtin"));
    // The text is tested as it stands, without normalising, so a leading "./" is enough to make
    // the answer no.
    EXPECT_FALSE(isBuiltinPath("./@builtin/x"));
}

TEST(PostProcessPaths, Resolve) {
    // A relative path that brings its own root ("/", a drive or "@builtin/") ignores the base.
    // Otherwise the two are joined and then normalised: "a/b" with "../../../c" uses up both
    // folders and keeps one "..", giving "../c".
    const PairCase cases[] = {
        {"@builtin/scalefx", "../common/passthrough.slang", "@builtin/common/passthrough.slang"},
        {"dir", "/abs", "/abs"},
        {"dir", "\\abs", "/abs"},
        {"dir", "D:/x", "D:/x"},
        {"", "a\\b", "a/b"},
        {"dir/", "x", "dir/x"},
        {"@builtin/", "../../x", "@builtin/x"},
        {"C:", "y", "C:/y"},
        {"dir", "@builtin/a/../b", "@builtin/b"},
        {"a/b", "../../../c", "../c"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(resolvePath(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
}

TEST(PostProcessProviders, MemoryAndLayeredReads) {
    MemoryFileProvider memory;
    memory.addFile("a\\b.slang", "first");
    // Both spellings normalise to "a/b.slang", so this replaces the first text and the provider
    // ends up with one entry.
    memory.addFile("a/./b.slang", "second");
    std::string out = "untouched";
    ASSERT_TRUE(memory.readFile("a/./b.slang", out));
    EXPECT_EQ(out, "second");
    EXPECT_EQ(memory.files.size(), 1u);
    out = "untouched";
    EXPECT_FALSE(memory.readFile("a/c.slang", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(memory.readFile("a/b.slang", out, 5));  // six bytes over a five-byte limit
    // The limit is inclusive: the six bytes of "second" fit a limit of six.
    EXPECT_TRUE(memory.readFile("a/b.slang", out, 6));

    MemoryFileProvider builtin;
    builtin.addFile("@builtin/x.slangp", "builtin");
    TempFolder folder;
    const std::string diskFile = folder.write("x.slangp", "disk");
    const DiskFileProvider disk;
    // The prefix alone decides which provider is asked; one is not a fallback for the other.
    const LayeredFileProvider layered(&builtin, &disk);
    ASSERT_TRUE(layered.readFile("@builtin/x.slangp", out));
    EXPECT_EQ(out, "builtin");
    ASSERT_TRUE(layered.readFile(diskFile, out));
    EXPECT_EQ(out, "disk");
    EXPECT_FALSE(layered.readFile("@builtin/missing", out));  // never tried on disk

    // Either provider may be null; a read that belongs to it then fails and is not passed to the
    // other one.
    const LayeredFileProvider withoutDisk(&builtin, nullptr);
    EXPECT_FALSE(withoutDisk.readFile(diskFile, out));
    const LayeredFileProvider withoutBuiltin(nullptr, &disk);
    EXPECT_FALSE(withoutBuiltin.readFile("@builtin/x.slangp", out));
}

TEST(PostProcessProviders, DiskReadsOnlyRegularFilesWithinTheLimit) {
    TempFolder folder;
    const DiskFileProvider disk;
    std::string out = "untouched";

    // A disk file named like a built-in one is never read.
    fs::create_directories(folder.path() / "@builtin");
    folder.write("@builtin/x", "disk");
    {
        // "@builtin/x" is relative, so only from inside this folder does it name the file just
        // written. Elsewhere the read would fail for want of a file and prove nothing. The braces
        // end the change of folder before the next step.
        WorkingFolder inside(folder.path());
        EXPECT_FALSE(disk.readFile("@builtin/x", out));
    }

    // The length is given because the text contains a NUL: five characters, CR, LF, NUL and "b"
    // make 9. Without it the string would stop at 7.
    const std::string crlf = folder.write("crlf.slangp", std::string("a = 1\r\n\0b", 9));
    ASSERT_TRUE(disk.readFile(crlf, out));
    EXPECT_EQ(out, std::string("a = 1\r\n\0b", 9));  // bytes as they are

    out = "untouched";
    EXPECT_FALSE(disk.readFile(folder.string(), out));  // a folder
    // Passed on as a C string, this path would end at the NUL and open the existing file, so it
    // has to be refused beforehand.
    EXPECT_FALSE(disk.readFile(crlf + std::string("\0junk", 5), out));
    EXPECT_FALSE(disk.readFile((folder.path() / "missing").string(), out));
    const std::string big = folder.write("big.slangp", std::string(MaxTextFileBytes + 1, 'x'));
    EXPECT_FALSE(disk.readFile(big, out, MaxTextFileBytes));
    // One check for the four refusals above: none of them may have written to `out`.
    EXPECT_EQ(out, "untouched");
    // The same file is read when no limit is given, so the default lies above MaxTextFileBytes.
    EXPECT_TRUE(disk.readFile(big, out));
}

TEST(PostProcessDiscovery, FindsPresetFilesInByteOrder) {
    TempFolder folder;
    folder.write("a.slangp", "");
    folder.write("B.SLANGP", "");
    folder.write("sub/deeper/c.SlangP", "");
    folder.write("sub/notes.txt", "");
    folder.write("sub/.slangp", "");  // a name that is only an extension has none
    fs::create_directories(folder.path() / "folder.slangp");
    // A link to a file is listed under its own name. The dangling link and the folder with a
    // preset's name must both be left out.
    fs::create_symlink(folder.path() / "a.slangp", folder.path() / "link.slangp");
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling.slangp");

    const std::string root = normalizePath(folder.string());
    // Bytes are compared, not letters: "B" (66) comes before "a" (97), whereas an order that
    // ignores case would put a.slangp first.
    const std::vector<std::string> expected = {root + "/B.SLANGP", root + "/a.slangp", root + "/link.slangp",
                                               root + "/sub/deeper/c.SlangP"};
    EXPECT_EQ(findPresetFiles(folder.string()), expected);
    // A trailing slash must not lead to a double one in the results.
    EXPECT_EQ(findPresetFiles(folder.string() + "/"), expected);

    EXPECT_TRUE(findPresetFiles("").empty());
    EXPECT_TRUE(findPresetFiles(folder.string() + "/missing").empty());
    EXPECT_TRUE(findPresetFiles(folder.string() + "/a.slangp").empty());  // a file, not a folder

    // Relative folders give relative paths.
    WorkingFolder inside(folder.path());
    EXPECT_EQ(findPresetFiles("sub"), std::vector<std::string>{"sub/deeper/c.SlangP"});
}

TEST(PostProcessDiscovery, SkipsFoldersItMayNotEnter) {
    // Root can read a folder whatever its permissions, so b.slangp would be found and the test
    // would fail.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempFolder folder;
    folder.write("open/a.slangp", "");
    folder.write("closed/b.slangp", "");
    fs::permissions(folder.path() / "closed", fs::perms::none);
    const std::vector<std::string> found = findPresetFiles(folder.string());
    // Restored before the check, so the folder can be entered and deleted again whatever the
    // outcome.
    fs::permissions(folder.path() / "closed", fs::perms::owner_all);
    EXPECT_EQ(found, std::vector<std::string>{normalizePath(folder.string()) + "/open/a.slangp"});
}
