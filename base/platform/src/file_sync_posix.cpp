/*
 * Flushes a file or folder to disk with fsync; syncing the folder is what makes a new or renamed
 * entry in it durable.
 */
#include <fcntl.h>
#include <unistd.h>

#include "base/platform/file_sync.h"

namespace platform {

namespace {
bool sync_path(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

bool sync_file(const std::filesystem::path& file) { return sync_path(file, O_RDONLY); }

bool sync_folder(const std::filesystem::path& folder) {
    // The parent path of a bare file name is empty and means the current folder.
    return sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace platform
