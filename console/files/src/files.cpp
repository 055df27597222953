#include "console/files/files.h"

#include <system_error>

#include "base/platform/file_sync.h"
#include "base/platform/files.h"

namespace vantic {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// Only a regular file is opened: a stream on a FIFO would wait for a writer forever, and one on a folder throws
// on its first read.
std::ifstream open_regular(const std::filesystem::path& path, std::ios_base::openmode mode) {
    if (!platform::is_regular_file(path)) {
        return std::ifstream();
    }
    return std::ifstream(path, mode);
}

}  // namespace

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream stream = open_regular(path, mode);
    if (stream.is_open()) {
        return stream;
    }
    return open_regular(with_suffix(path, ".bak"), mode);
}

std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return open_regular(with_suffix(path, ".bak"), mode);
}

std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    // Opening a FIFO for writing waits for a reader, and a link would carry the write elsewhere: whatever else
    // holds the temporary name fails the write instead.
    const std::filesystem::path temp = platform::process_temporary_path(path);
    if (!platform::is_regular_file_or_absent(temp)) {
        return std::ofstream();
    }
    return std::ofstream(temp, mode);
}

bool keep_backup(const std::filesystem::path& path, std::uint64_t max_copy_size) {
    std::string previous;
    switch (platform::read_regular_file(path, previous, max_copy_size).status) {
        case platform::FileReadStatus::ok:
            // Written beside the backup and renamed over it: a kill leaves the old backup or the new one, never a
            // truncated copy.
            return platform::replace_file(with_suffix(path, ".bak"), previous) == 0;
        case platform::FileReadStatus::missing:
        case platform::FileReadStatus::too_large:
            return true;
        case platform::FileReadStatus::not_regular:
        case platform::FileReadStatus::failed:
            return false;
    }
    return false;
}

bool finalize_output_file_with_backup(const std::filesystem::path& path) {
    const auto temp = platform::process_temporary_path(path);
    std::error_code ec;

    // The new content must be on disk before it replaces anything.
    if (!platform::sync_file(temp) || !keep_backup(path)) {
        return false;
    }
    // A rename replaces the file in one step, so a crash leaves either the old or the new content.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        return false;
    }
    auto folder = path.parent_path();
    platform::sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
    return true;
}

void remove_stale_temporaries(const std::filesystem::path& data_folder) {
    platform::remove_stale_temporaries(data_folder);
    platform::remove_stale_temporaries(data_folder / "mod_config");
    std::error_code ec;
    const std::filesystem::path saves = data_folder / "saves";
    platform::remove_stale_temporaries(saves);
    // Saves of other games sit one folder deeper.
    for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            platform::remove_stale_temporaries(it->path());
        }
    }
}

}  // namespace vantic
