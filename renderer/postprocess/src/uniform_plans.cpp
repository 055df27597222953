// What each member of a pass's uniform and push-constant blocks receives, decided once per build by its name.
#include "uniform_plans.h"

namespace PRISMO::SlangFX {

namespace {

// The kind of type a value needs, coarser than UniformType: Scalar covers float, int and uint.
enum class Shape { Mat4, Vec4, Scalar };

struct BuiltinUniform {
    std::string_view name;
    UniformSemantic semantic;
    Shape shape;
};

// Names match exactly, and a name listed here is taken before parameters and texture sizes are
// considered. OriginalAspectRotated shares the semantic of OriginalAspect, so both receive the
// same value.
constexpr BuiltinUniform BuiltinUniforms[] = {
    {"MVP", UniformSemantic::MVP, Shape::Mat4},
    {"OutputSize", UniformSemantic::OutputSize, Shape::Vec4},
    {"FinalViewportSize", UniformSemantic::FinalViewportSize, Shape::Vec4},
    {"FrameCount", UniformSemantic::FrameCount, Shape::Scalar},
    {"FrameDirection", UniformSemantic::FrameDirection, Shape::Scalar},
    {"Rotation", UniformSemantic::Rotation, Shape::Scalar},
    {"TotalSubFrames", UniformSemantic::TotalSubFrames, Shape::Scalar},
    {"CurrentSubFrame", UniformSemantic::CurrentSubFrame, Shape::Scalar},
    {"OriginalAspect", UniformSemantic::OriginalAspect, Shape::Scalar},
    {"OriginalAspectRotated", UniformSemantic::OriginalAspect, Shape::Scalar},
    {"OriginalFPS", UniformSemantic::OriginalFPS, Shape::Scalar},
    {"FrameTimeDelta", UniformSemantic::FrameTimeDelta, Shape::Scalar},
};

constexpr std::string_view SizeSuffix = "Size";

bool isScalar(UniformType type) {
    return type == UniformType::Float || type == UniformType::Int || type == UniformType::UInt;
}

bool fits(Shape shape, UniformType type) {
    switch (shape) {
        case Shape::Mat4:
            return type == UniformType::Mat4;
        case Shape::Vec4:
            return type == UniformType::Vec4;
        case Shape::Scalar:
            return isScalar(type);
    }
    // Reached only for a value outside the enumeration, as every Shape returns above.
    return false;
}

std::string shapeWarning(Shape shape, const std::string& name) {
    switch (shape) {
        case Shape::Mat4:
            // The name can be fixed because MVP is the only Mat4 entry in the table.
            return "MVP is not a mat4";
        case Shape::Vec4:
            return name + " is not a vec4, set to zero";
        case Shape::Scalar:
            return name + " is not a scalar, set to zero";
    }
    return {};
}

std::string unknownWarning(const std::string& name) { return "unknown uniform " + name + ", set to zero"; }

// A member named after a texture plus "Size" receives that texture's size.
void planTextureSize(const NameResolver& resolver, const ReflectedMember& member, UniformPlan& plan,
                     std::vector<std::string>& warnings) {
    TextureSemantic texture = TextureSemantic::None;
    std::uint32_t index = 0;
    std::string ignored;
    // The caller has checked that the name ends in the suffix and is longer than it, so
    // "SourceSize" gives "Source" and the result is never empty.
    const std::string textureName = member.name.substr(0, member.name.size() - SizeSuffix.size());
    // Texture names go through the same resolver as the texture bindings, so a size belongs to the
    // same texture the shader samples under that name. Any warning text the resolver returns is
    // dropped here.
    if (resolver.resolveTexture(textureName, texture, index, ignored)) {
        // Kept for each kind, though it tells textures apart only where there can be several, as
        // with pass outputs and user textures.
        plan.index = index;
        switch (texture) {
            case TextureSemantic::Original:
                plan.semantic = UniformSemantic::OriginalSize;
                break;
            case TextureSemantic::Source:
                plan.semantic = UniformSemantic::SourceSize;
                break;
            case TextureSemantic::PassOutput:
                plan.semantic = UniformSemantic::PassOutputSize;
                break;
            case TextureSemantic::User:
                plan.semantic = UniformSemantic::UserTextureSize;
                break;
            case TextureSemantic::None:
                plan.semantic = UniformSemantic::None;
                break;
        }
    } else {
        warnings.push_back(unknownWarning(member.name));
    }
    // Checked last so that it overrides whatever was chosen above: a vec3 SourceSize ends as None.
    // A member with an unknown texture and a wrong type gets both warnings.
    if (member.type != UniformType::Vec4) {
        warnings.push_back(shapeWarning(Shape::Vec4, member.name));
        plan.semantic = UniformSemantic::None;
    }
}

// Tries built-ins, then parameters, then texture sizes, and the first name that matches decides. A
// parameter called "BlurSize" is therefore a parameter and not the size of a texture "Blur". A
// match with the wrong type ends in a warning and does not fall through to the next kind.
UniformPlan planMember(const NameResolver& resolver, const ReflectedMember& member, bool pushConstant,
                       std::vector<std::string>& warnings) {
    UniformPlan plan;
    plan.name = member.name;
    plan.pushConstant = pushConstant;
    plan.offset = member.offset;
    plan.type = member.type;

    for (const BuiltinUniform& builtin : BuiltinUniforms) {
        if (builtin.name != member.name) continue;
        if (fits(builtin.shape, member.type)) {
            plan.semantic = builtin.semantic;
        } else {
            warnings.push_back(shapeWarning(builtin.shape, member.name));
        }
        return plan;
    }
    if (const int parameter = resolver.program.findParameter(member.name); parameter >= 0) {
        if (isScalar(member.type)) {
            plan.semantic = UniformSemantic::Parameter;
            // The position in program.parameters, not a copy of the value, so the plan stays valid
            // when the parameter's value changes.
            plan.index = std::uint32_t(parameter);
        } else {
            warnings.push_back(shapeWarning(Shape::Scalar, member.name));
        }
        return plan;
    }
    // At least one character must precede the suffix, so a member called just "Size" is unknown.
    // The length test has to come first: for a shorter name the subtraction would wrap around and
    // compare would throw.
    if (member.name.size() >= SizeSuffix.size() + 1 &&
        member.name.compare(member.name.size() - SizeSuffix.size(), SizeSuffix.size(), SizeSuffix) == 0) {
        planTextureSize(resolver, member, plan, warnings);
        return plan;
    }
    warnings.push_back(unknownWarning(member.name));
    return plan;
}

}  // namespace

std::vector<UniformPlan> planUniforms(const NameResolver& resolver, const CompiledSlangPass& compiled,
                                      std::vector<std::string>& warnings) {
    std::vector<UniformPlan> plans;
    // false comes first, which puts the uniform block's plans ahead of the push constants'.
    // Offsets count within each block, so a plan needs its pushConstant flag to tell which block
    // is meant.
    for (const bool pushConstant : {false, true}) {
        const ReflectedBlock& block = pushConstant ? compiled.pushConstants : compiled.uniformBlock;
        if (!block.present) continue;
        for (const ReflectedMember& member : block.members) {
            // Members that could not be matched are added too, so the plans follow the members one
            // to one.
            plans.push_back(planMember(resolver, member, pushConstant, warnings));
        }
    }
    return plans;
}

}  // namespace PRISMO::SlangFX
