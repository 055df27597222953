#pragma once
// What the boot tests on the shipped renderer share: the validation layer kept loaded for the thread checker, the
// standard streams (where the layer writes) sent to a file for the run, and the check that the layer said nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/platform/dynlib.h"

namespace qvc::gamecode::testing {

// The thread checker ignores the validation layer's calls, which it allows only for a library that stays loaded: a
// reference of the test's own keeps the layer in memory after the renderer's instance ends.
inline void keep_validation_layer_loaded() {
    static auto* layer = new platform::DynamicLibrary;
    layer->open("libVkLayer_khronos_validation.so");
}

// Standard output and error go to `path` from `start` until `finish`, which gives back what was written.
class StreamsToFile {
public:
    bool start(const std::filesystem::path& path) {
        path_ = path;
        std::fflush(stdout);
        std::fflush(stderr);
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) return false;
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        dup2(fileno(file_), 1);
        dup2(fileno(file_), 2);
        return true;
    }
    std::string finish() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        std::fclose(file_);
        file_ = nullptr;
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
    FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

// The renderer ran on Vulkan with the validation layer inserted, and the layer reported nothing.
inline void expect_validation_silent(const std::string& output) {
    EXPECT_NE(output.find("[renderer] graphics API: Vulkan"), std::string::npos) << output;
    EXPECT_NE(output.find("Inserted device layer \"VK_LAYER_KHRONOS_validation\""), std::string::npos) << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation"), std::string::npos) << output;
}

}  // namespace qvc::gamecode::testing
