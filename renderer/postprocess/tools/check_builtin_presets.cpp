// Build check of the built-in presets: every preset of the built-in manifest is read from the embedded files and
// every pass compiled with glslang, for the SPIR-V and the HLSL target; any error or warning fails the build.
#include <cstdio>

#include "renderer/postprocess/builtin_presets.h"
#include "renderer/postprocess/program.h"

int main() {
    using namespace PRISMO::SlangFX;
    const std::vector<BuiltinPresetInfo>& presets = getBuiltinPresets();
    if (presets.empty()) {
        std::fprintf(stderr, "the built-in manifest lists no preset\n");
        return 1;
    }
    int failures = 0;
    size_t passes = 0;
    for (const BuiltinPresetInfo& preset : presets) {
        for (SlangTarget target : {SlangTarget::SPIRV, SlangTarget::HLSL}) {
            Program program;
            std::string error;
            if (!buildProgram(getBuiltinFiles(), preset.path, target, program, error)) {
                std::fprintf(stderr, "%s: %s\n", preset.id.c_str(), error.c_str());
                failures++;
                continue;
            }
            for (const std::string& warning : program.warnings) {
                std::fprintf(stderr, "%s: warning: %s\n", preset.id.c_str(), warning.c_str());
                failures++;
            }
            passes += program.passes.size();
        }
    }
    if (failures == 0) std::printf("%zu built-in presets, %zu passes compiled\n", presets.size(), passes);
    return failures == 0 ? 0 : 1;
}
