/*
 * Finds the running program, the user's data folder and whether a folder accepts new files,
 * answering with an empty path or false when it cannot.
 */
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/platform/paths.h"

namespace platform {

std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : path;
}

std::filesystem::path executable_dir() {
    auto path = executable_path();
    return path.empty() ? path : path.parent_path();
}

std::filesystem::path user_data_root() {
    // A relative XDG_DATA_HOME is ignored and HOME decides: /home/u gives /home/u/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return {};
}

bool folder_is_writable(const std::filesystem::path& folder) {
    // access() answers for the real user and ignores read-only mounts, so try creating a file instead.
    std::string probe = (folder / ".write-probe-XXXXXX").string();
    // mkstemp writes the chosen name into probe, which unlink needs below.
    int fd = mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace platform
