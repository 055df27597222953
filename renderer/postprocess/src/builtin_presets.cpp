/*
 * Serves the built-in preset files from memory and lists the presets their manifest names. The
 * file provider and the list are each built on first use and then shared, and the list is read
 * through the provider.
 */
#include "renderer/postprocess/builtin_presets.h"

#include "renderer/postprocess/paths.h"
#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

// A line "a | b.txt | c | d" gives "builtin:a", the path BuiltinRoot + "b.txt", then "c" and "d"
// trimmed. Lines with fewer than four fields are skipped; further fields are ignored.
std::vector<BuiltinPresetInfo> parseBuiltinManifest(const std::string& text) {
    constexpr size_t Fields = 4;
    std::vector<BuiltinPresetInfo> presets;
    for (const std::string& rawLine : splitAt(text, '\n')) {
        const std::string line = trim(rawLine);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = splitAt(line, '|');
        if (fields.size() < Fields) continue;
        for (std::string& field : fields) field = trim(field);
        presets.push_back({"builtin:" + fields[0], std::string(BuiltinRoot) + fields[1], fields[2], fields[3]});
    }
    return presets;
}

const MemoryFileProvider& getBuiltinFiles() {
    static const MemoryFileProvider provider = [] {
        MemoryFileProvider files;
        addBuiltinFiles(files, builtinFileTable());
        return files;
    }();
    return provider;
}

const std::vector<BuiltinPresetInfo>& getBuiltinPresets() {
    static const std::vector<BuiltinPresetInfo> presets = [] {
        std::string manifest;
        // Without a manifest the list stays empty for the rest of the run.
        if (!getBuiltinFiles().readFile(std::string(BuiltinRoot) + "manifest.txt", manifest))
            return std::vector<BuiltinPresetInfo>();
        return parseBuiltinManifest(manifest);
    }();
    return presets;
}

std::string getBuiltinNotices() {
    std::string notices;
    getBuiltinFiles().readFile(std::string(BuiltinRoot) + "NOTICES.md", notices);
    return notices;
}

}  // namespace PRISMO::SlangFX
