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
    const std::filesystem::path temp = with_suffix(path, ".temp");
    if (!platform::is_regular_file_or_absent(temp)) {
        return std::ofstream();
    }
    return std::ofstream(temp, mode);
}

bool finalize_output_file_with_backup(const std::filesystem::path& path) {
    const auto temp = with_suffix(path, ".temp");
    const auto backup = with_suffix(path, ".bak");
    std::error_code ec;

    // The new content must be on disk before it replaces anything.
    if (!platform::sync_file(temp)) {
        return false;
    }
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status)) {
        std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || !platform::sync_file(backup)) {
            return false;
        }
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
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

}  // namespace vantic
