#pragma once
// What tests read back as text: a file's bytes, and what a shell command prints (for outside tools such as
// python3 and ImageMagick that check a test's output).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

// The whole file; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The command's standard output; empty when it cannot be run.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace platform::testing
