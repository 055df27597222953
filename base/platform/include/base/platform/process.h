#pragma once
// Child processes: run a program with no standard input and its output appended to a log file.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct ChildResult {
    bool started = false;  // false when the program could not be started at all
    int exit_code = -1;    // exit status, or 128 + signal number when killed by a signal
    std::string error;     // why it did not start
};

// Runs argv[0] with argv; a relative program path is made absolute against the current working directory.
// Standard output and standard error are appended to `log_file` (or discarded when empty); standard input is
// closed. Every other descriptor of this process stays closed in the child. Blocks until the child ends.
ChildResult run_child(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                      const std::filesystem::path& working_dir = {});

// Starts argv[0] (looked up on PATH when it has no folder part) with argv and returns at once; no shell reads the
// arguments. Its input and output go to /dev/null. False when it could not be started.
bool start_child(const std::vector<std::string>& argv);

// Looks a program up on PATH; empty when not found.
std::filesystem::path find_program(const std::string& name);

}  // namespace platform
