// A pass from its preprocessed source to SPIR-V, reflection and, for Direct3D, HLSL text.
#include "renderer/postprocess/pass_compiler.h"

#include <exception>

namespace PRISMO::SlangFX {

namespace {

// Textures and the uniform block are both confined to descriptor set 0, so equal binding numbers
// would claim the same slot. Clashes between two textures are already refused during reflection.
bool checkTextureBindings(const SlangSource& source, const CompiledSlangPass& pass, std::string& error) {
    if (!pass.uniformBlock.present) return true;
    for (const ReflectedTexture& texture : pass.textures) {
        if (texture.binding == pass.uniformBlock.binding) {
            error = source.path + ": texture " + texture.name + " shares the uniform block binding";
            return false;
        }
    }
    return true;
}

}  // namespace

// Starts from an empty pass, so nothing from an earlier compile survives. On false, pass may be
// partly filled and error says why; warnings do not make it fail.
bool compileSlangPass(const SlangSource& source, SlangTarget target, CompiledSlangPass& pass, std::string& error) {
    pass = CompiledSlangPass();
    if (!compileGlslToSpirv(source.vertexSource, false, source.path, pass.vertexSpirv, error) ||
        !compileGlslToSpirv(source.fragmentSource, true, source.path, pass.fragmentSpirv, error)) {
        return false;
    }
    // SPIRV-Cross throws on input it cannot handle, both in reflection and in translation; this
    // turns the exception into an ordinary error result.
    try {
        // Both stages are merged into pass before any HLSL is written, because translateToHlsl
        // assigns registers from the merged result.
        for (const bool isFragment : {false, true}) {
            std::string stageError;
            if (!reflectStage(isFragment ? pass.fragmentSpirv : pass.vertexSpirv, isFragment, pass, stageError)) {
                error = source.path + ": " + stageError;
                return false;
            }
        }
        if (!checkTextureBindings(source, pass, error)) return false;
        if (pass.pushConstants.present && pass.pushConstants.size > GuaranteedPushConstantBytes) {
            pass.warnings.push_back("push constant block is larger than the guaranteed 128 bytes");
        }
        // For any other target the HLSL strings stay empty.
        if (target == SlangTarget::HLSL) {
            translateToHlsl(pass.vertexSpirv, false, pass, pass.vertexHlsl);
            translateToHlsl(pass.fragmentSpirv, true, pass, pass.fragmentHlsl);
        }
    } catch (const std::exception& exception) {
        error = source.path + ": SPIRV-Cross: " + exception.what();
        return false;
    }
    return true;
}

}  // namespace PRISMO::SlangFX
