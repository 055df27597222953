#pragma once
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "test_folder.h"

// Runs a program with a fresh per-user data folder under `home`, no display (SDL's dummy video and sound drivers)
// and the given extra environment, which may override those. Its standard output and standard error go to
// home / "output.txt".
inline platform::ChildResult run_in_home(const std::filesystem::path& home, const std::vector<std::string>& args,
                                         const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "-u",
                                  "QVC_TEST_CRASH",
                                  "HOME=" + home.string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::run_child(argv, home / "output.txt");
}

// The program's per-user data folder under a test's home.
inline std::filesystem::path data_folder(const qvc::testing::TestFolder& home) {
    return home.path() / "data" / "QuorvanBlocks";
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<std::filesystem::path> crash_files(const std::filesystem::path& logs) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logs, ec)) {
        if (entry.path().filename().string().rfind("crash-", 0) == 0) found.push_back(entry.path());
    }
    return found;
}
