#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/platform/process.h"

extern char** environ;

namespace platform {

namespace {

// posix_spawn's file actions can close only descriptors we name; close_range in the child is not available
// through it, so every descriptor above stderr that is not close-on-exec gets an explicit close action.
void close_inherited_descriptors(posix_spawn_file_actions_t* actions) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        if (fd <= 2) {
            continue;
        }
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) {
            posix_spawn_file_actions_addclose(actions, fd);
        }
    }
}

// Starts argv[0] (looked up on PATH when it has no folder part) with no shell in between; returns the error
// text, empty on success.
std::string spawn_child(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                        const std::filesystem::path& working_dir, pid_t& pid) {
    if (argv.empty()) {
        return "no program given";
    }
    std::error_code ec;
    std::filesystem::path program = argv[0];
    if (program.is_relative() && program.has_parent_path()) {
        program = std::filesystem::absolute(program, ec);
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    close_inherited_descriptors(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = log_file.empty() ? std::string("/dev/null") : log_file.string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }

    int rc = program.has_parent_path() ? posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ)
                                       : posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc != 0 ? std::string(std::strerror(rc)) : std::string();
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                      const std::filesystem::path& working_dir) {
    ChildResult result;
    pid_t pid = 0;
    result.error = spawn_child(argv, log_file, working_dir, pid);
    if (!result.error.empty()) {
        return result;
    }
    result.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.error = std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_code = 128 + WTERMSIG(status);
    }
    // A program that cannot be executed after the fork reports 127 from the child.
    return result;
}

bool start_child(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    if (!spawn_child(argv, {}, {}, pid).empty()) {
        return false;
    }
    // Reaped on a thread of its own so the caller never waits and no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::filesystem::path find_program(const std::string& name) {
    const char* path_env = std::getenv("PATH");
    if (!path_env) {
        return {};
    }
    std::stringstream dirs(path_env);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) {
            continue;
        }
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace platform
