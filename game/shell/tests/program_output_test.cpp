// Where the program's output goes: the standard streams it inherited, whatever they are (a terminal, a pipe or a
// file), and always the run log; and the order of the start-up steps that SDL's threads care about.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "program_support.h"

extern char** environ;

namespace program_output_test {
namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

const fs::path kProgram = QVC_PROGRAM_PATH;

fs::path latest_log(const TestFolder& home) { return data_folder(home) / "logs" / "latest.log"; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A terminal turns "\n" into "\r\n" on output.
std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The argument list run_in_home uses, under the same limit as the other program tests.
std::vector<std::string> program_argv(const TestFolder& home, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "-u",
                                  "QVC_TEST_CRASH",
                                  "HOME=" + home.path().string(),
                                  "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                  "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy",
                                  "/usr/bin/timeout",
                                  "--kill-after=10",
                                  "120",
                                  kProgram.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Starts the program with the given descriptors as its standard output and standard error; -1 when it failed.
pid_t spawn_with(const std::vector<std::string>& argv, int out_fd, int err_fd) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads until every writer is gone: end of file for a pipe, EIO for a terminal whose other side was closed.
std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

enum class Target { Terminal, Pipe, File };

struct ProgramRun {
    int exit_code = -1;
    std::string shown;  // what reached the inherited standard output and standard error
};

// Runs the program with standard output and standard error both on one terminal, pipe or file.
ProgramRun run_on(Target target, const TestFolder& home, const std::vector<std::string>& args) {
    const auto argv = program_argv(home, args);
    ProgramRun run;
    if (target == Target::File) {
        const fs::path file = home.path() / "shown.txt";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = spawn_with(argv, fd, fd);
        close(fd);
        if (pid < 0) return run;
        run.exit_code = wait_exit_code(pid);
        run.shown = read_file(file);
        return run;
    }
    int reader = -1;
    int writer = -1;
    if (target == Target::Terminal) {
        if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) return run;
        fcntl(reader, F_SETFD, FD_CLOEXEC);
        fcntl(writer, F_SETFD, FD_CLOEXEC);
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return run;
        reader = fds[0];
        writer = fds[1];
    }
    const pid_t pid = spawn_with(argv, writer, writer);
    close(writer);
    if (pid >= 0) {
        run.shown = without_carriage_returns(read_to_end(reader));
        run.exit_code = wait_exit_code(pid);
    }
    close(reader);
    return run;
}

const char* name_of(Target target) {
    switch (target) {
        case Target::Terminal:
            return "terminal";
        case Target::Pipe:
            return "pipe";
        default:
            return "file";
    }
}

// A command-line tool's messages reach whatever its caller gave it, once, and the run log keeps them too.
TEST(ProgramOutput, InstallMessagesReachATerminalAPipeOrAFileOnce) {
    for (const Target target : {Target::Terminal, Target::Pipe, Target::File}) {
        SCOPED_TRACE(name_of(target));
        TestFolder home;
        const fs::path missing = home.path() / "no such image.z64";
        const ProgramRun run = run_on(target, home, {"--install-rom", missing.string()});
        EXPECT_EQ(run.exit_code, 2) << run.shown;
        const std::string message =
            "That file couldn't be opened. Please check that it exists and isn't in use by another program.\n";
        EXPECT_EQ(count_of(run.shown, message), 1u) << run.shown;
        EXPECT_EQ(count_of(read_file(latest_log(home)), message), 1u) << read_file(latest_log(home));
        EXPECT_EQ(run.shown.find("[note]"), std::string::npos) << "notes go to the log file only";
    }
}

TEST(ProgramOutput, FailedPreparationSaysSoOnce) {
    for (const Target target : {Target::Terminal, Target::File}) {
        SCOPED_TRACE(name_of(target));
        TestFolder home;
        const ProgramRun run = run_on(target, home, {"--prepare-game"});
        EXPECT_EQ(run.exit_code, 1) << run.shown;
        const std::string message = "No valid ROM is installed. Select your ROM first.";
        EXPECT_EQ(count_of(run.shown, message), 1u) << run.shown;
        EXPECT_EQ(count_of(read_file(latest_log(home)), message), 1u) << read_file(latest_log(home));
    }
}

// Standard output and standard error that lead to different places stay apart.
TEST(ProgramOutput, EachStreamReachesItsOwnPlace) {
    TestFolder home;
    const fs::path errors = home.path() / "errors.txt";
    const int err_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = spawn_with(program_argv(home, {}), fds[1], err_fd);
    close(fds[1]);
    close(err_fd);
    ASSERT_GE(pid, 0);
    const std::string out = read_to_end(fds[0]);
    close(fds[0]);
    EXPECT_EQ(wait_exit_code(pid), 1);

    const std::string video = "SDL Video Driver: dummy\n";                             // printed on standard output
    const std::string folder = "[data] folder: " + data_folder(home).string() + "\n";  // on standard error
    const std::string err = read_file(errors);
    EXPECT_EQ(count_of(out, video), 1u) << out;
    EXPECT_EQ(out.find(folder), std::string::npos) << out;
    EXPECT_EQ(count_of(err, folder), 1u) << err;
    EXPECT_EQ(err.find(video), std::string::npos) << err;
    const std::string log = read_file(latest_log(home));
    EXPECT_EQ(count_of(log, video), 1u) << log;
    EXPECT_EQ(count_of(log, folder), 1u) << log;
}

// SDL's hint list is walked without a lock by SDL's own threads (the audio device's among them): every hint is set
// before the first SDL subsystem starts, including the one the loaded settings drive. A hint set later is refused
// and says so, which a start-up that loads the settings after opening the audio device would do.
TEST(ProgramStartOrder, EveryHintIsSetBeforeSdlStarts) {
    for (const char* mode : {"On", "Off"}) {
        SCOPED_TRACE(mode);
        TestFolder home;
        write_file(data_folder(home) / "general.json", std::string("{\"background_input_mode\": \"") + mode + "\"}");
        const ProgramRun run = run_on(Target::File, home, {});
        EXPECT_EQ(run.exit_code, 1) << run.shown;
        const std::string log = read_file(latest_log(home));
        // The start went past the audio device and the window system.
        EXPECT_NE(log.find("\nSDL Video Driver: dummy\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("[sdl]"), std::string::npos) << log;
        EXPECT_NE(read_file(data_folder(home) / "general.json").find(mode), std::string::npos);
    }
}

}  // namespace
}  // namespace program_output_test
