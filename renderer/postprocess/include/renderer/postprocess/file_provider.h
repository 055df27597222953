#pragma once
// Where preset files, shader sources and their includes come from: files held in memory (the built-in files),
// files on disk, and the pair that sends "@builtin/" paths to the one and every other path to the other.
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace PRISMO::SlangFX {

inline constexpr std::uint64_t NoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The largest preset, reference, shader source or include read; anything larger reads as missing.
inline constexpr std::uint64_t MaxTextFileBytes = 1u << 20;

class FileProvider {
public:
    virtual ~FileProvider() = default;

    // When the file exists and has at most `maxBytes` bytes, `out` becomes its content, byte for byte, and the
    // result is true; otherwise the result is false and `out` is left as it was.
    bool readFile(const std::string& path, std::string& out, std::uint64_t maxBytes = NoSizeLimit) const {
        return read(path, out, maxBytes);
    }

protected:
    virtual bool read(const std::string& path, std::string& out, std::uint64_t maxBytes) const = 0;
};

class MemoryFileProvider : public FileProvider {
public:
    // Stores `text` under the normalised path, replacing what was there.
    void addFile(const std::string& path, std::string text);

    std::map<std::string, std::string> files;

protected:
    bool read(const std::string& path, std::string& out, std::uint64_t maxBytes) const override;
};

// One file built into the program: its path below "@builtin/" with '/' separators, and its bytes.
struct BuiltinFile {
    const char* path;
    const char* data;  // not terminated
    std::uint64_t size;
};

// Adds every file of `table` to `provider` as "@builtin/" + its path.
void addBuiltinFiles(MemoryFileProvider& provider, std::span<const BuiltinFile> table);

// Reads regular files from disk; never a "@builtin/" path.
class DiskFileProvider : public FileProvider {
protected:
    bool read(const std::string& path, std::string& out, std::uint64_t maxBytes) const override;
};

// Routes "@builtin/" paths to `builtinProvider` and every other path to `diskProvider`; neither is owned and a
// missing one fails its reads.
class LayeredFileProvider : public FileProvider {
public:
    LayeredFileProvider(const FileProvider* builtin, const FileProvider* disk)
        : builtinProvider(builtin), diskProvider(disk) {}

    const FileProvider* builtinProvider = nullptr;
    const FileProvider* diskProvider = nullptr;

protected:
    bool read(const std::string& path, std::string& out, std::uint64_t maxBytes) const override;
};

// Every ".slangp" file (any case) below `folder`, normalised and in byte order; empty when `folder` is not a
// folder. A walk that fails part-way returns what it found until then.
std::vector<std::string> findPresetFiles(const std::string& folder);

}  // namespace PRISMO::SlangFX
