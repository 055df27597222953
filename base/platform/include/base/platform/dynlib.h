#pragma once
// Dynamic libraries.
#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the library; on failure returns false and error() tells why.
    bool open(const std::filesystem::path& path);
    void close();
    bool is_open() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    mutable std::string error_;
};

}  // namespace platform
