/*
 * Runs the platform layer against the real system: environment, files, child processes, a shared
 * library, address space and threads. The dialog tests put a shell script named zenity on the
 * PATH, or leave it out, and judge the result by the arguments the script recorded and the answer
 * it gave. Child processes are observed through files they write into a temporary folder. PATH and
 * DISPLAY belong to the whole process, so the dialog tests put them back before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/platform/dialogs.h"
#include "base/platform/dynlib.h"
#include "base/platform/paths.h"
#include "base/platform/process.h"
#include "base/platform/thread.h"
#include "base/platform/vmem.h"
#include "test_folder.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;

TEST(Paths, ExecutableFolderHoldsThisTest) {
    auto exe = platform::executable_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(std::filesystem::exists(exe));
    EXPECT_EQ(platform::executable_dir(), exe.parent_path());
}

TEST(Paths, UserDataRootFollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the text getenv pointed to. Afterwards old_xdg
    // serves only to tell an unset variable from an empty one.
    std::string saved_xdg = old_xdg ? old_xdg : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(platform::user_data_root(), "/tmp/xdg-data");
    // A relative value counts as none, so the root is derived from HOME instead: /tmp/home-x gives
    // /tmp/home-x/.local/share.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/tmp/home-x", 1);
    EXPECT_EQ(platform::user_data_root(), "/tmp/home-x/.local/share");
    if (old_xdg)
        setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// A stand-in zenity in `dir` that writes its arguments to `record`, one a line, then runs `rest` (shell).
void install_zenity(const TestFolder& dir, const std::filesystem::path& record, const std::string& rest = "") {
    {
        // The inner scope closes the file before anyone runs it: the text must be flushed, and
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream script(dir / "zenity");
        // The quoted "$@" keeps an argument with spaces on one line. The redirection truncates the
        // record, so each run leaves just its own arguments.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record.string() << "'\n" << rest;
    }
    // A file made by ofstream has no execute permission, and could not be started as a program
    // without this.
    std::filesystem::permissions(dir / "zenity", std::filesystem::perms::owner_all);
}

// A display X11 cannot reach: SDL hands the message to zenity (a stand-in here that records its arguments).
TEST(MessageBox, FallsBackToZenityWhenSdlCannotShowIt) {
    TestFolder dir;
    const auto record = dir / "args.txt";
    install_zenity(dir, record);
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* old_display = std::getenv("DISPLAY");
    const std::string saved_display = old_display ? old_display : "";
    setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
    setenv("DISPLAY", ":4242", 1);
    platform::show_message_box("Quorvan Blocks", "Failed to allocate memory!");
    setenv("PATH", saved_path.c_str(), 1);
    if (old_display)
        setenv("DISPLAY", saved_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
    const std::string args = read_file(record);
    // The searched text ends with a newline but has none in front, so it matches whether the title
    // is an argument of its own or follows an option within one.
    EXPECT_NE(args.find("Quorvan Blocks\n"), std::string::npos) << args;
    EXPECT_NE(args.find("Failed to allocate memory!\n"), std::string::npos) << args;
}

// Without zenity on the PATH the file dialog says it cannot be shown, which is not the player's "Cancel".
TEST(FileDialog, WithoutZenityIsUnavailable) {
    TestFolder dir;
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder is empty and replaces the whole PATH, so a zenity installed on the machine is not
    // found either.
    setenv("PATH", dir.path().c_str(), 1);
    std::filesystem::path file;
    std::vector<std::filesystem::path> files;
    EXPECT_EQ(platform::file_dialogs().open_file({}, file), platform::DialogResult::Unavailable);
    EXPECT_EQ(platform::file_dialogs().open_files({}, files), platform::DialogResult::Unavailable);
    EXPECT_EQ(platform::file_dialogs().pick_folder(file), platform::DialogResult::Unavailable);
    EXPECT_EQ(platform::file_dialogs().save_file({}, file), platform::DialogResult::Unavailable);
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(file.empty());
    EXPECT_TRUE(files.empty());
}

// The save dialog asks zenity for a name to write to, with the overwrite check and the filters; the line it prints
// is the answer, and a non-zero exit is the player's "Cancel", which leaves the caller's path alone.
TEST(FileDialog, SaveAsksZenityForANameToWrite) {
    TestFolder dir;
    const auto record = dir / "args.txt";
    const auto cancel = dir / "cancel";
    // The cancel file is the switch between the two runs. While it is missing, the script prints
    // the path and exits with 0; once it exists, the script exits with 1 before printing anything.
    install_zenity(dir, record, "[ -e '" + cancel.string() + "' ] && exit 1\necho '/saves/a shot.png'\n");
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
    const std::vector<platform::FileFilter> filters = {{"PNG Images", "png,apng"}};
    std::filesystem::path chosen;
    const platform::DialogResult saved = platform::file_dialogs().save_file(filters, chosen);
    // Read before the second dialog, which overwrites the record.
    const std::string args = read_file(record);
    std::ofstream(cancel).put('\n');
    std::filesystem::path kept = "/kept.png";
    const platform::DialogResult cancelled = platform::file_dialogs().save_file(filters, kept);
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(saved, platform::DialogResult::Okay);
    EXPECT_EQ(chosen, "/saves/a shot.png");
    // The list "png,apng" turns into the patterns "*.png *.apng" after the filter's name and a
    // bar, all within a single argument.
    EXPECT_EQ(args, "--file-selection\n--save\n--confirm-overwrite\n--file-filter=PNG Images | *.png *.apng\n");
    EXPECT_EQ(cancelled, platform::DialogResult::Cancelled);
    EXPECT_EQ(kept, "/kept.png");
}

TEST(Process, ChildOutputIsAppendedAndStatusReturned) {
    TestFolder dir;
    auto log = dir / "out.log";
    // The temporary stream closes at the end of this statement, so "before" is in the file when
    // the child starts appending.
    std::ofstream(log) << "before\n";
    // The read fails at once when standard input is at its end, which prints no-stdin; with an
    // inherited terminal it would wait for typing.
    auto r = platform::run_child({"/bin/sh", "-c", "echo out; echo err >&2; read x || echo no-stdin; exit 7"}, log);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(read_file(log), "before\nout\nerr\nno-stdin\n");
}

TEST(Process, DescriptorsOfTheParentAreNotInherited) {
    TestFolder dir;
    int fd = ::open((dir / "leak").c_str(), O_CREAT | O_WRONLY, 0644);  // deliberately not close-on-exec
    ASSERT_GE(fd, 0);
    auto log = dir / "fds.log";
    // /proc/self is the ls process itself, which inherits what the shell was given. A leaked
    // descriptor would make the count 5.
    auto r = platform::run_child({"/bin/sh", "-c", "ls /proc/self/fd | wc -l"}, log);
    ::close(fd);
    ASSERT_TRUE(r.started);
    // 0, 1, 2 and the descriptor ls opens to read the folder.
    EXPECT_EQ(read_file(log), "4\n");
}

TEST(Process, MissingProgramIsReported) {
    auto r = platform::run_child({"/nonexistent/tool"}, {});
    // A program that could not be started is told apart from one that ran and returned a non-zero
    // status.
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
}

// The arguments reach the program as they are: no shell expands the quotes, separators or substitutions in them.
TEST(Process, StartedChildTakesItsArgumentsLiterally) {
    TestFolder dir;
    const std::string name = "a b;$(touch x)'\"*";
    ASSERT_TRUE(platform::start_child({"/usr/bin/touch", (dir.path() / name).string()}));
    // start_child reports the start, not the end, so the file may appear later; the loop allows
    // 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.path() / name); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name));
    // Checked after the wait, because a shell would run the substitution before starting touch.
    // Its x would land in the child's working folder, hence the relative path below as well.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(platform::start_child({"/nonexistent/tool"}));
    EXPECT_FALSE(platform::start_child({}));
}

TEST(DynamicLibrary, LoadsSymbolsAndReportsErrors) {
    platform::DynamicLibrary lib;
    EXPECT_FALSE(lib.open("/nonexistent/libnothing.so"));
    EXPECT_FALSE(lib.error().empty());
    ASSERT_TRUE(lib.open("libm.so.6")) << lib.error();
    // symbol gives an untyped address, so the signature written here must match the library's
    // function; nothing checks it.
    auto cos_fn = reinterpret_cast<double (*)(double)>(lib.symbol("cos"));
    ASSERT_NE(cos_fn, nullptr);
    EXPECT_DOUBLE_EQ(cos_fn(0.0), 1.0);
    EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
}

TEST(VirtualMemory, ReserveProtectRelease) {
    // 4 GiB of address space, of which only the first 512 MiB are opened for access below.
    const std::size_t size = std::size_t{1} << 32;
    void* base = platform::reserve_memory(size);
    ASSERT_NE(base, nullptr);
    const std::size_t window = 512u << 20;
    ASSERT_TRUE(platform::protect_memory(base, window, platform::PageAccess::ReadWrite));
    // The last byte of the window must be writable, while the first byte after it must still
    // fault. That second write happens in a death-test child, so the reservation stays usable here
    // and can be released with its full size.
    static_cast<unsigned char*>(base)[window - 1] = 0x5A;
    EXPECT_EQ(static_cast<unsigned char*>(base)[window - 1], 0x5A);
    EXPECT_DEATH(static_cast<volatile unsigned char*>(base)[window] = 1, "");
    EXPECT_TRUE(platform::release_memory(base, size));
}

TEST(Thread, NamesAreCutToFifteenBytes) {
    std::string seen;
    // A thread of its own keeps the runner's name unchanged, and the join makes its result
    // readable here.
    std::thread t([&] {
        platform::set_current_thread_name("Framebuffer Graphics");
        seen = platform::current_thread_name();
    });
    t.join();
    EXPECT_EQ(seen, "Framebuffer Gra");
}

TEST(Thread, BelowNormalPriorityLowersOnlyTheCallingThread) {
    const int before = platform::current_thread_niceness();
    int inside = before;
    bool lowered = false;
    std::thread t([&] {
        lowered = platform::set_current_thread_below_normal_priority();
        inside = platform::current_thread_niceness();
    });
    t.join();
    ASSERT_TRUE(lowered);
    // Niceness rises by 5 but stops at 19, the highest Linux value: 0 becomes 5, and 17 becomes
    // 19.
    EXPECT_EQ(inside, std::min(before + 5, 19));
    EXPECT_EQ(platform::current_thread_niceness(), before);
}

}  // namespace
