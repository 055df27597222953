// Checking one stage against the chain's resource model and reflecting its blocks and textures.
#include "pass_reflection.h"

#include <algorithm>

namespace PRISMO::SlangFX {

namespace {

using spirv_cross::Compiler;
using spirv_cross::Resource;
using spirv_cross::SPIRType;

// Vertex inputs the chain feeds: Position and TexCoord.
constexpr std::uint32_t VertexInputLocations = 2;

// A missing decoration reads as 0, so a resource without an explicit set, binding or location is
// treated as if it had declared 0.
std::uint32_t decoration(const Compiler& compiler, const Resource& resource, spv::Decoration which) {
    return compiler.has_decoration(resource.id, which) ? compiler.get_decoration(resource.id, which) : 0;
}

// Copies the layout of one block as a single stage declares it. The usedIn flags are left for
// reflectBlock to set.
ReflectedBlock describeBlock(const Compiler& compiler, const Resource& resource) {
    ReflectedBlock block;
    block.present = true;
    block.binding = decoration(compiler, resource, spv::DecorationBinding);
    const SPIRType& type = compiler.get_type(resource.base_type_id);
    // This size ends with the last declared member, so it can differ between stages that declare
    // different members; reflectBlock keeps the larger one.
    block.size = std::uint32_t(compiler.get_declared_struct_size(type));
    for (std::uint32_t i = 0; i < type.member_types.size(); ++i) {
        ReflectedMember member;
        member.name = compiler.get_member_name(resource.base_type_id, i);
        member.offset = compiler.type_struct_member_offset(type, i);
        member.size = std::uint32_t(compiler.get_declared_struct_member_size(type, i));
        member.type = uniformTypeOf(compiler.get_type(type.member_types[i]));
        block.members.push_back(std::move(member));
    }
    return block;
}

// Adds a texture to the list shared by both stages. The same name at the same binding is recorded
// once; the same name at another binding, or another name at a taken binding, is an error. If the
// vertex stage has Source at 2, the fragment stage may repeat it, but may not put a texture Mask
// at 2.
bool reflectTexture(const Compiler& compiler, const Resource& resource, CompiledSlangPass& pass, std::string& error) {
    const std::string& name = resource.name;
    if (decoration(compiler, resource, spv::DecorationDescriptorSet) != 0) {
        error = "texture " + name + " must be in descriptor set 0";
        return false;
    }
    // type_id, unlike base_type_id, keeps the array dimensions, which the next test needs in order
    // to refuse arrays of samplers.
    const SPIRType& type = compiler.get_type(resource.type_id);
    if (!type.array.empty() || type.image.dim != spv::Dim2D || type.image.arrayed || type.image.ms) {
        error = "texture " + name + " must be a single sampler2D";
        return false;
    }
    const std::uint32_t binding = decoration(compiler, resource, spv::DecorationBinding);
    for (const ReflectedTexture& recorded : pass.textures) {
        if (recorded.name == name) {
            if (recorded.binding == binding) return true;
            error = "texture " + name + " has a different binding in each stage";
            return false;
        }
        if (recorded.binding == binding) {
            error = "textures " + recorded.name + " and " + name + " share binding " + std::to_string(binding);
            return false;
        }
    }
    pass.textures.push_back({name, binding});
    return true;
}

// Checks the stage's outer edges: where a fragment stage writes and what a vertex stage reads. The
// varyings passed between the two stages are not examined here.
bool checkStageInterface(const Compiler& compiler, const spirv_cross::ShaderResources& resources, bool isFragment,
                         std::string& error) {
    if (isFragment) {
        for (const Resource& output : resources.stage_outputs) {
            if (decoration(compiler, output, spv::DecorationLocation) != 0) {
                error = "only one fragment output (location 0) is supported";
                return false;
            }
        }
        return true;
    }
    // Builtins such as gl_VertexIndex are not among stage_inputs, so they do not count against the
    // two locations.
    for (const Resource& input : resources.stage_inputs) {
        const std::uint32_t location = decoration(compiler, input, spv::DecorationLocation);
        if (location >= VertexInputLocations) {
            error = "vertex input " + input.name + " uses location " + std::to_string(location) +
                    "; only 0 (Position) and 1 (TexCoord) exist";
            return false;
        }
    }
    return true;
}

}  // namespace

// The pointer refers into members and is invalid once that vector grows; reflectBlock looks it up
// afresh for each member for this reason.
const ReflectedMember* ReflectedBlock::find(const std::string& name) const {
    for (const ReflectedMember& member : members) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

UniformType uniformTypeOf(const SPIRType& type) {
    if (!type.array.empty()) return UniformType::Unknown;
    // Vectors have one column, so vecsize alone picks the entry: vecsize 3 reads index 2, Vec3.
    // Half and double have base types of their own and end as Unknown.
    if (type.basetype == SPIRType::Float && type.columns == 1) {
        constexpr UniformType byComponents[] = {UniformType::Float, UniformType::Vec2, UniformType::Vec3,
                                                UniformType::Vec4};
        return type.vecsize >= 1 && type.vecsize <= 4 ? byComponents[type.vecsize - 1] : UniformType::Unknown;
    }
    // Among the matrices, just the 4x4 float one is known; the others fall through to Unknown.
    if (type.basetype == SPIRType::Float && type.columns == 4 && type.vecsize == 4) return UniformType::Mat4;
    if (type.columns == 1 && type.vecsize == 1 && type.width == 32) {
        if (type.basetype == SPIRType::Int) return UniformType::Int;
        if (type.basetype == SPIRType::UInt) return UniformType::UInt;
    }
    return UniformType::Unknown;
}

// The first stage that has the block supplies it whole; the second is checked against it and
// merged in. On false the block may already hold some of the second stage's members. Push
// constants normally carry no binding, so both sides read 0 and the binding comparison passes.
bool reflectBlock(const Compiler& compiler, const Resource& resource, ReflectedBlock& block, bool isFragment,
                  std::string& error) {
    ReflectedBlock seen = describeBlock(compiler, resource);
    if (!block.present) {
        block = std::move(seen);
    } else {
        if (block.binding != seen.binding) {
            error = "uniform block binding differs between stages";
            return false;
        }
        // The stages may declare different parts of one block. If the vertex stage has a mat4 at
        // offset 0 (64 bytes) and the fragment stage adds a vec4 at offset 64, the merged size is
        // 80 and the vec4 is appended to the members.
        block.size = std::max(block.size, seen.size);
        for (ReflectedMember& member : seen.members) {
            const ReflectedMember* recorded = block.find(member.name);
            if (recorded == nullptr) {
                // A member may be missing from one stage, but one that both declare must agree in
                // offset and size, because a single buffer feeds both.
                block.members.push_back(std::move(member));
            } else if (recorded->offset != member.offset || recorded->size != member.size) {
                error = "uniform member " + member.name + " has a different layout in each stage";
                return false;
            }
        }
    }
    (isFragment ? block.usedInFragment : block.usedInVertex) = true;
    return true;
}

// Called once per stage with the same pass, so the second call also checks that the stages agree.
// Malformed words make SPIRV-Cross throw instead of returning false. On failure, pass may hold
// part of the stage.
bool reflectStage(const std::vector<std::uint32_t>& words, bool isFragment, CompiledSlangPass& pass,
                  std::string& error) {
    const Compiler compiler(words);
    // Without a set of active variables this lists the declared resources, so one that the stage
    // declares but does not use must obey the rules too.
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    // A combined sampler2D is reported under sampled_images; a texture2D or sampler declared on
    // its own lands in the separate lists and is refused.
    if (!resources.storage_buffers.empty() || !resources.storage_images.empty() || !resources.separate_images.empty() ||
        !resources.separate_samplers.empty()) {
        error = "only sampler2D, one uniform block and one push constant block are supported";
        return false;
    }
    // The limit holds per stage; a block in each stage is fine, since reflectBlock merges the two
    // into one.
    if (resources.uniform_buffers.size() > 1) {
        error = "more than one uniform block per stage is not supported";
        return false;
    }
    if (resources.uniform_buffers.size() == 1) {
        const Resource& block = resources.uniform_buffers[0];
        if (decoration(compiler, block, spv::DecorationDescriptorSet) != 0) {
            error = "uniform block must be in descriptor set 0";
            return false;
        }
        if (!reflectBlock(compiler, block, pass.uniformBlock, isFragment, error)) return false;
    }
    if (resources.push_constant_buffers.size() > 1) {
        error = "more than one push constant block";
        return false;
    }
    // A stage without push constants skips the merge, leaving what the other stage recorded
    // untouched.
    if (resources.push_constant_buffers.size() == 1 &&
        !reflectBlock(compiler, resources.push_constant_buffers[0], pass.pushConstants, isFragment, error)) {
        return false;
    }
    for (const Resource& texture : resources.sampled_images) {
        if (!reflectTexture(compiler, texture, pass, error)) return false;
    }
    return checkStageInterface(compiler, resources, isFragment, error);
}

}  // namespace PRISMO::SlangFX
