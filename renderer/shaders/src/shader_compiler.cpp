/*
 * Compiles a single vertex, pixel or compute shader from HLSL or GLSL text into SPIR-V bytes with
 * glslang. Requests that cannot be served are logged and return normally with the output blob
 * untouched, while errors in the shader source are thrown as std::runtime_error, so a caller has
 * to handle both outcomes. The flags from arguments() follow the dxc command line, and compile()
 * reads them back to choose glslang settings. One process-wide mutex serialises the glslang work.
 */
#include "renderer/shaders/shader_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "base/platform/log.h"

namespace PRISMO {

namespace {

// A failed setup is not retried: the lambda returns normally, so call_once counts as done and
// later callers get the same false.
bool initializeGlslangOnce() {
    static std::once_flag once;
    static bool initialized = false;
    std::call_once(once, [] { initialized = glslang::InitializeProcess(); });
    return initialized;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Matches at position 0 only, so "vs_6_0" is a vertex stage while "lib_6_3" has no single stage
// and yields nullopt.
std::optional<EShLanguage> stageOfProfile(const std::string& profile) {
    if (profile.rfind("vs", 0) == 0) return EShLangVertex;
    if (profile.rfind("ps", 0) == 0) return EShLangFragment;
    if (profile.rfind("cs", 0) == 0) return EShLangCompute;
    return std::nullopt;
}

[[noreturn]] void throwCompilationError(const std::string& log) {
    if (log.empty()) throw std::runtime_error("Failed to get shader compiler error");
    throw std::runtime_error("Shader compilation error: " + log);
}

}  // namespace

// compile() locks this non-recursive mutex itself, so a thread that already holds it must not call
// compile().
std::mutex& shaderCompilerMutex() {
    static std::mutex mutex;
    return mutex;
}

ShaderCompiler::ShaderCompiler() {
    available_ = initializeGlslangOnce();
    if (!available_)
        platform::log::print(platform::log::Area::Untagged, "Shader compiler: glslang could not be set up.");
}

// For "vs_6_0" and SPIR-V the result is -Qstrip_debug, -spirv, -fvk-use-dx-layout, -fvk-invert-y,
// in that order.
std::vector<std::string> ShaderCompiler::arguments(const std::string& profile, RenderShaderFormat format) {
    std::vector<std::string> args = {"-Qstrip_debug"};
    if (format == RenderShaderFormat::SPIRV) {
        args.push_back("-spirv");
        args.push_back("-fvk-use-dx-layout");
        if (contains(profile, "vs")) {
            args.push_back("-fvk-invert-y");
        } else if (contains(profile, "lib")) {
            args.push_back("-fspv-target-env=vulkan1.1spirv1.4");
            args.push_back("-fspv-extension=SPV_KHR_ray_tracing");
        }
    } else if (format == RenderShaderFormat::DXIL) {
        args.push_back("-Qstrip_reflect");
    }
    return args;
}

void ShaderCompiler::compile(const std::string& shaderCode, const std::string& entryName, const std::string& profile,
                             RenderShaderFormat format, std::vector<uint8_t>& outBlob, ShaderLanguage language) const {
    if (!available_) {
        platform::log::print(platform::log::Area::Untagged, "Shader compiler: unavailable, glslang was not set up.");
        return;
    }
    if (format != RenderShaderFormat::SPIRV) {
        platform::log::print(platform::log::Area::Untagged,
                             "Shader compiler: only SPIR-V can be produced here (format %u unavailable).",
                             uint32_t(format));
        return;
    }
    const std::optional<EShLanguage> stage = stageOfProfile(profile);
    if (!stage) {
        platform::log::print(platform::log::Area::Untagged,
                             "Shader compiler: profile \"%s\" is not a single vertex, pixel or compute stage.",
                             profile.c_str());
        return;
    }
    const std::vector<std::string> args = arguments(profile, format);
    // The comparison needs the exact spelling used in arguments(); a flag renamed there alone
    // would silently switch its setting off here.
    bool stripDebug = false, invertY = false;
    for (const std::string& arg : args) {
        stripDebug |= arg == "-Qstrip_debug";
        invertY |= arg == "-fvk-invert-y";
    }
    // "-fvk-use-dx-layout" has no glslang equivalent: buffer layouts come from how the source declares them.

    std::lock_guard<std::mutex> lock(shaderCompilerMutex());
    // The lock taken above lasts to the end of the function and is also released when an error is
    // thrown.
    const bool hlsl = language == ShaderLanguage::HLSL;
    glslang::TShader shader(*stage);
    // glslang keeps pointers to the text and its length instead of copying them, so both locals
    // and shaderCode must outlive parse().
    const char* text = shaderCode.c_str();
    const int length = int(shaderCode.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint(entryName.c_str());
    // The source entry is the function looked up in the text, which for GLSL has to be main;
    // entryName then only sets the name in the SPIR-V.
    shader.setSourceEntryPoint(hlsl ? entryName.c_str() : "main");
    shader.setEnvInput(hlsl ? glslang::EShSourceHlsl : glslang::EShSourceGlsl, *stage, glslang::EShClientVulkan,
                       hlsl ? 100 : 450);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setInvertY(invertY);
    // HLSL storage images need not declare a texel format, so they are emitted with an unknown
    // one.
    shader.setNoStorageFormat(hlsl);
    const EShMessages messages =
        EShMessages(EShMsgSpvRules | EShMsgVulkanRules | (hlsl ? EShMsgReadHlsl | EShMsgHlslOffsets : 0));
    if (!shader.parse(GetDefaultResources(), hlsl ? 100 : 450, false, messages)) {
        throwCompilationError(shader.getInfoLog());
    }
    // Declared after the shader so that it is destroyed first, which glslang requires of a program
    // that has shaders added to it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) throwCompilationError(program.getInfoLog());

    glslang::SpvOptions options;
    options.generateDebugInfo = !stripDebug;
    options.stripDebugInfo = stripDebug;
    options.disableOptimizer = true;
    std::vector<unsigned int> words;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(*stage), words, &logger, &options);
    // Code generation reports no status of its own, so an empty word list is taken as failure.
    if (words.empty()) throwCompilationError(logger.getAllMessages());
    // The blob is counted in bytes and first changed here, so an error thrown above leaves its old
    // contents in place.
    outBlob.resize(words.size() * sizeof(unsigned int));
    std::memcpy(outBlob.data(), words.data(), outBlob.size());
}

// Produces no output: the request is logged and outBlob keeps what it held.
void ShaderCompiler::link(const std::string& entryName, const std::string& profile,
                          const std::vector<uint8_t>* const* libraries, const std::string* libraryNames,
                          uint32_t libraryCount, std::vector<uint8_t>& outBlob) const {
    platform::log::print(platform::log::Area::Untagged,
                         "Shader compiler: linking libraries for \"%s\" (%s) is unavailable.", entryName.c_str(),
                         profile.c_str());
}

}  // namespace PRISMO
