#pragma once
// A read-only memory mapping of a whole regular file, so archive readers can take entries straight from the
// mapped bytes without reading the file first.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    explicit MappedFile(const std::filesystem::path& path) { open(path); }
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the file when it is a regular, non-empty file (links followed). On failure prints one line naming
    // the failing step and the system's reason, and stays closed.
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return view_ != nullptr; }
    const std::uint8_t* data() const { return view_; }
    std::uint64_t size() const { return size_; }

private:
    void close();
    int fd_ = -1;
    const std::uint8_t* view_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace platform
