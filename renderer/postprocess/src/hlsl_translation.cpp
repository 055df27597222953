// HLSL text of a compiled stage with the chain's fixed register layout.
#include <spirv_cross/spirv_hlsl.hpp>

#include "renderer/postprocess/pass_compiler.h"

namespace PRISMO::SlangFX {

namespace {

// SPIRV-Cross writes shader models as major times ten plus minor, so 50 selects 5.0.
constexpr std::uint32_t HlslShaderModel = 50;
constexpr std::uint32_t UniformBlockRegister = 0;  // b0
constexpr std::uint32_t PushConstantRegister = 1;  // b1

}  // namespace

// Needs a pass into which both stages have already been reflected, since the registers come from
// the merged blocks and textures. SPIRV-Cross reports problems by throwing; compileSlangPass
// catches that.
void translateToHlsl(const std::vector<std::uint32_t>& words, bool isFragment, const CompiledSlangPass& pass,
                     std::string& out) {
    spirv_cross::CompilerHLSL compiler(words);
    spirv_cross::CompilerHLSL::Options hlslOptions;
    hlslOptions.shader_model = HlslShaderModel;
    compiler.set_hlsl_options(hlslOptions);
    spirv_cross::CompilerGLSL::Options common = compiler.get_common_options();
    // Vulkan clip space has Y pointing down and Direct3D has it pointing up, so the vertex stage
    // negates the Y of its position. Depth runs from 0 to w in both, which is why the clip-space
    // fixup below stays off.
    common.vertex.flip_vert_y = !isFragment;
    common.vertex.fixup_clipspace = false;
    compiler.set_common_options(common);

    // Every stage gets the registers of the merged pass, used or not, so both stages agree.
    const spv::ExecutionModel model = isFragment ? spv::ExecutionModelFragment : spv::ExecutionModelVertex;
    if (pass.uniformBlock.present) {
        spirv_cross::HLSLResourceBinding binding;
        binding.stage = model;
        binding.desc_set = 0;
        binding.binding = pass.uniformBlock.binding;
        binding.cbv.register_binding = UniformBlockRegister;
        compiler.add_hlsl_resource_binding(binding);
    }
    if (pass.pushConstants.present) {
        spirv_cross::HLSLResourceBinding binding;
        binding.stage = model;
        // A push constant block has no set or binding of its own; SPIRV-Cross reserves this pair
        // of constants to address it.
        binding.desc_set = spirv_cross::ResourceBindingPushConstantDescriptorSet;
        binding.binding = spirv_cross::ResourceBindingPushConstantBinding;
        binding.cbv.register_binding = PushConstantRegister;
        compiler.add_hlsl_resource_binding(binding);
    }
    // Each texture keeps its binding number for both registers: binding 3 becomes t3 and s3. These
    // cannot clash with b0 and b1, because HLSL numbers each register class separately.
    for (const ReflectedTexture& texture : pass.textures) {
        spirv_cross::HLSLResourceBinding binding;
        binding.stage = model;
        binding.desc_set = 0;
        binding.binding = texture.binding;
        binding.srv.register_binding = texture.binding;
        binding.sampler.register_binding = texture.binding;
        compiler.add_hlsl_resource_binding(binding);
    }
    out = compiler.compile();
}

}  // namespace PRISMO::SlangFX
