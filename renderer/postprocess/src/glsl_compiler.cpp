// GLSL stage texts to SPIR-V with glslang.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <mutex>

#include "renderer/postprocess/pass_compiler.h"
#include "renderer/shaders/shader_compiler.h"

namespace PRISMO::SlangFX {

// Every compile calls this; call_once makes the process-wide glslang setup run a single time, even
// when threads arrive together.
void initializeGlslang() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Parses, links and generates SPIR-V for one stage, holding the shared lock until it returns. On
// failure error names the stage or step along with the tool's log, and words keeps its earlier
// content.
bool compileGlslToSpirv(const std::string& glsl, bool isFragment, const std::string& name,
                        std::vector<std::uint32_t>& words, std::string& error) {
    initializeGlslang();
    // The one lock every glslang user of the process shares.
    std::lock_guard<std::mutex> lock(shaderCompilerMutex());

    const EShLanguage stage = isFragment ? EShLangFragment : EShLangVertex;
    glslang::TShader shader(stage);
    const char* text = glsl.data();
    const int length = int(glsl.size());
    const char* textName = name.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &textName, 1);
    shader.setEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    glslang::TShader::ForbidIncluder includer;
    // The 450 is the version assumed when the text has no #version line; a version in the text
    // takes precedence because forcing is off. ForbidIncluder makes any remaining #include an
    // error, so includes must be expanded beforehand.
    if (!shader.parse(GetDefaultResources(), 450, ENoProfile, false, false, messages, includer)) {
        error = std::string(isFragment ? "fragment" : "vertex") + " stage of " + name + ":\n" + shader.getInfoLog();
        return false;
    }

    // Declared after shader so that it is destroyed first: glslang requires a linked program to go
    // before the shaders added to it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        error = "link of " + name + ":\n" + program.getInfoLog();
        return false;
    }

    glslang::SpvOptions options;
    spv::SpvBuildLogger logger;
    std::vector<unsigned int> generated;
    glslang::GlslangToSpv(*program.getIntermediate(stage), generated, &logger, &options);
    // The generator returns no status, so an empty result is what signals failure here.
    if (generated.empty()) {
        error = "SPIR-V generation failed for " + name + ": " + logger.getAllMessages();
        return false;
    }
    words.assign(generated.begin(), generated.end());
    return true;
}

}  // namespace PRISMO::SlangFX
