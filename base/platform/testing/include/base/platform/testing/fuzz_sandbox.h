#pragma once
// A folder of its own for each fuzzing process that writes files, under the working folder (the test's own):
// emptied when made, removed when the run ends, so that nothing is left in the system's temporary folder.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace platform::testing {

class FuzzSandbox {
public:
    explicit FuzzSandbox(const std::string& name)
        : root_(std::filesystem::absolute(name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~FuzzSandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FuzzSandbox(const FuzzSandbox&) = delete;
    FuzzSandbox& operator=(const FuzzSandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace platform::testing
