/*
 * Serves file texts from memory and chooses between builtin and disk providers by path. addFile
 * and read normalize paths alike, so different spellings of one path meet at the same entry, and
 * adding a path again replaces its text. LayeredFileProvider sends each path to exactly one
 * provider, with no fallback to the other.
 */
#include "renderer/postprocess/file_provider.h"
#include "renderer/postprocess/paths.h"

namespace PRISMO::SlangFX {

void MemoryFileProvider::addFile(const std::string& path, std::string text) {
    files[normalizePath(path)] = std::move(text);
}

bool MemoryFileProvider::read(const std::string& path, std::string& out, std::uint64_t maxBytes) const {
    const auto found = files.find(normalizePath(path));
    if (found == files.end() || found->second.size() > maxBytes) return false;
    out = found->second;
    return true;
}

void addBuiltinFiles(MemoryFileProvider& provider, std::span<const BuiltinFile> table) {
    for (const BuiltinFile& file : table) {
        provider.addFile(std::string(BuiltinRoot) + file.path, std::string(file.data, size_t(file.size)));
    }
}

bool LayeredFileProvider::read(const std::string& path, std::string& out, std::uint64_t maxBytes) const {
    const FileProvider* provider = isBuiltinPath(path) ? builtinProvider : diskProvider;
    // A provider that was not set makes the read fail.
    return provider != nullptr && provider->readFile(path, out, maxBytes);
}

}  // namespace PRISMO::SlangFX
