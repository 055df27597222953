#pragma once
// The presets built into the program: their files, served under "@builtin/" by one process-wide memory provider,
// the list of presets from the built-in manifest, and the notices that credit them.
#include <span>
#include <string>
#include <vector>

#include "renderer/postprocess/file_provider.h"

namespace PRISMO::SlangFX {

struct BuiltinPresetInfo {
    std::string id;    // "builtin:" + the manifest's id
    std::string path;  // "@builtin/" + the manifest's preset path
    std::string name;
    std::string license;
};

// The files embedded by the build, in the order of the built-in table, paths below "@builtin/".
std::span<const BuiltinFile> builtinFileTable();

// Made on first use from the table; read-only afterwards, from any thread.
const MemoryFileProvider& getBuiltinFiles();
const std::vector<BuiltinPresetInfo>& getBuiltinPresets();

// The text of "@builtin/NOTICES.md"; empty when it cannot be read.
std::string getBuiltinNotices();

// The built-in manifest's lines: "id | preset path | display name | licence", '#' comments, blank lines; lines
// with fewer than four fields are skipped.
std::vector<BuiltinPresetInfo> parseBuiltinManifest(const std::string& text);

}  // namespace PRISMO::SlangFX
