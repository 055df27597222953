#pragma once
// A folder's names and contents as one comparable value, for tests that check what file operations left behind.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qvc_mods_tests {

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every name below `root` with its content: a link as "-> " and its target, a folder as its name with "/" and "".
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            out[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            out[name] = read_all(it->path());
        } else {
            out[name + "/"] = "";
        }
    }
    return out;
}

// Makes the folder `tree` describes below `root` (the inverse of `tree`).
inline void make_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& names) {
    namespace fs = std::filesystem;
    for (const auto& [name, content] : names) {
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        if (name.back() == '/') {
            fs::create_directories(path);
        } else if (content.rfind("-> ", 0) == 0) {
            fs::create_symlink(content.substr(3), path);
        } else {
            std::ofstream(path, std::ios::binary) << content;
        }
    }
}

}  // namespace qvc_mods_tests
