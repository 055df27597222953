/*
 * Shows error boxes and file choosers by running a helper program and reading what it prints.
 * run_capture starts the program and waits for it to end, so the calling thread is blocked while
 * the dialog is open. show_message_box falls back on SDL's own box, while ZenityDialogs turns the
 * exit code and the printed paths into a DialogResult. file_dialogs hands out that backend unless
 * set_file_dialogs has put another in its place.
 */
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/platform/dialogs.h"
#include "base/platform/log.h"
#include "base/platform/process.h"

extern char** environ;

namespace platform {

namespace {

struct Captured {
    bool started = false;
    int exit_code = -1;
    std::string out;
};

// Runs a program with an argv array (never a shell) and collects its standard output.
Captured run_capture(const std::vector<std::string>& argv) {
    Captured result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return result;
    }
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps it while
    // the original pipe ends close by themselves.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This process must drop its copy of the write end, or the read loop below would never see the
    // end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    result.started = true;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof(buffer))) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Waiting only after the output is drained avoids a deadlock with a child that is blocked on a
    // full pipe.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and yields -1, which ZenityDialogs::run
    // reports as Cancelled like any other nonzero code.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

void show_message_box(const std::string& title, const std::string& text) {
    platform::log::print(platform::log::Area::Untagged, "%s: %s", title.c_str(), text.c_str());
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Without a display the log line above is the only trace of the message.
    if (!(display && *display) && !(wayland && *wayland)) return;
    // The box runs in a program of its own, started without a fork of this process: SDL's own X11 box forks and
    // draws in the copy, which hangs when another thread held a lock at that moment (as after a crash).
    if (const std::filesystem::path zenity = find_program("zenity"); !zenity.empty()) {
        // Once the program has started its exit code is ignored, so SDL's box appears only when
        // zenity is absent or cannot be run.
        if (run_capture({zenity.string(), "--error", "--no-markup", "--title", title, "--text", text}).started) return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

namespace {

// A filter named Images with the patterns "png,jpg" becomes "--file-filter=Images | *.png *.jpg".
// The pieces between commas are used as they are, so they must be bare extensions without a dot or
// blanks.
std::vector<std::string> filter_args(const std::vector<FileFilter>& filters) {
    std::vector<std::string> args;
    for (const auto& filter : filters) {
        std::string spec = filter.name + " |";
        std::stringstream patterns(filter.patterns);
        std::string ext;
        while (std::getline(patterns, ext, ',')) {
            spec += " *." + ext;
        }
        args.push_back("--file-filter=" + spec);
    }
    return args;
}

class ZenityDialogs final : public FileDialogBackend {
public:
    DialogResult open_file(const std::vector<FileFilter>& filters, std::filesystem::path& out) override {
        return run_one({}, filters, out);
    }
    DialogResult open_files(const std::vector<FileFilter>& filters, std::vector<std::filesystem::path>& out) override {
        // Zenity's default separator, |, can occur in a path; a newline matches the line splitting
        // in run.
        return run({"--multiple", "--separator=\n"}, filters, out);
    }
    DialogResult pick_folder(std::filesystem::path& out) override { return run_one({"--directory"}, {}, out); }
    DialogResult save_file(const std::vector<FileFilter>& filters, std::filesystem::path& out) override {
        return run_one({"--save", "--confirm-overwrite"}, filters, out);
    }

private:
    DialogResult run_one(std::vector<std::string> extra, const std::vector<FileFilter>& filters,
                         std::filesystem::path& out) {
        std::vector<std::filesystem::path> paths;
        const DialogResult r = run(std::move(extra), filters, paths);
        // run returns Okay only with at least one path, so front is valid; on any other result out
        // keeps its value.
        if (r == DialogResult::Okay) out = paths.front();
        return r;
    }
    DialogResult run(std::vector<std::string> extra, const std::vector<FileFilter>& filters,
                     std::vector<std::filesystem::path>& out) {
        auto zenity = find_program(file_dialog_program);
        if (zenity.empty()) {
            return DialogResult::Unavailable;
        }
        std::vector<std::string> argv{zenity.string(), "--file-selection"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto f = filter_args(filters);
        argv.insert(argv.end(), f.begin(), f.end());
        Captured c = run_capture(argv);
        if (!c.started) return DialogResult::Error;
        if (c.exit_code != 0) return DialogResult::Cancelled;
        std::stringstream lines(c.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty()) out.emplace_back(line);
        }
        return out.empty() ? DialogResult::Cancelled : DialogResult::Okay;
    }
};

ZenityDialogs g_zenity;
FileDialogBackend* g_dialogs = nullptr;

}  // namespace

FileDialogBackend& file_dialogs() { return g_dialogs ? *g_dialogs : g_zenity; }

// The pointer is not owned: the backend must outlive its use here, and nullptr brings the zenity
// one back.
void set_file_dialogs(FileDialogBackend* backend) { g_dialogs = backend; }

}  // namespace platform
