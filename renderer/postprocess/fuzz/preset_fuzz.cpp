// Reads arbitrary text as a preset whose references come from the same input; a preset that loads must have a
// sound pass count and passes whose shader paths are set.
#include <cstdlib>

#include "fuzz_files.h"
#include "renderer/postprocess/preset_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRISMO::SlangFX::MemoryFileProvider files;
    addFuzzFiles(data, size, "dir/p.slangp", files);
    PRISMO::SlangFX::Preset preset;
    std::string error;
    if (!PRISMO::SlangFX::loadPreset(files, "dir/p.slangp", preset, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (preset.passes.empty() || preset.passes.size() > PRISMO::SlangFX::MaxPresetPasses) std::abort();
    for (const PRISMO::SlangFX::PresetPass& pass : preset.passes) {
        if (pass.shader.empty() || !(pass.scaleX > 0.0f) || !(pass.scaleY > 0.0f)) std::abort();
    }
    return 0;
}
