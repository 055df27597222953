#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/runtime/game_registry.h"

// Helpers shared by the tests that write the mod configuration files.
namespace qvc_mods_tests {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder made from a mkdtemp pattern, holding an empty "mod_config" folder and registered as the data
// folder; empty when the folder could not be made.
inline std::filesystem::path make_config_root(std::string pattern) {
    if (mkdtemp(pattern.data()) == nullptr) return {};
    std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "mod_config");
    vantic::register_config_path(root);
    return root;
}

}  // namespace qvc_mods_tests
