// The real program on a display of the test's own: the renderer comes up on the game window with lavapipe under the
// validation layer, and the player's ways out (closing the window, a machine without a Vulkan driver) end in order.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include "base/platform/testing/xvfb_display.h"
#include "program_support.h"
#include "x11_windows.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

const fs::path kProgram = QVC_PROGRAM_PATH;
const std::string kRendererUp = "[renderer] graphics API: Vulkan (requested Auto), device: ";
const std::string kLayerLoaded = "Inserted device layer \"VK_LAYER_KHRONOS_validation\"";

using platform::testing::Xvfb;

fs::path log_file(const TestFolder& home) { return data_folder(home) / "logs" / "latest.log"; }

// A stand-in for zenity, the message box SDL falls back to when it cannot draw its own (this X server has no core
// fonts): it records each box's arguments and answers at once, or, for a player who never answers, stays open with
// its process id in "box.pid".
fs::path make_recording_zenity(const TestFolder& home, bool stays_open) {
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    const std::string boxes = (home.path() / "boxes.txt").string();
    const std::string stay = "echo $$ > '" + (home.path() / "box.pid").string() + "'\nexec sleep 300\n";
    write_file(bin / "zenity", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + boxes +
                                   "'\necho '--- end of box' >> '" + boxes + "'\n" + (stays_open ? stay : ""));
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    return bin;
}

std::vector<std::string> display_environment(const TestFolder& home, const Xvfb& xvfb, const std::string& icd,
                                             bool box_stays_open = false) {
    const char* path = std::getenv("PATH");
    return {"DISPLAY=" + xvfb.display(),
            "SDL_VIDEODRIVER=x11",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
            "PATH=" + make_recording_zenity(home, box_stays_open).string() + ":" + (path ? path : "/usr/bin:/bin"),
            "VK_ICD_FILENAMES=" + icd,
            "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
            "VK_LOADER_DEBUG=layer"};
}

// How long a program asked to end may take. The address-checked build's leak check at exit scans the game's whole
// memory, which took over two minutes beside other tests; a program that hangs is ended by its wrapper's limit first.
constexpr auto kEndLimit = std::chrono::seconds(630);

std::vector<std::string> program_under_limit() {
    return {"/usr/bin/timeout", "--kill-after=10", "600", kProgram.string()};
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) count++;
    return count;
}

// The limit only ends a wait for something that never comes; a loaded machine may take long.
bool wait_for_line(const fs::path& log, const std::string& line, std::future<platform::ChildResult>& run) {
    for (int i = 0; i < 3000; i++) {
        if (read_file(log).find(line) != std::string::npos) return true;
        if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return false;
    }
    return false;
}

// Starts a display and the program on it with lavapipe, and waits until its renderer is up.
::testing::AssertionResult start_until_renderer_up(Xvfb& xvfb, const TestFolder& home,
                                                   std::future<platform::ChildResult>& run,
                                                   bool box_stays_open = false) {
    if (!xvfb.start("1600x1200x24")) return ::testing::AssertionFailure() << "Xvfb could not be started";
    auto env = display_environment(home, xvfb, "/usr/share/vulkan/icd.d/lvp_icd.json", box_stays_open);
    run = std::async(std::launch::async, [&home, env] { return run_in_home(home.path(), program_under_limit(), env); });
    if (wait_for_line(log_file(home), kRendererUp, run)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << read_file(home.path() / "output.txt");
}

TEST(ProgramWindow, PlainStartComesUpOnVulkanAndClosingTheWindowEndsNormally) {
    Xvfb xvfb;
    TestFolder home;
    std::future<platform::ChildResult> run;
    ASSERT_TRUE(start_until_renderer_up(xvfb, home, run));
    // Set up, the program waits for the player to start the game from the launcher.
    EXPECT_EQ(run.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    EXPECT_EQ(close_windows_named(xvfb.display(), "Quorvan Blocks"), 1);
    const platform::ChildResult result = run.get();
    const std::string output = read_file(home.path() / "output.txt");
    const std::string log = read_file(log_file(home));
    EXPECT_EQ(result.exit_code, 0) << output;
    EXPECT_NE(log.find("\n[note] normal exit\n"), std::string::npos) << log;
    EXPECT_NE(output.find(kLayerLoaded), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation"), std::string::npos) << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(home.path() / "boxes.txt")) << read_file(home.path() / "boxes.txt");
    EXPECT_TRUE(crash_files(data_folder(home) / "logs").empty());
}

// A stop request from outside (a terminal's Ctrl+C, a session ending) quits in order like closing the window.
TEST(ProgramWindow, StopSignalsEndARunningProgramNormally) {
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGINT");
        Xvfb xvfb;
        ASSERT_TRUE(xvfb.start("1600x1200x24")) << "Xvfb could not be started";
        TestFolder home;
        auto env = display_environment(home, xvfb, "/usr/share/vulkan/icd.d/lvp_icd.json");
        auto run = std::async(std::launch::async, [&] { return run_in_home(home.path(), program_under_limit(), env); });
        ASSERT_TRUE(wait_for_line(log_file(home), kRendererUp, run)) << read_file(home.path() / "output.txt");
        const long pid = pid_of_window_named(xvfb.display(), "Quorvan Blocks");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), stop), 0);
        ASSERT_EQ(run.wait_for(kEndLimit), std::future_status::ready);
        const platform::ChildResult result = run.get();
        const std::string log = read_file(log_file(home));
        EXPECT_EQ(result.exit_code, 0) << log;
        EXPECT_NE(log.find("\n[note] normal exit\n"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(home.path() / "boxes.txt")) << read_file(home.path() / "boxes.txt");
        EXPECT_TRUE(crash_files(data_folder(home) / "logs").empty()) << log;
    }
}

#ifdef QVC_TESTCART_PROGRAM_PATH
// With the game running, closing the window asks first; a stop request from outside has no one to ask and quits.
TEST(ProgramWindow, StopSignalEndsARunningGameWithoutAsking) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.start("1600x1200x24")) << "Xvfb could not be started";
    TestFolder home;
    auto env = display_environment(home, xvfb, "/usr/share/vulkan/icd.d/lvp_icd.json");
    const fs::path program = QVC_TESTCART_PROGRAM_PATH;
    ASSERT_EQ(run_in_home(home.path(), {program.string(), "--install-rom", QVC_TEST_CARTRIDGE_IMAGE}, env).exit_code, 0)
        << read_file(home.path() / "output.txt");
    const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "600",
                                        program.string(),   "--game",          "qvc"};
    auto run = std::async(std::launch::async, [&] { return run_in_home(home.path(), argv, env); });
    ASSERT_TRUE(wait_for_line(log_file(home), "Initializing vantic heap", run)) << read_file(log_file(home));
    const long pid = pid_of_window_named(xvfb.display(), "Quorvan Blocks");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_EQ(run.wait_for(kEndLimit), std::future_status::ready) << read_file(log_file(home));
    const std::string log = read_file(log_file(home));
    EXPECT_EQ(run.get().exit_code, 0) << log;
    EXPECT_NE(log.find("[sdl] stop requested by a signal; quitting\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n[note] normal exit\n"), std::string::npos) << log;
    EXPECT_TRUE(crash_files(data_folder(home) / "logs").empty()) << log;
}
#endif

TEST(ProgramWindow, NoVulkanDriverShowsOneMessageAndEndsWithStatusOne) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.start("1600x1200x24")) << "Xvfb could not be started";
    TestFolder home;
    const auto env = display_environment(home, xvfb, "/nonexistent/icd.json");
    const platform::ChildResult result = run_in_home(home.path(), program_under_limit(), env);
    const std::string output = read_file(home.path() / "output.txt");
    const std::string log = read_file(log_file(home));
    EXPECT_EQ(result.exit_code, 1) << output;
    const std::string message =
        "An error has been encountered on startup: Unable to initialize Vulkan.\n"
        "Please make sure your GPU drivers and your OS are up to date.";
    const std::string boxes = read_file(home.path() / "boxes.txt");
    EXPECT_EQ(count_of(boxes, "--- end of box"), 1u) << boxes;
    EXPECT_NE(boxes.find("--text\n" + message + "\n"), std::string::npos) << boxes;
    EXPECT_EQ(count_of(output, "[ERROR] "), 1u) << output;
    EXPECT_NE(output.find("[ERROR] " + message + "\n"), std::string::npos) << output;
    EXPECT_NE(log.find("\n[note] start-up failed with exit status 1\n"), std::string::npos) << log;
    EXPECT_TRUE(crash_files(data_folder(home) / "logs").empty()) << log;
}

// Another program destroying the window (as xdotool's windowclose does) is a quit, not a fault.
TEST(ProgramWindow, WindowDestroyedByAnotherProgramEndsAsANormalQuit) {
    Xvfb xvfb;
    TestFolder home;
    std::future<platform::ChildResult> run;
    ASSERT_TRUE(start_until_renderer_up(xvfb, home, run));
    EXPECT_EQ(destroy_windows_named(xvfb.display(), "Quorvan Blocks"), 1);
    ASSERT_EQ(run.wait_for(kEndLimit), std::future_status::ready);
    const platform::ChildResult result = run.get();
    const std::string log = read_file(log_file(home));
    EXPECT_EQ(result.exit_code, 0) << log;
    EXPECT_NE(log.find("[sdl] the game window was destroyed by another program; quitting\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n[note] normal exit\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(home.path() / "boxes.txt")) << read_file(home.path() / "boxes.txt");
    EXPECT_TRUE(crash_files(data_folder(home) / "logs").empty()) << log;
}

// With its X server gone nothing can be shown: the program ends at once, saying why, with no crash report.
TEST(ProgramWindow, LostDisplayEndsAtOnceWithStatusOneAndTheReason) {
    auto xvfb = std::make_unique<Xvfb>();
    TestFolder home;
    std::future<platform::ChildResult> run;
    ASSERT_TRUE(start_until_renderer_up(*xvfb, home, run));
    const std::string display = xvfb->display();
    xvfb.reset();
    ASSERT_EQ(run.wait_for(kEndLimit), std::future_status::ready);
    const platform::ChildResult result = run.get();
    const std::string log = read_file(log_file(home));
    EXPECT_EQ(result.exit_code, 1) << log;
    EXPECT_NE(log.find("[sdl] lost the connection to the display \"" + display + "\"; ending with exit status 1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n[note] display connection lost, exit status 1\n"), std::string::npos) << log;
    EXPECT_TRUE(crash_files(data_folder(home) / "logs").empty()) << log;
}

// A crash whose message the player has not closed yet still lets a stop request end the process.
TEST(ProgramWindow, CrashedProgramWaitingOnItsMessageEndsOnSigterm) {
    Xvfb xvfb;
    TestFolder home;
    std::future<platform::ChildResult> run;
    ASSERT_TRUE(start_until_renderer_up(xvfb, home, run, true));
    const long pid = pid_of_window_named(xvfb.display(), "Quorvan Blocks");
    ASSERT_GT(pid, 0);
    // The fault lands on the main thread, the one that would take the stop request as a quit.
    ASSERT_EQ(syscall(SYS_tgkill, pid_t(pid), pid_t(pid), SIGSEGV), 0);
    for (int i = 0; i < 1200 && !fs::exists(home.path() / "box.pid"); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(fs::exists(home.path() / "box.pid")) << read_file(log_file(home));
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::kill(pid_t(std::stol(read_file(home.path() / "box.pid"))), SIGTERM);
    ASSERT_TRUE(ended) << read_file(log_file(home));
    EXPECT_EQ(run.get().exit_code, 128 + SIGTERM);
    EXPECT_NE(read_file(home.path() / "boxes.txt").find("has stopped because of an error"), std::string::npos);
    EXPECT_EQ(crash_files(data_folder(home) / "logs").size(), 1u);
}

}  // namespace
