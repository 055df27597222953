#pragma once
// Shared by the post-processing tests: the fixture files, a private temporary folder and outside tools.
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/postprocess/file_provider.h"

namespace postprocess_test {

std::filesystem::path fixturePath(const std::string& relative);
std::string readFixture(const std::string& relative);
std::string readBytes(const std::filesystem::path& path);

// Every fixture file under "@builtin/", as the built-in files are served.
const PRISMO::SlangFX::MemoryFileProvider& builtinFixtures();

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    // Writes `text` under `relative`, making folders as needed; returns the full path.
    std::string write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs a command line through the shell and collects what it prints.
ToolRun runTool(const std::string& commandLine);

// Writes SPIR-V words to a file.
void writeSpirv(const std::filesystem::path& path, const std::vector<std::uint32_t>& words);

}  // namespace postprocess_test
