/*
 * Reads text files from disk and lists the preset files below a folder. DiskFileProvider::read
 * refuses builtin paths, passes the caller's size limit to the platform reader and writes the
 * result only on success. findPresetFiles walks the folder recursively and returns normalized
 * paths in sorted order, or an empty list when the folder cannot be used.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/platform/files.h"
#include "renderer/postprocess/file_provider.h"
#include "renderer/postprocess/paths.h"

namespace PRISMO::SlangFX {

namespace fs = std::filesystem;

bool DiskFileProvider::read(const std::string& path, std::string& out, std::uint64_t maxBytes) const {
    // A name with a NUL inside would open the file named by its first part.
    if (isBuiltinPath(path) || path.find('\0') != std::string::npos) return false;
    std::string text;
    if (platform::read_regular_file(fs::path(path), text, maxBytes).status != platform::FileReadStatus::ok) {
        return false;
    }
    out = std::move(text);
    return true;
}

std::vector<std::string> findPresetFiles(const std::string& folder) {
    std::vector<std::string> found;
    if (folder.empty() || folder.find('\0') != std::string::npos) return found;
    std::error_code error;
    if (!fs::is_directory(fs::path(folder), error)) return found;

    fs::recursive_directory_iterator walk(fs::path(folder), fs::directory_options::skip_permission_denied, error);
    // A failed step sets error and ends the walk; the presets found up to then are still returned.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        if (!walk->is_regular_file(typeError)) continue;  // follows links: a link to a regular file counts
        std::string path = walk->path().string();
        std::replace(path.begin(), path.end(), '\\', '/');
        if (pathExtension(path) == ".slangp") found.push_back(normalizePath(path));
    }
    // Directory iteration has no specified order, so sorting keeps the list the same from run to
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace PRISMO::SlangFX
