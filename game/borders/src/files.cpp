// The two operations that read files; everything else of the border code works on bytes in memory.
#include "base/platform/files.h"

#include "game/borders/borders.h"
#include "game/borders/image.h"

namespace qvcws {

bool Rom::load(const std::string& path, std::string& error) {
    std::vector<std::uint8_t> data;
    if (platform::read_regular_file(path, data).status != platform::FileReadStatus::ok) {
        error = "cannot open " + path;
        return false;
    }
    return assign(data.data(), data.size(), error);
}

bool Borders::loadManifestFile(const std::string& path, std::string& error) {
    std::string text;
    if (platform::read_regular_file(path, text).status != platform::FileReadStatus::ok) {
        error = "cannot open " + path;
        return false;
    }
    return loadManifest(text, error);
}

}  // namespace qvcws
