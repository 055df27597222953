/*
 * Provides the enabled flag that presets share in their JSON form, and reads and writes whole JSON
 * documents. File and parse failures are logged and returned as false, so callers need not catch
 * parse errors. Saving first copies the old contents to a ".bak" beside the file, then replaces
 * the file.
 */
#include "renderer/presets/preset_library.h"

#include "base/platform/files.h"
#include "base/platform/log.h"

namespace PRISMO {

using platform::log::Area;

bool PresetBase::readJson(const nlohmann::json& json) {
    // An absent flag reads as disabled.
    enabled = json.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(nlohmann::json& json) const {
    json["enabled"] = enabled;
    return true;
}

namespace preset_files {

std::string pathText(const std::filesystem::path& path) {
    // u8string gives UTF-8 in char8_t since C++20; the bytes are copied into the char string that
    // the log needs.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool readDocument(const std::filesystem::path& path, nlohmann::json& document) {
    std::string text;
    if (platform::read_regular_file(path, text).status != platform::FileReadStatus::ok) {
        platform::log::print(Area::Untagged, "Unable to open file at %s.", pathText(path).c_str());
        return false;
    }
    try {
        // A failed parse throws before the assignment, so document keeps its old value.
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        reportUnreadable(path, error.what());
        return false;
    }
    return true;
}

bool writeDocument(const std::filesystem::path& path, const nlohmann::json& document) {
    // Serialised before any file is touched, because dump throws on invalid UTF-8.
    const std::string text = document.dump(4) + "\n";
    std::string previous;
    const platform::FileReadResult old = platform::read_regular_file(path, previous);
    if (old.status == platform::FileReadStatus::ok) {
        std::filesystem::path backup = path;
        backup += ".bak";
        // The backup must succeed first; otherwise the file stays as it was.
        if (const int error = platform::replace_file(backup, previous); error != 0) {
            platform::log::print(Area::Untagged, "Error when saving file to %s: %s.", pathText(backup).c_str(),
                                 platform::error_text(error).c_str());
            return false;
        }
    } else if (old.status != platform::FileReadStatus::missing) {
        // The file exists but can't be read, so no backup can be made and it is not overwritten.
        platform::log::print(Area::Untagged, "Unable to save file to %s.", pathText(path).c_str());
        return false;
    }
    if (const int error = platform::replace_file(path, text); error != 0) {
        platform::log::print(Area::Untagged, "Unable to save file to %s: %s.", pathText(path).c_str(),
                             platform::error_text(error).c_str());
        return false;
    }
    return true;
}

void reportUnreadable(const std::filesystem::path& path, const char* what) {
    platform::log::print(Area::Untagged, "Unable to read presets from %s: %s", pathText(path).c_str(), what);
}

}  // namespace preset_files
}  // namespace PRISMO
