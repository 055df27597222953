#pragma once
// Run-time shader compiler over the glslang library: HLSL (or GLSL) text to SPIR-V. DXIL and linking of DXIL
// libraries are not available on this platform. All compilation in the process is serialised by one mutex, which
// other users of glslang share.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/interface/render_types.h"

namespace PRISMO {

enum class ShaderLanguage : uint32_t { HLSL, GLSL };

// The process-wide lock around every use of glslang.
std::mutex& shaderCompilerMutex();

class ShaderCompiler {
public:
    // Sets glslang up once per process; when that fails the compiler reports it and compiles nothing.
    ShaderCompiler();

    bool available() const { return available_; }

    // The argument list for a profile and format, as the original compiler took it: "-Qstrip_debug"; for SPIR-V
    // "-spirv", "-fvk-use-dx-layout", then "-fvk-invert-y" for profiles containing "vs", or the ray-tracing target
    // for profiles containing "lib"; for DXIL "-Qstrip_reflect". Plain case-sensitive substring tests.
    static std::vector<std::string> arguments(const std::string& profile, RenderShaderFormat format);

    // Compiles `shaderCode` for the entry point and profile ("vs_6_0", "ps_6_0", "cs_6_0": the stage comes from the
    // prefix) into SPIR-V 1.0. On success `outBlob` receives the module. A compilation error throws
    // std::runtime_error("Shader compilation error: " + glslang's log). Refused requests (DXIL, "lib" or unknown
    // profiles, compiler unavailable) print the reason on standard error. In every failure `outBlob` is untouched.
    void compile(const std::string& shaderCode, const std::string& entryName, const std::string& profile,
                 RenderShaderFormat format, std::vector<uint8_t>& outBlob,
                 ShaderLanguage language = ShaderLanguage::HLSL) const;

    // Linking DXIL libraries: unavailable here; reports it and leaves `outBlob` untouched.
    void link(const std::string& entryName, const std::string& profile, const std::vector<uint8_t>* const* libraries,
              const std::string* libraryNames, uint32_t libraryCount, std::vector<uint8_t>& outBlob) const;

private:
    bool available_ = false;
};

}  // namespace PRISMO
