#include "base/platform/testing/test_paths.h"

#include <mutex>
#include <set>
#include <string>

// Written into the build folder by cmake/QvcTesting.cmake.
extern "C" const char qvc_source_root[];
extern "C" const char qvc_binary_root[];

namespace {

// Each path is made once and kept: callers hold the text for the program's lifetime, from any thread.
const char* joined(const char* root, const char* relative) {
    static std::mutex mutex;
    static std::set<std::string> paths;
    std::string path(root);
    if (*relative != '\0') path += std::string("/") + relative;
    const std::lock_guard<std::mutex> lock(mutex);
    return paths.insert(std::move(path)).first->c_str();
}

}  // namespace

const char* qvc_source_path(const char* relative) { return joined(qvc_source_root, relative); }

const char* qvc_binary_path(const char* relative) { return joined(qvc_binary_root, relative); }
