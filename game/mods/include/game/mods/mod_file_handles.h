#pragma once
// The two kinds of mod container: a zip archive (on disk or in memory) and a folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/mods/mod_errors.h"
#include "game/mods/mod_file_handle.h"

struct zip;

namespace vantic::mods {

// Largest file read from a mod: small for the manifest and thumbnails, which are read at every scan.
std::size_t max_mod_file_size(std::string_view filepath);

class ZipModFileHandle final : public ModFileHandle {
public:
    // FileError when the file cannot be opened, InvalidZip when it is no readable zip archive.
    ZipModFileHandle(const std::filesystem::path& path, ModOpenError& result);
    // The bytes are not copied and must outlive the handle.
    ZipModFileHandle(std::span<const std::uint8_t> bytes, ModOpenError& result);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    // Exact, case-sensitive names with their folder part. An entry above its size cap, shorter or longer than its
    // stated size, or with a bad CRC reads as absent.
    std::vector<char> read_file(const std::string& filepath, bool& exists) const override;
    bool file_exists(const std::string& filepath) const override;

private:
    zip* archive_ = nullptr;
    mutable std::mutex mutex_;  // one archive reader serves every thread
};

class LooseModFileHandle final : public ModFileHandle {
public:
    // FileError when the path's status cannot be read, NotAFileOrFolder when it is not a folder.
    LooseModFileHandle(std::filesystem::path root_path, ModOpenError& result);

    // Names that would leave the folder (absolute, or with a ".." part) read as absent, as do files above their
    // size cap or that cannot be read whole.
    std::vector<char> read_file(const std::string& filepath, bool& exists) const override;
    bool file_exists(const std::string& filepath) const override;

    const std::filesystem::path& root_path() const { return root_path_; }

private:
    std::filesystem::path root_path_;
};

}  // namespace vantic::mods
