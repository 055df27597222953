/*
 * Lists the presets a user can pick and turns a picked name back into a file path. The built-in
 * ones come first, then those of the search directory, taken from its manifest or, if that can't
 * be read, from a scan. File ids are "file:" plus a path relative to the directory, which
 * resolvePresetPath turns back into the full path. The directory is copied under the lock, so
 * reading files does not hold it.
 */
#include "base/platform/paths.h"
#include "renderer/postprocess/builtin_presets.h"
#include "renderer/postprocess/paths.h"
#include "renderer/postprocess/post_process.h"
#include "renderer/postprocess/text.h"

namespace PRISMO {
namespace {

using namespace SlangFX;

constexpr std::string_view PresetExtension = ".slangp";
constexpr std::string_view FilePrefix = "file:";
constexpr std::string_view BuiltinPrefix = "builtin:";

std::string trimEnd(std::string text, std::string_view characters) {
    const size_t end = text.find_last_not_of(characters);
    // Text made up only of the given characters gives npos and is erased from 0, leaving it empty.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string trimBlanks(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : trimEnd(text.substr(start), " \t");
}

}  // namespace

// The added slash makes the match end at a folder boundary: "shaders" is not taken as the base of
// "shaders2/a". Comparison is plain text, so both paths should be normalized. A path outside the
// base is returned whole.
std::string relativeTo(const std::string& base, const std::string& path) {
    std::string prefix = base;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

std::vector<PostProcessPresetEntry> parseFolderManifest(const std::string& folder, const std::string& text) {
    // Columns in file order. RequiredFields equals License, which is 3, so a line may omit the
    // license but nothing before it.
    enum Field { Id, PresetPath, DisplayName, License, RequiredFields = License };
    std::vector<PostProcessPresetEntry> entries;
    for (const std::string& rawLine : splitAt(text, '\n')) {
        // Dropping '\r' lets manifests with Windows line endings work.
        const std::string line = trimEnd(rawLine, " \r");
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = splitAt(line, '|');
        for (std::string& field : fields) field = trimBlanks(field);
        if (fields.size() < RequiredFields) continue;
        PostProcessPresetEntry entry;
        // Built from the path column, so it matches the id that resolvePresetPath makes for the
        // same file.
        entry.id = std::string(FilePrefix) + normalizePath(fields[PresetPath]);
        entry.name = fields[DisplayName];
        entry.license = fields.size() > License ? fields[License] : std::string();
        entry.path = resolvePath(folder, fields[PresetPath]);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<PostProcessPresetEntry> PostProcess::listPresets() const {
    std::vector<PostProcessPresetEntry> entries;
    for (const BuiltinPresetInfo& preset : getBuiltinPresets()) {
        entries.push_back({preset.id, preset.name, preset.license, preset.path, true});
    }
    const std::string folder = getSearchDirectory();
    if (folder.empty()) return entries;
    std::string manifest;
    // A readable manifest is final: even if it yields no entries, the folder is not scanned.
    if (DiskFileProvider().readFile(resolvePath(folder, "manifest.txt"), manifest, MaxTextFileBytes)) {
        for (PostProcessPresetEntry& entry : parseFolderManifest(folder, manifest)) entries.push_back(entry);
        return entries;
    }
    for (const std::string& path : findPresetFiles(folder)) {
        const std::string relative = relativeTo(folder, path);
        // The size test prevents an unsigned wrap-around for short names. "crt/a.slangp" has 12
        // characters, less 7 for the extension, giving "crt/a".
        const std::string name = relative.size() >= PresetExtension.size()
                                     ? relative.substr(0, relative.size() - PresetExtension.size())
                                     : std::string();
        entries.push_back({std::string(FilePrefix) + relative, name, std::string(), path, false});
    }
    return entries;
}

// Only works out where the preset is; whether the file exists shows when setPreset builds it.
bool PostProcess::resolvePresetPath(const std::string& name, std::string& id, std::string& path,
                                    std::string& error) const {
    // A name with this prefix must equal a known id exactly and never falls back to the disk.
    if (name.starts_with(BuiltinPrefix)) {
        for (const BuiltinPresetInfo& preset : getBuiltinPresets()) {
            if (preset.id == name) {
                id = preset.id;
                path = preset.path;
                return true;
            }
        }
        error = "unknown built-in preset " + name;
        return false;
    }
    const std::string folder = getSearchDirectory();
    // The prefix is optional, so "file:crt/a.slangp" and "crt/a.slangp" lead to the same path and
    // id.
    const std::string relative = name.starts_with(FilePrefix) ? name.substr(FilePrefix.size()) : name;
    path = resolvePath(folder, relative);
    // Tested on the resolved path, as the root may come from the name or from the folder. Built-in
    // files are reached by their ids alone.
    if (isBuiltinPath(path)) {
        error = "invalid preset path " + name;
        return false;
    }
    id = std::string(FilePrefix) + (folder.empty() ? path : relativeTo(folder, path));
    return true;
}

// Normalized so that relativeTo can compare it as text. An empty folder limits the list to
// built-in presets. The preset in use is not affected.
void PostProcess::setSearchDirectory(const std::string& folder) {
    std::lock_guard lock(mutex);
    searchDirectory = folder.empty() ? std::string() : normalizePath(folder);
}

// Takes the lock itself, so callers must not hold it; setPreset gets here through
// resolvePresetPath before it locks.
std::string PostProcess::getSearchDirectory() const {
    std::lock_guard lock(mutex);
    return searchDirectory;
}

}  // namespace PRISMO
