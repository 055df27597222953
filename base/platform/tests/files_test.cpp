/*
 * Checks the file helpers against a real file system, with a fresh folder for each case or test.
 * Reading and replacing run from tables whose entries lay out a folder and name the expected
 * result, so that links, folders, FIFOs and devices are held to the same checks as plain files.
 * The later tests cover creation that refuses a taken name, file identity, unique names and locks
 * between holders in one process. Besides return codes, many checks look at what is left on disk,
 * since a refused call must not have touched it.
 */
#include "base/platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "test_folder.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;
using platform::FileReadStatus;

// Lists one level only and sorts it, because a folder is read in no fixed order. A link appears
// under its own name, dangling or not.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ReadCase {
    const char* name;
    // Lays out the case in an empty folder and returns the path to read.
    std::function<fs::path(const TestFolder&)> make;
    // In bytes and inclusive: with a limit of 8, eight bytes are read and nine are too_large.
    std::uint64_t limit;
    FileReadStatus status;
    // What the caller's buffer holds afterwards; for every status but ok it is empty, not a
    // partial read.
    std::string content;
};

TEST(RegularFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    const ReadCase cases[] = {
        {"regular file",
         [](const TestFolder& d) {
             write_file(d / "f", "abc");
             return d / "f";
         },
         platform::kNoSizeLimit, FileReadStatus::ok, "abc"},
        {"empty file",
         [](const TestFolder& d) {
             write_file(d / "f", "");
             return d / "f";
         },
         platform::kNoSizeLimit, FileReadStatus::ok, ""},
        {"exactly the limit",
         [](const TestFolder& d) {
             write_file(d / "f", "12345678");
             return d / "f";
         },
         8, FileReadStatus::ok, "12345678"},
        {"one byte over the limit",
         [](const TestFolder& d) {
             write_file(d / "f", "123456789");
             return d / "f";
         },
         8, FileReadStatus::too_large, ""},
        {"link to a regular file",
         [](const TestFolder& d) {
             write_file(d / "f", "linked");
             fs::create_symlink(d / "f", d / "l");
             return d / "l";
         },
         platform::kNoSizeLimit, FileReadStatus::ok, "linked"},
        {"missing", [](const TestFolder& d) { return d / "absent"; }, platform::kNoSizeLimit, FileReadStatus::missing,
         ""},
        {"below a file",
         [](const TestFolder& d) {
             // The path goes through a file as if it were a folder. The system has an error of its
             // own for that, yet it counts as missing.
             write_file(d / "f", "x");
             return d / "f" / "g";
         },
         platform::kNoSizeLimit, FileReadStatus::missing, ""},
        {"dangling link",
         [](const TestFolder& d) {
             fs::create_symlink(d / "absent", d / "l");
             return d / "l";
         },
         platform::kNoSizeLimit, FileReadStatus::missing, ""},
        {"folder",
         [](const TestFolder& d) {
             fs::create_directory(d / "dir");
             return d / "dir";
         },
         platform::kNoSizeLimit, FileReadStatus::not_regular, ""},
        {"FIFO without a writer",
         [](const TestFolder& d) {
             // A plain open for reading would block until a writer came, so a reader that did not
             // guard against this would hang the test.
             EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
             return d / "fifo";
         },
         platform::kNoSizeLimit, FileReadStatus::not_regular, ""},
        {"endless device", [](const TestFolder&) { return fs::path("/dev/zero"); }, platform::kNoSizeLimit,
         FileReadStatus::not_regular, ""},
        {"empty device", [](const TestFolder&) { return fs::path("/dev/null"); }, platform::kNoSizeLimit,
         FileReadStatus::not_regular, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        const fs::path path = c.make(dir);
        // Both buffers start with old content, so a failed read that left them alone would be
        // noticed.
        std::string text = "stale";
        EXPECT_EQ(platform::read_regular_file(path, text, c.limit).status, c.status);
        EXPECT_EQ(text, c.content);
        std::vector<std::uint8_t> bytes{1, 2};
        EXPECT_EQ(platform::read_regular_file(path, bytes, c.limit).status, c.status);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
        // A file over the limit is still a regular file. The link case expects true as well, so
        // this question follows links.
        EXPECT_EQ(platform::is_regular_file(path),
                  c.status == FileReadStatus::ok || c.status == FileReadStatus::too_large);
    }
}

struct ReplaceCase {
    const char* name;
    std::function<void(const TestFolder&)> make;  // lays out "target" (or not)
    // The errno value that replace_file returns, 0 for success.
    int error;
    // In sorted order, as names_in returns them.
    std::vector<std::string> names_after;  // what the folder holds afterwards
};

TEST(RegularFiles, ReplaceWritesInOneStepAndRefusesWhatIsNoRegularFile) {
    const ReplaceCase cases[] = {
        {"new file", [](const TestFolder&) {}, 0, {"target"}},
        {"old content", [](const TestFolder& d) { write_file(d / "target", std::string(5000, 'o')); }, 0, {"target"}},
        {"link to another file",
         [](const TestFolder& d) {
             // The link's target must keep its content, and the link itself must stay: replacing
             // neither writes through it nor takes its place.
             write_file(d / "victim", "victim");
             fs::create_symlink(d / "victim", d / "target");
         },
         ELOOP,
         {"target", "victim"}},
        {"dangling link",
         [](const TestFolder& d) { fs::create_symlink(d / "created", d / "target"); },
         ELOOP,
         {"target"}},
        {"folder", [](const TestFolder& d) { write_file(d / "target" / "keep", "keep"); }, EISDIR, {"target"}},
        {"FIFO", [](const TestFolder& d) { EXPECT_EQ(::mkfifo((d / "target").c_str(), 0644), 0); }, EINVAL, {"target"}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        c.make(dir);
        // Only one case makes this file; in the others the two reads just have to agree.
        const std::string victim_before = read_file(dir / "victim");
        EXPECT_EQ(platform::replace_file(dir / "target", "new"), c.error);
        if (c.error == 0) {
            EXPECT_EQ(read_file(dir / "target"), "new");
        }
        EXPECT_EQ(read_file(dir / "victim"), victim_before);
        EXPECT_EQ(names_in(dir.path()), c.names_after) << "nothing else, no temporary file left behind";
    }
    TestFolder dir;
    // A missing parent folder is an error and is not created on the way.
    EXPECT_EQ(platform::replace_file(dir / "missing" / "target", "new"), ENOENT);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(RegularFiles, CreateNewFileNeverReplacesAnythingUnderTheName) {
    TestFolder dir;
    EXPECT_EQ(platform::create_new_file(dir / "a", "first"), 0);
    EXPECT_EQ(platform::create_new_file(dir / "a", "second"), EEXIST);
    EXPECT_EQ(read_file(dir / "a"), "first");
    fs::create_symlink(dir / "through-link", dir / "l");
    // A dangling link already takes the name, though nothing exists behind it. Creation must fail
    // and must not make the file the link points to.
    EXPECT_EQ(platform::create_new_file(dir / "l", "x"), EEXIST);
    EXPECT_FALSE(fs::exists(dir / "through-link"));
}

TEST(RegularFiles, NewFileWritesChunkByChunkAndNeverOpensATakenName) {
    TestFolder dir;
    {
        platform::NewFile file(dir / "a");
        ASSERT_EQ(file.error(), 0);
        EXPECT_EQ(file.write("fir", 3), 0);
        // The chunks follow one another in the file: "fir" and "st" read back as "first".
        EXPECT_EQ(file.write("st", 2), 0);
        EXPECT_EQ(file.close(), 0);
    }
    EXPECT_EQ(read_file(dir / "a"), "first");
    platform::NewFile again(dir / "a");
    EXPECT_EQ(again.error(), EEXIST);
    // The error from opening sticks: write and close return it again, so a caller who checks only
    // the last call still learns of it.
    EXPECT_EQ(again.write("x", 1), EEXIST);
    EXPECT_EQ(again.close(), EEXIST);
    fs::create_symlink(dir / "through-link", dir / "l");
    EXPECT_EQ(platform::NewFile(dir / "l").error(), EEXIST);
    EXPECT_FALSE(fs::exists(dir / "through-link"));
    EXPECT_EQ(read_file(dir / "a"), "first");
}

// Unlike is_regular_file, this does not follow links: a link to a regular file is true there and
// false here. A free name counts as fine.
TEST(RegularFiles, RegularOrAbsentLooksAtTheNameItself) {
    TestFolder dir;
    write_file(dir / "file", "x");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::pair<const char*, bool> cases[] = {
        {"file", true}, {"absent", true}, {"link", false}, {"folder", false}, {"fifo", false}};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(platform::is_regular_file_or_absent(dir / name), expected) << name;
    }
}

TEST(RegularFiles, SameFileFollowsLinksAndHardLinks) {
    TestFolder dir;
    write_file(dir / "a", "same");
    write_file(dir / "b", "same");
    fs::create_hard_link(dir / "a", dir / "hard");
    fs::create_symlink(dir / "a", dir / "soft");
    // Hard links are two names of one file, and a symbolic link is followed to its target, so both
    // count as the same file.
    EXPECT_TRUE(platform::same_file(dir / "a", dir / "hard"));
    EXPECT_TRUE(platform::same_file(dir / "soft", dir / "a"));
    EXPECT_FALSE(platform::same_file(dir / "a", dir / "b")) << "equal content is not the same file";
    EXPECT_FALSE(platform::same_file(dir / "a", dir / "absent"));
    // A path that names nothing is not even the same file as itself.
    EXPECT_FALSE(platform::same_file(dir / "absent", dir / "absent"));
}

TEST(RegularFiles, UniqueNamePartsNameTheProcessAndNeverRepeat) {
    const std::string first = platform::unique_name_part();
    const std::string second = platform::unique_name_part();
    EXPECT_NE(first, second);
    // The name starts with the process id and a dash, such as "4321-", which keeps processes
    // running at the same time apart.
    EXPECT_EQ(first.rfind(std::to_string(::getpid()) + "-", 0), 0u) << first;
}

TEST(FileLock, TwoLocksOnOneFileExcludeEachOther) {
    TestFolder dir;
    platform::FileLock first(dir / "lock");
    // The lock belongs to the object, not to the process: a second object on the same path is shut
    // out even within one process.
    platform::FileLock second(dir / "lock");
    ASSERT_TRUE(first.try_lock());
    EXPECT_FALSE(second.try_lock());
    // EWOULDBLOCK means that another holder has the lock; callers tell it from real errors by this
    // value.
    EXPECT_EQ(second.error(), EWOULDBLOCK);
    first.unlock();
    EXPECT_TRUE(second.try_lock());
    // After unlock the first object can try again, and now it is the one refused.
    EXPECT_FALSE(first.try_lock());
    {
        platform::FileLock scoped(dir / "other");
        ASSERT_TRUE(scoped.try_lock());
    }
    platform::FileLock after(dir / "other");
    EXPECT_TRUE(after.try_lock()) << "a destroyed lock is released";
}

TEST(FileLock, ALockFileThatIsNoRegularFileIsAnError) {
    TestFolder dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink(dir / "elsewhere", dir / "link");
    for (const char* name : {"folder", "fifo", "link", "missing/lock"}) {
        SCOPED_TRACE(name);
        platform::FileLock lock(dir / name);
        EXPECT_FALSE(lock.try_lock());
        EXPECT_NE(lock.error(), 0);
        // A caller that retries on EWOULDBLOCK, as the threads below do, would spin forever if a
        // hopeless path reported it.
        EXPECT_NE(lock.error(), EWOULDBLOCK);
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "the lock never creates a file through a link";
}

// Threads of one process contend like processes do; whatever the interleaving, one holder at a time.
TEST(FileLock, ThreadsContendingForOneLockHoldItOneAtATime) {
    TestFolder dir;
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> entered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread needs a lock object of its own, since it is the objects that exclude
            // each other.
            platform::FileLock lock(dir / "lock");
            for (int round = 0; round < kRounds; ++round) {
                while (!lock.try_lock()) {
                    // A failed assertion here only ends this thread's function; the total checked
                    // at the end then falls short as well.
                    ASSERT_EQ(lock.error(), EWOULDBLOCK);
                    std::this_thread::yield();
                }
                // fetch_add returns the count before the addition: 0 for a lone holder, 1 or more
                // when another thread is inside too.
                if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
                entered.fetch_add(1);
                holders.fetch_sub(1);
                lock.unlock();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // Four threads of 200 rounds make 800 entries, so no round was lost or cut short.
    EXPECT_EQ(entered.load(), kThreads * kRounds);
}

}  // namespace
