/*
 * Starts the built program as a child process under a throwaway home and judges it from outside,
 * by its exit status, the text captured in output.txt and the files left in the data folder's
 * logs. Most starts go through run_program, which puts a time limit in front of the command and
 * hands it to run_in_home; tests that need another environment or no limit call run_in_home
 * directly. An exit status of 1 is the expected, orderly end outside the crash test, so the text
 * checks are what tell one failed start from another. Tests share no state, since each makes its
 * own home; only the log rotation test starts the program repeatedly in the same one.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "base/platform/testing/xvfb_display.h"
#include "program_support.h"
#include "qvc/version.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

// Compared as text with the paths the program logs about itself, so the macro has to spell the
// path the way the program reports it.
const fs::path kProgram = QVC_PROGRAM_PATH;

// SDL's dummy video driver has no Vulkan, so the renderer cannot draw into its window: a plain start fails in order
// after the window, with the renderer's message to the player.
const std::string kNoRenderer =
    "An error has been encountered on startup: Unable to find compatible graphics device.\n"
    "Please make sure your GPU drivers and your OS are up to date.\n";
// Has no newline because it is compared with entries from lines_of, which strips them; a search in
// the raw log adds the newlines itself.
const std::string kStartFailed = "[note] start-up failed with exit status 1";

// Matches what the program derives from the XDG_DATA_HOME that run_in_home sets.
fs::path logs(const TestFolder& home) { return data_folder(home) / "logs"; }

// Under a limit far beyond a real start, so a start-up that never ends fails here instead of stalling the suite.
platform::ChildResult run_program(const TestFolder& home, const std::vector<std::string>& args = {},
                                  const std::vector<std::string>& env = {}) {
    // timeout passes the program's own status through when it ends in time. After 120 seconds it
    // sends a termination signal, then a kill 10 seconds later, and reports a status other than
    // the 1 the tests expect.
    std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "120", kProgram.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The extra environment lands after run_in_home's defaults, and env lets the later assignment
    // win: SDL_VIDEODRIVER=x11 here replaces dummy.
    return run_in_home(home.path(), argv, env);
}

TEST(Program, FirstRunCreatesTheDataFolderAndLogsTheFailedStart) {
    TestFolder home;
    auto r = run_program(home, {"--some-option"});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 1) << read_file(home.path() / "output.txt");
    for (const char* sub : {"saves", "mods", "mod_config", "logs"}) {
        EXPECT_TRUE(fs::is_directory(data_folder(home) / sub)) << sub;
    }
    const std::string log = read_file(logs(home) / "latest.log");
    const auto lines = lines_of(log);
    // Must stop the test when it fails, because the fixed indexes and lines.back() below would
    // read outside a shorter vector.
    ASSERT_GE(lines.size(), 8u);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // varying start time unchecked.
    EXPECT_EQ(lines[0].rfind("Quorvan Blocks " QVC_PROGRAM_VERSION " - log started ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("OS: Linux ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" logical CPUs"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "Working directory: " + kProgram.parent_path().string());
    EXPECT_EQ(lines[3], "Data folder: " + data_folder(home).string());
    EXPECT_EQ(lines[4], "Executable: " + kProgram.string());
    // The env and timeout wrappers don't show up here: the program logs its own arguments,
    // beginning with its path.
    EXPECT_EQ(lines[5], "Command line: " + kProgram.string() + " --some-option");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[data] folder: " + data_folder(home).string()), lines.end());
    // A later start step that fails must not pass for a normal exit.
    EXPECT_NE(log.find("\nSDL Video Driver: dummy\n"), std::string::npos) << log;
    // The message spans two lines, so it is sought in the raw log rather than in the split lines;
    // the leading newline pins it to the start of a line.
    EXPECT_NE(log.find("\n" + kNoRenderer), std::string::npos) << log;
    EXPECT_EQ(lines.back(), kStartFailed) << log;
    EXPECT_EQ(log.find("[note] normal exit"), std::string::npos);
    EXPECT_TRUE(crash_files(logs(home)).empty());
}

// Without any display named, the start says so once and ends before SDL, audio or the renderer start.
TEST(Program, WithoutADisplayTheStartSaysSoOnce) {
    TestFolder home;
    // run_in_home has already set both dummy drivers by the time this second env runs, so it can
    // take them out again. The outer env has removed DISPLAY and WAYLAND_DISPLAY.
    auto r = run_in_home(home.path(), {"/usr/bin/env", "-u", "SDL_VIDEODRIVER", "-u", "SDL_AUDIODRIVER",
                                       "/usr/bin/timeout", "--kill-after=10", "120", kProgram.string()});
    ASSERT_TRUE(r.started) << r.error;
    const std::string output = read_file(home.path() / "output.txt");
    EXPECT_EQ(r.exit_code, 1) << output;
    const std::string line = "[sdl] No display found: neither DISPLAY nor WAYLAND_DISPLAY is set.";
    const auto first = output.find(line);
    EXPECT_NE(first, std::string::npos) << output;
    // Starting one character past the first hit finds only a repeat. If there was no first hit,
    // npos + 1 wraps to 0 and the whole text is searched again, with the same empty result.
    EXPECT_EQ(output.find(line, first + 1), std::string::npos) << output;
    // Traces of the later start steps; one of them in the output would mean the start went on
    // without a display.
    for (const char* absent : {"graphics device", "ALSA", "controller mappings", "[ERROR]"}) {
        EXPECT_EQ(output.find(absent), std::string::npos) << absent << " in " << output;
    }
    EXPECT_EQ(lines_of(read_file(logs(home) / "latest.log")).back(), kStartFailed);
}

// The mods folder is scanned once the window exists: a texture pack opens with default settings, a broken
// container is listed with its error and anything else is skipped. Checked with SDL's dummy window and with a
// real X window (under an X server of the test's own).
TEST(Program, ScansTheModsFolderAtStart) {
    for (bool under_xvfb : {false, true}) {
        SCOPED_TRACE(under_xvfb);
        TestFolder home;
        const fs::path mods = data_folder(home) / "mods";
        fs::create_directories(mods / "src");
        write_file(mods / "src" / "prismo.json", "{}");
        // Zipping from inside src stores prismo.json at the root of the archive, without a folder
        // prefix, while ../pack.pmz puts the archive itself in the mods folder.
        const std::string zip = "cd '" + (mods / "src").string() + "' && zip -qX ../pack.pmz prismo.json";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        // Leaves just the pack, the broken container and the note for the scan to meet.
        fs::remove_all(mods / "src");
        write_file(mods / "broken.nvm", "not an archive");
        write_file(mods / "notes.txt", "hello");
        platform::ChildResult r;
        // Declared outside the branch so that the display stays in scope while the program runs;
        // it is started only in the second pass.
        platform::testing::Xvfb xvfb;
        if (under_xvfb) {
            ASSERT_TRUE(xvfb.start()) << "Xvfb could not be started";
            // The start's error box goes to a stand-in zenity that answers at once, as a player's click would.
            const fs::path bin = home.path() / "bin";
            fs::create_directories(bin);
            write_file(bin / "zenity", "#!/bin/sh\nexit 0\n");
            fs::permissions(bin / "zenity", fs::perms::owner_all);
            const char* path = std::getenv("PATH");
            r = run_in_home(
                home.path(), {"/usr/bin/timeout", "--kill-after=10", "120", kProgram.string()},
                // With no Vulkan driver the renderer fails in order after the scan instead of waiting
                // for the launcher.
                {"DISPLAY=" + xvfb.display(), "SDL_VIDEODRIVER=x11", "VK_ICD_FILENAMES=/nonexistent/icd.json",
                 "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
        } else {
            r = run_program(home);
        }
        ASSERT_EQ(r.exit_code, 1) << read_file(home.path() / "output.txt");
        const std::string console = read_file(home.path() / "output.txt");
        const std::string driver = under_xvfb ? "x11" : "dummy";
        // Proves that the two passes really used different drivers; otherwise both could pass on
        // the same one.
        EXPECT_NE(read_file(logs(home) / "latest.log").find("\nSDL Video Driver: " + driver + "\n"), std::string::npos);
        // Containers are named without their extension and skipped files with it. The broken one
        // is announced as opening before its error appears, and the error text stops at the
        // parenthesis so the detail after it isn't pinned.
        for (const std::string& line : std::vector<std::string>{
                 "Opening mod pack\n", "Opening mod broken\n", "Skipping non-mod notes.txt\n",
                 "Error opening mod " + (mods / "broken.nvm").string() + ": Mod is an invalid zip file ("}) {
            EXPECT_NE(console.find(line), std::string::npos) << line << console;
        }
        EXPECT_EQ(console.find("Error opening mod " + (mods / "pack.pmz").string()), std::string::npos) << console;
        // The mappings file ships beside the program.
        EXPECT_EQ(console.find("Failed to load controller mappings"), std::string::npos) << console;
    }
}

TEST(Program, NoDisplayAtAllEndsWithStatusOneAndNoCrashReport) {
    TestFolder home;
    // Naming a driver takes the start beyond the "No display found" check and into SDL's own
    // initialisation, which fails because run_in_home removed DISPLAY.
    auto r = run_program(home, {}, {"SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = read_file(logs(home) / "latest.log");
    EXPECT_NE(log.find("\nFailed to initialize SDL2: "), std::string::npos) << log;
    EXPECT_NE(log.find("\n" + kStartFailed + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[note] normal exit"), std::string::npos);
    EXPECT_TRUE(crash_files(logs(home)).empty()) << log;
}

// The inherited standard streams are the console: output reaches them with or without "--show-console".
TEST(Program, OutputReachesTheInheritedStreamsAndTheLog) {
    for (bool show_console : {false, true}) {
        SCOPED_TRACE(show_console);
        TestFolder home;
        std::vector<std::string> args;
        if (show_console) args.push_back("--show-console");
        ASSERT_EQ(run_program(home, args).exit_code, 1);
        // output.txt receives both standard output and standard error, so this shows that the line
        // arrived, not on which stream.
        const std::string line = "[data] folder: " + data_folder(home).string() + "\n";
        EXPECT_NE(read_file(logs(home) / "latest.log").find(line), std::string::npos);
        const std::string console = read_file(home.path() / "output.txt");
        EXPECT_NE(console.find(line), std::string::npos) << console;
        EXPECT_EQ(console.find("[note]"), std::string::npos) << "notes go to the log file only";
    }
}

TEST(Program, SixRunsKeepTheLatestLogAndFourBefore) {
    TestFolder home;
    // Each run's argument marks its log. After six runs, run-6 is in latest.log, run-5 in
    // previous-1.log and run-2 in previous-4.log; the log of run-1 has been dropped.
    for (int run = 1; run <= 6; ++run) {
        auto r = run_program(home, {"run-" + std::to_string(run)});
        ASSERT_EQ(r.exit_code, 1);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(logs(home))) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order. Comparing the complete sorted list also catches a
    // stray file, such as a crash report.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"latest.log", "previous-1.log", "previous-2.log", "previous-3.log",
                                               "previous-4.log"}));
    const std::pair<const char*, const char*> expected[] = {
        {"latest.log", "run-6"}, {"previous-1.log", "run-5"}, {"previous-4.log", "run-2"}};
    for (const auto& [file, run] : expected) {
        // The argument ends the "Command line:" entry, so the space before and the newline after
        // match it as a whole word.
        EXPECT_NE(read_file(logs(home) / file).find(std::string(" ") + run + "\n"), std::string::npos) << file;
    }
}

TEST(Program, StartPrunesCrashFilesBeyondTheNewestTwenty) {
    TestFolder home;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        // Days 10 to 21 keep two digits, so sorting by name also sorts by date.
        const std::string stamp = "crash-202601" + std::to_string(10 + i) + "-120000";
        names.push_back(stamp + ".txt");
        names.push_back(stamp + ".dmp");
    }
    // Counts towards the twenty because of its "crash-" prefix, although it has no time stamp; it
    // sorts last, as 'n' comes after the digits.
    names.push_back("crash-notes.md");
    for (const auto& name : names) write_file(logs(home) / name, "x");
    write_file(logs(home) / "other.txt", "kept");

    ASSERT_EQ(run_program(home).exit_code, 1);
    std::sort(names.begin(), names.end());
    // 25 names less 20 kept means the first five go: both files of the 10th and the 11th, and the
    // .dmp of the 12th, which sorts before its .txt. Pairs are therefore not kept together.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(fs::exists(logs(home) / names[i]), i >= 5) << names[i];
    }
    EXPECT_TRUE(fs::exists(logs(home) / "other.txt"));
}

TEST(Program, DataFolderThatCannotBeMadeEndsWithStatusOne) {
    TestFolder home;
    // An ordinary file holding the folder's name makes creating the folder fail whatever the
    // user's permissions are.
    write_file(data_folder(home), "a file where the folder belongs");
    auto r = run_in_home(home.path(), {kProgram.string()});
    EXPECT_EQ(r.exit_code, 1);
    // The captured streams are the place to look, since no logs folder can exist beneath a plain
    // file.
    const std::string output = read_file(home.path() / "output.txt");
    EXPECT_NE(output.find("[data] cannot create " + data_folder(home).string() + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("The game can't write to its data folder:\n\n" + data_folder(home).string() +
                          "\n\nSettings, your ROM copy and saves are stored there. The path above could not be made "
                          "as a folder: check that you may write to the folders it lies in and that no file has "
                          "taken its name (for the portable version, move the game folder to a folder you can write "
                          "to), then start the game again.\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("crash"), std::string::npos) << "an orderly failure is no crash";
}

// One way of crashing on request through QVC_TEST_CRASH, with the exit status and report it must
// give.
struct TestCrashCase {
    const char* value;
    // 128 plus the signal number when a signal ended the program, otherwise its plain status.
    int exit_code;
    // The "Kind: " line has to come first, because the test derives the log's crash line from
    // entry 0.
    std::vector<std::string> report_lines;  // must appear in the report, in this order
    const char* absent;                     // must not appear in the report
};

TEST(Program, TestCrashLeavesAReportAndTheLogsLastLines) {
    // The cases end differently: abort and the bad write die by their signals, giving 134 and 139
    // on Linux, while the uncaught exception ends with plain status 1.
    const TestCrashCase cases[] = {
        {"abort", 128 + SIGABRT, {"Kind: abort()", "Code: 0xE0000002 (abort())"}, "Detail:"},
        {"throw",
         1,
         {"Kind: std::terminate", "Detail: uncaught exception: QVC_TEST_CRASH test exception",
          "Code: 0xE0000001 (std::terminate)"},
         "Access violation"},
        {"x",
         128 + SIGSEGV,
         {"Kind: unhandled exception", "Detail: SIGSEGV", "Code: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)",
          "Access violation: write at 0000000000000000"},
         "EXCEPTION_STACK_OVERFLOW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TestFolder home;
        // run_in_home first unsets QVC_TEST_CRASH, so a value inherited from the caller can't
        // crash the other tests; the assignment passed here comes later and takes effect.
        auto r = run_in_home(home.path(), {kProgram.string()}, {std::string("QVC_TEST_CRASH=") + c.value});
        EXPECT_EQ(r.exit_code, c.exit_code);
        const auto reports = crash_files(logs(home));
        // Exactly one report, and the test stops otherwise, since reports[0] is read below.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extension(), ".txt");
        const std::string report = read_file(reports[0]);
        EXPECT_EQ(report.rfind("Quorvan Blocks " QVC_PROGRAM_VERSION " crash report\nTime: ", 0), 0u) << report;
        std::size_t at = 0;
        for (const auto& line : c.report_lines) {
            // Searching on from the previous hit enforces the order. A hit sits on the newline
            // before its line, so the newline that ends one line can also begin the next match.
            // After a miss, at is npos and the remaining lines fail too.
            at = report.find("\n" + line + "\n", at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << report;
        }
        EXPECT_EQ(report.find(c.absent), std::string::npos) << report;
        EXPECT_NE(report.find("\nStack (module+offset;"), std::string::npos);
        EXPECT_NE(report.find("\nModules:\n"), std::string::npos);
        EXPECT_NE(report.find("\nLog: " + (logs(home) / "latest.log").string() + "\n"), std::string::npos);

        // The log holds the line printed just before the crash, then the crash line, then the report itself.
        const std::string log = read_file(logs(home) / "latest.log");
        const std::string requested = std::string("[crash] QVC_TEST_CRASH=") + c.value + " requested\n";
        const std::size_t requested_at = log.find(requested);
        ASSERT_NE(requested_at, std::string::npos) << log;
        // substr(6) cuts off "Kind: ", so "Kind: abort()" becomes "[crash] abort() - report: "
        // followed by the report's path.
        const std::size_t crash_line_at =
            log.find("\n[crash] " + c.report_lines[0].substr(6) + " - report: " + reports[0].string() + "\n");
        ASSERT_NE(crash_line_at, std::string::npos) << log;
        EXPECT_LT(requested_at, crash_line_at);
        // The complete report must stand word for word in the log, at or after the crash line.
        EXPECT_NE(log.find(report, crash_line_at), std::string::npos) << log;
        EXPECT_EQ(log.find("[note] normal exit"), std::string::npos);
    }
}

}  // namespace
