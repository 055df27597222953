/*
 * Gives each TestFolder a directory of its own through mkdtemp, so tests running side by side do
 * not share files.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards, and whole-file helpers.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TestFolder {
public:
    TestFolder() {
        auto base = std::filesystem::temp_directory_path() / "qvc-settings-test";
        std::filesystem::create_directories(base);
        std::string pattern = (base / "XXXXXX").string();
        // mkdtemp replaces the six X's in place and returns the same buffer, so `pattern` must be
        // writable; path_ copies the text.
        path_ = mkdtemp(pattern.data());
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}
