/*
 * Supplies the post-processing tests with fixture bytes, scratch folders and the results of
 * outside commands. Direct fixture reads and the in-memory provider go through the same reading
 * function, so both start from the same bytes. The provider is built on first use and shared by
 * later callers, so fixture files changed after that do not show up in it.
 */
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace postprocess_test {

fs::path fixturePath(const std::string& relative) { return fs::path(POSTPROCESS_FIXTURES) / relative; }

std::string readFixture(const std::string& relative) { return readBytes(fixturePath(relative)); }

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const PRISMO::SlangFX::MemoryFileProvider& builtinFixtures() {
    static const PRISMO::SlangFX::MemoryFileProvider provider = [] {
        // Served the way the program's own files are: from a table of paths and bytes.
        const fs::path root(POSTPROCESS_FIXTURES);
        std::vector<std::pair<std::string, std::string>> contents;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            contents.emplace_back(relative, readFixture(relative));
        }
        // The table holds pointers into the strings of `contents`, so it is filled only after that
        // vector has stopped growing; a reallocation would leave them dangling.
        std::vector<PRISMO::SlangFX::BuiltinFile> table;
        for (const auto& [path, data] : contents) table.push_back({path.c_str(), data.data(), data.size()});
        PRISMO::SlangFX::MemoryFileProvider files;
        PRISMO::SlangFX::addBuiltinFiles(files, table);
        return files;
    }();
    return provider;
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("prismo_postprocess_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // The process id and counter separate live folders, but a finished process may have left one
    // under a reused id.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Without owner rights on the folder its entries could not be removed. The error-code
    // overloads keep a failure from throwing out of the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& relative, const std::string& text) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

ToolRun runTool(const std::string& commandLine) {
    ToolRun run;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, count);
    const int status = ::pclose(pipe);
    // An exit code of 3 is reported as 3; a shell ended by a signal gives -1, like a pipe that
    // never opened.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void writeSpirv(const fs::path& path, const std::vector<std::uint32_t>& words) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * sizeof(std::uint32_t)));
}

}  // namespace postprocess_test
