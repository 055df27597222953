// The real program against files a hostile or unlucky player leaves in its way: folders, FIFOs and devices where
// settings or images belong, result files aimed at links, folders and the player's own dumps, installs racing
// each other, and crashes in quick succession. Every run is bounded (killed after a generous limit), must leave
// no crash report unless it crashes on purpose, and must leave the player's files as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <thread>

#include "program_support.h"
#include "test_cartridge.h"

namespace {

using qvc::testing::make_cartridge;
using qvc::testing::quote;
using qvc::testing::read_file;
using qvc::testing::run;
using qvc::testing::sha1sum;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

// Cases that need only start-up, or an image that cannot be opened, run kProgram. Cases that need
// an install to succeed run kTestCartProgram, since only that build recognises the synthetic
// image.
const fs::path kProgram = QVC_PROGRAM_PATH;           // the shipped program: it knows no cartridge
const fs::path kTestCartProgram = QVC_TESTCART_PATH;  // the same program knowing the synthetic cartridge

const std::string kStartFailed = "[note] start-up failed with exit status 1";
// SDL's dummy video driver has no Vulkan window for the renderer to draw into.
const std::string kNoRenderer = "An error has been encountered on startup: Unable to find compatible graphics device.";
// The constant carries no line ending because the two places it is checked differ: the log follows
// it with a line feed, the result file with a carriage return and a line feed.
const std::string kCannotOpen =
    "That file couldn't be opened. Please check that it exists and isn't in use by another program.";

fs::path logs(const TestFolder& home) { return data_folder(home) / "logs"; }
fs::path stored(const TestFolder& home) { return data_folder(home) / "qvc.n64.us.z64"; }

struct ProgramRun {
    int status = -1;
    std::string log;
};

// The limit is far beyond any run here; a run that reaches it hung, and ends with timeout's status 124 or 137.
ProgramRun run_program(const TestFolder& home, const fs::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}) {
    // timeout asks the program to end after 120 seconds and kills it 10 seconds later, so even a
    // run that ignores the request cannot block the tests. A run that ends by itself has its own
    // exit status passed on, which is what the tests compare.
    std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "120", program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::ChildResult child = run_in_home(home.path(), argv, env);
    // An ASSERT would not compile here, as it returns without a value. A child that failed to
    // start is therefore recorded, and the caller still gets a status and whatever log there is.
    EXPECT_TRUE(child.started) << child.error;
    return {child.exit_code, read_file(logs(home) / "latest.log")};
}

// What a tree holds, by the outside tools: a digest per regular file (sha1sum), the kind of everything else and
// where each link points.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // Regular files are hashed; anything else is only described from its directory entry, so a
    // FIFO is never opened and cannot block the listing. The root itself is left out by -mindepth
    // 1.
    const std::string listing = run("cd " + quote(root) +
                                    " && find . -mindepth 1 \\( -type f -exec sha1sum {} + \\) -o "
                                    "\\( ! -type f -printf '%y:%l  %p\\n' \\)");
    for (const std::string& line : lines_of(listing)) {
        // Both kinds of line put two spaces before the path. A folder prints as "d:
        // ./general.json", so the split is at 2 and the entry becomes "./general.json" with the
        // value "d:". A link's value also holds its target, so a target must not contain two
        // spaces in a row.
        const std::size_t split = line.find("  ");
        entries[line.substr(split + 2)] = line.substr(0, split);
    }
    return entries;
}

void expect_no_crash_report(const TestFolder& home) {
    EXPECT_TRUE(crash_files(logs(home)).empty()) << read_file(logs(home) / "latest.log");
}

std::string utf16_file_text(const fs::path& file) {
    // tail starts at the third byte to drop the two-byte byte order mark. iconv told UTF-16LE
    // would keep the mark as a character, and comparisons from the start of the text would then
    // fail.
    return run("tail -c +3 " + quote(file) + " | iconv -f UTF-16LE -t UTF-8");
}

// The synthetic cartridge the test program knows, made once (the script is slow) and copied into each case.
void copy_cartridge(const fs::path& to) {
    // The folder must be declared before the flag, whose initialiser writes into it. Both statics
    // are set up on the first call only; the comma expression exists to give that one-time call a
    // value to store.
    static const TestFolder made;
    static const bool ready = (make_cartridge(made / "cart.z64"), true);
    (void)ready;
    // copy_file without options throws when the target exists, so each caller needs a fresh
    // destination in an existing folder.
    fs::copy_file(made / "cart.z64", to);
}

// A failed ASSERT leaves only this helper, not the test that called it; the failure is still
// recorded.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

// ---- Settings files ----

enum class Plant { folder_as_file, fifo_as_file, folder_as_backup, fifo_as_backup, folder_with_good_backup };

struct SettingsCase {
    const char* file;
    Plant plant;
};

// Four files times five plants give 20 starts, each in a home of its own. A start passes when it
// gets beyond the settings to the expected renderer failure, and everything planted is still there
// unchanged.
TEST(HostileFiles, SettingsThatAreNoRegularFilesNeitherStopNorHangTheStart) {
    std::vector<SettingsCase> cases;
    for (const char* file : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
        for (Plant plant : {Plant::folder_as_file, Plant::fifo_as_file, Plant::folder_as_backup, Plant::fifo_as_backup,
                            Plant::folder_with_good_backup}) {
            cases.push_back({file, plant});
        }
    }
    for (const SettingsCase& c : cases) {
        // The plant appears as its position in the enum, counted from 0: "sound.json plant 1" is a
        // FIFO in place of sound.json.
        SCOPED_TRACE(std::string(c.file) + " plant " + std::to_string(static_cast<int>(c.plant)));
        TestFolder home;
        const fs::path file = data_folder(home) / c.file;
        const fs::path backup = data_folder(home) / (std::string(c.file) + ".bak");
        fs::create_directories(data_folder(home));
        switch (c.plant) {
            case Plant::folder_as_file:
                // The settings file's name becomes a folder here, so write_file has to create
                // missing parents. The file inside gives the snapshot a digest to compare and
                // keeps the folder from being removed as an empty one.
                write_file(file / "keep.txt", "the player's own file");
                break;
            case Plant::fifo_as_file:
                // Opening a FIFO for reading normally blocks until a writer appears, and none ever
                // does here. A start that opened it that way would run into the time limit.
                make_fifo(file);
                break;
            case Plant::folder_as_backup:
                write_file(backup / "keep.txt", "the player's own file");
                break;
            case Plant::fifo_as_backup:
                make_fifo(backup);
                break;
            case Plant::folder_with_good_backup:
                write_file(file / "keep.txt", "the player's own file");
                // Here the backup is a regular file with valid JSON while the main name is taken
                // by a folder. Neither may change, as the later comparison covers both.
                write_file(backup, "{}");
                break;
        }
        // Taken after planting and before the run, so it holds exactly what the player left.
        const auto before = snapshot(data_folder(home));

        const ProgramRun r = run_program(home, kProgram, {});
        // Past the settings, start-up goes on and fails in order where the renderer has no window to draw into.
        EXPECT_EQ(r.status, 1);
        // The newlines on both sides make this match a whole log line, not a fragment of a longer
        // message.
        EXPECT_NE(r.log.find("\n" + kNoRenderer + "\n"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find(kStartFailed), std::string::npos) << r.log;
        expect_no_crash_report(home);
        const auto after = snapshot(data_folder(home));
        // Only entries that existed before are compared, so the start may add logs and settings of
        // its own. The ASSERT comes first because at() throws for a missing name.
        for (const auto& [name, what] : before) {
            ASSERT_TRUE(after.contains(name)) << name;
            EXPECT_EQ(after.at(name), what) << name;
        }
    }
}

TEST(HostileFiles, OversizedSettingsFileIsKeptAsTheBackupWithoutBeingRead) {
    TestFolder home;
    const fs::path general = data_folder(home) / "general.json";
    // Valid JSON with a non-default value, padded past the limit: a reader that parsed it would take the value.
    write_file(general, "{\"rumble_strength\": 77}" + std::string(17 * 1024 * 1024, ' '));
    // The digest has to be taken before the run, which is expected to put a new file under this
    // name.
    const std::string digest = sha1sum(general);

    const ProgramRun r = run_program(home, kProgram, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find(kStartFailed), std::string::npos) << r.log;
    expect_no_crash_report(home);
    // The same digest under the backup's name shows that the whole file was kept, padding
    // included, and not a shortened or reformatted copy.
    EXPECT_EQ(sha1sum(data_folder(home) / "general.json.bak"), digest);
    const std::string rewritten = read_file(general);
    // 25 in place of the planted 77 shows that the value was not taken over. Only the first 200
    // characters are printed, since on failure the file may still be the 17 MiB one.
    EXPECT_NE(rewritten.find("\"rumble_strength\": 25"), std::string::npos) << rewritten.substr(0, 200);
}

// ---- The image to install ----

TEST(HostileFiles, ImagesThatAreNoRegularFilesCannotBeOpened) {
    TestFolder home;
    const fs::path fifo = home.path() / "cart.z64";
    make_fifo(fifo);
    fs::create_directories(home.path() / "folder.z64");
    // Each image goes wrong differently for a careless reader: the FIFO blocks when opened,
    // /dev/zero never ends, /dev/null is empty at once, and a folder cannot be read as a file. All
    // must give the same message and status 2.
    for (const fs::path& image : {fifo, fs::path("/dev/zero"), fs::path("/dev/null"), home.path() / "folder.z64"}) {
        SCOPED_TRACE(image.string());
        const fs::path result = home.path() / "result.txt";
        const ProgramRun r =
            run_program(home, kProgram, {"--install-rom", image.string(), "--result-file", result.string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.log.find(kCannotOpen + "\n"), std::string::npos) << r.log;
        EXPECT_EQ(utf16_file_text(result), kCannotOpen + "\r\n");
        EXPECT_FALSE(fs::exists(stored(home)));
        expect_no_crash_report(home);
    }
    // lstat examines the name itself without opening it, so this check cannot block on the FIFO.
    // It confirms that none of the four runs replaced it.
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- The result file ----

struct ResultCase {
    const char* name;
    // Lays out the case in the player's folder `user` and returns the result-file argument.
    std::function<fs::path(const fs::path& user, const TestFolder& home)> aim;
    // The end of the expected log sentence after the result path, without the full stop, which the
    // test adds.
    std::string reason;
};

// In every case the install must succeed with status 0 and store the image, while the refused
// result file is mentioned in the log only. The player's folder must be the same before and after.
TEST(HostileFiles, ResultFilesThatCannotOrMustNotBeWrittenAreReportedAndTheInstallStands) {
    const ResultCase cases[] = {
        {"missing folder", [](const fs::path& user, const TestFolder&) { return user / "missing" / "r.txt"; },
         "could not be written: No such file or directory"},
        {"onto a folder",
         [](const fs::path& user, const TestFolder&) {
             write_file(user / "r.txt" / "keep.txt", "kept");
             return user / "r.txt";
         },
         "could not be written: Is a directory"},
        {"through a link",
         [](const fs::path& user, const TestFolder&) {
             write_file(user / "victim.txt", "the player's own file");
             fs::create_symlink(user / "victim.txt", user / "r.txt");
             return user / "r.txt";
         },
         "could not be written: it is a symbolic link"},
        {"through a dangling link",
         [](const fs::path& user, const TestFolder&) {
             // The target does not exist, so writing through the link would create it. The test
             // checks afterwards that no such file appeared.
             fs::create_symlink(user / "created-through-the-link.txt", user / "r.txt");
             return user / "r.txt";
         },
         "could not be written: it is a symbolic link"},
        {"onto a FIFO",
         [](const fs::path& user, const TestFolder&) {
             EXPECT_EQ(::mkfifo((user / "r.txt").c_str(), 0644), 0);
             return user / "r.txt";
         },
         "could not be written: it is not a regular file"},
        {"onto the input", [](const fs::path& user, const TestFolder&) { return user / "cart.z64"; },
         "was not written: it is the ROM file being installed"},
        {"onto the input by another name",
         [](const fs::path& user, const TestFolder&) { return user / ".." / user.filename() / "cart.z64"; },
         "was not written: it is the ROM file being installed"},
        {"onto the input through a hard link",
         [](const fs::path& user, const TestFolder&) {
             // A hard link is a second name for the same file, so neither comparing paths nor
             // resolving links reveals it; the file's identity has to be compared.
             fs::create_hard_link(user / "cart.z64", user / "cart-link.z64");
             return user / "cart-link.z64";
         },
         "was not written: it is the ROM file being installed"},
        {"onto the stored copy", [](const fs::path&, const TestFolder& home) { return stored(home); },
         "was not written: it is the game's stored copy of the ROM"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder home;
        const fs::path user = home.path() / "user";
        fs::create_directories(user);
        copy_cartridge(user / "cart.z64");
        const std::string cart_digest = sha1sum(user / "cart.z64");
        // The cartridge must already be in place, because the hard link case links to it. The
        // snapshot follows, so it includes whatever the case planted.
        const fs::path result = c.aim(user, home);
        const auto before = snapshot(user);

        const ProgramRun r = run_program(
            home, kTestCartProgram,
            {"--install-rom", (user / "cart.z64").string(), "--result-file", result.string(), "--no-build"});
        EXPECT_EQ(r.status, 0) << "the install itself succeeded";
        EXPECT_NE(r.log.find("\nROM verified (SHA1 " + cart_digest + ") and stored in "), std::string::npos) << r.log;
        // The path is expected exactly as it was passed: the "another name" case must be logged
        // with its ".." still in it.
        EXPECT_NE(r.log.find("\n[data] The result file " + result.string() + " " + c.reason + ".\n"), std::string::npos)
            << r.log;
        // Whole maps are compared, so an additional file, such as a temporary one, fails the case
        // as much as a changed or missing one.
        EXPECT_EQ(snapshot(user), before);
        // The stored copy lies outside the snapshot, so its digest is checked separately. This is
        // what catches a result text written over it in the last case.
        EXPECT_EQ(sha1sum(stored(home)), cart_digest);
        EXPECT_FALSE(fs::exists(user / "created-through-the-link.txt"));
        EXPECT_FALSE(fs::exists(user / "missing"));
        expect_no_crash_report(home);
    }
}

TEST(HostileFiles, AResultFileIsWrittenInOneStepAndReplacesAnOldOne) {
    TestFolder home;
    const fs::path user = home.path() / "user";
    fs::create_directories(user);
    copy_cartridge(user / "cart.z64");
    // The old content is far longer than the new text, so writing over its start without
    // truncating would leave a tail of x characters and fail the check of the ending.
    write_file(user / "r.txt", std::string(10000, 'x'));
    const ProgramRun r = run_program(
        home, kTestCartProgram,
        {"--install-rom", (user / "cart.z64").string(), "--result-file", (user / "r.txt").string(), "--no-build"});
    EXPECT_EQ(r.status, 0);
    const std::string text = utf16_file_text(user / "r.txt");
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("ROM verified (SHA1 ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto entries = snapshot(user);
    // The two entries are cart.z64 and r.txt.
    EXPECT_EQ(entries.size(), 2u) << "no temporary file is left behind";
}

// ---- Installs at the same time ----

TEST(HostileFiles, ConcurrentInstallsIntoOneDataFolderTakeTurns) {
    TestFolder home;
    const fs::path user = home.path() / "user";
    fs::create_directories(user);
    copy_cartridge(user / "cart.z64");
    const std::string cart_digest = sha1sum(user / "cart.z64");
    constexpr int kInstalls = 3;
    // Each thread writes only its own element, and the array is read after all threads are joined,
    // so no lock is needed.
    int statuses[kInstalls] = {};
    std::vector<std::thread> installs;
    for (int i = 0; i < kInstalls; ++i) {
        // The index is captured by value because the loop changes it while threads run. Everything
        // else is captured by reference and outlives the threads, which are joined below.
        installs.emplace_back([&, i] {
            const fs::path result = user / ("result-" + std::to_string(i) + ".txt");
            statuses[i] =
                run_in_home(home.path(),
                            {"/usr/bin/timeout", "--kill-after=10", "300", kTestCartProgram.string(), "--install-rom",
                             (user / "cart.z64").string(), "--result-file", result.string(), "--no-build"})
                    .exit_code;
        });
    }
    for (std::thread& t : installs) t.join();

    // Which install waits for which is up to the scheduler; every one either stores the image or says that
    // another install holds the folder, and at least one stores it.
    int stored_count = 0;
    for (int i = 0; i < kInstalls; ++i) {
        SCOPED_TRACE(i);
        const std::string text = utf16_file_text(user / ("result-" + std::to_string(i) + ".txt"));
        if (statuses[i] == 0) {
            ++stored_count;
            EXPECT_EQ(text.rfind("ROM verified (SHA1 " + cart_digest + ") and stored in ", 0), 0u) << text;
        } else {
            // Status 3 with the message about another installation is the only failure accepted; a
            // crash or a timeout gives a different status.
            EXPECT_EQ(statuses[i], 3);
            EXPECT_EQ(text.rfind("The ROM is correct, but it could not be saved: another installation", 0), 0u) << text;
        }
    }
    EXPECT_GE(stored_count, 1);
    // Whatever the order of the installs, the stored image must be complete: bytes mixed from two
    // writers or a partial copy would change the digest.
    EXPECT_EQ(sha1sum(stored(home)), cart_digest);
    EXPECT_EQ(sha1sum(user / "cart.z64"), cart_digest);
    for (const auto& entry : fs::directory_iterator(data_folder(home))) {
        EXPECT_NE(entry.path().extension(), ".temp") << entry.path();
    }
    expect_no_crash_report(home);
}

// ---- Crash reports ----

TEST(HostileFiles, CrashesInQuickSuccessionEachKeepTheirReport) {
    TestFolder home;
    // Each pair holds the value given to QVC_TEST_CRASH and the line its report must contain. The
    // order matters, as the sorted reports are matched to it by index.
    const std::pair<const char*, const char*> crashes[] = {
        {"abort", "Kind: abort()"}, {"throw", "Kind: std::terminate"}, {"x", "Kind: unhandled exception"}};
    for (const auto& [value, kind] : crashes) {
        const ProgramRun r = run_program(home, kProgram, {}, {std::string("QVC_TEST_CRASH=") + value});
        EXPECT_NE(r.status, 0);
    }
    std::vector<fs::path> reports = crash_files(logs(home));
    // This stops the test before the loop below indexes three reports. Fewer would mean that one
    // crash overwrote another's report.
    ASSERT_EQ(reports.size(), 3u);
    // For crashes within the same second, the name without a counter sorts first, because "."
    // comes before "_": crash-20260101-000000.txt precedes crash-20260101-000000_002.txt.
    std::sort(reports.begin(), reports.end());
    // Names sort by age also when a counter was needed, so pruning still drops the oldest first.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string report = read_file(reports[i]);
        EXPECT_NE(report.find(std::string("\n") + crashes[i].second + "\n"), std::string::npos) << reports[i] << "\n"
                                                                                                << report;
    }
}

TEST(HostileFiles, PruningKeepsTheNewestTwentyReportsAlsoWithCounters) {
    TestFolder home;
    // One name without a counter and the counters 2 to 21 make 21 reports, one more than may stay.
    std::vector<std::string> names = {"crash-20260101-000000.txt"};
    for (int n = 2; n <= 21; ++n) {
        char name[64];
        // Padding to three digits keeps name order equal to counter order; without it "_10" would
        // sort before "_2".
        std::snprintf(name, sizeof(name), "crash-20260101-000000_%03d.txt", n);
        names.push_back(name);
    }
    for (const std::string& name : names) write_file(logs(home) / name, name);
    // An ordinary start does the pruning. Its result is ignored, since only the files left behind
    // matter here.
    run_program(home, kProgram, {});
    // All names share one time stamp, so only the counter tells their age. The name without one is
    // the oldest and must be the single report removed, leaving 20.
    EXPECT_FALSE(fs::exists(logs(home) / names[0]));
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_TRUE(fs::exists(logs(home) / names[i])) << names[i];
    }
}

}  // namespace
