// Reads arbitrary text as a shader source whose includes come from the same input; a source that loads has one
// line in each stage text for every expanded line.
#include <algorithm>
#include <cstdlib>

#include "fuzz_files.h"
#include "renderer/postprocess/shader_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRISMO::SlangFX::MemoryFileProvider files;
    addFuzzFiles(data, size, "dir/s.slang", files);
    PRISMO::SlangFX::SlangSource source;
    std::string error;
    if (!PRISMO::SlangFX::loadSlangSource(files, "dir/s.slang", source, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    if (lines(source.vertexSource) != lines(source.fragmentSource)) std::abort();
    return 0;
}
