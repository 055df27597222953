#pragma once
// Compiling a pass: both stage texts to SPIR-V with glslang, the small resource model of the chain checked and
// reflected with SPIRV-Cross, and, for the HLSL target, both stages translated to HLSL with fixed registers.
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/postprocess/shader_source.h"

namespace PRISMO::SlangFX {

enum class SlangTarget : std::uint32_t { SPIRV = 0, HLSL = 1 };

enum class UniformType : std::uint32_t {
    Unknown = 0,
    Float = 1,
    Int = 2,
    UInt = 3,
    Vec2 = 4,
    Vec3 = 5,
    Vec4 = 6,
    Mat4 = 7
};

// Push-constant blocks larger than this compile with a warning: it is all an implementation must offer.
inline constexpr std::uint32_t GuaranteedPushConstantBytes = 128;

struct ReflectedMember {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    UniformType type = UniformType::Unknown;
};

// A uniform or push-constant block merged over both stages.
struct ReflectedBlock {
    bool present = false;
    bool usedInVertex = false;
    bool usedInFragment = false;
    std::uint32_t binding = 0;  // in descriptor set 0; 0 for a push-constant block
    std::uint32_t size = 0;     // the larger of the two stages' declared sizes
    std::vector<ReflectedMember> members;

    const ReflectedMember* find(const std::string& name) const;
};

struct ReflectedTexture {
    std::string name;
    std::uint32_t binding = 0;  // in descriptor set 0
};

struct CompiledSlangPass {
    std::vector<std::uint32_t> vertexSpirv;
    std::vector<std::uint32_t> fragmentSpirv;
    std::string vertexHlsl;  // empty for the SPIR-V target
    std::string fragmentHlsl;
    ReflectedBlock uniformBlock;
    ReflectedBlock pushConstants;
    std::vector<ReflectedTexture> textures;  // one per sampler name, vertex stage first
    std::vector<std::string> warnings;
};

bool compileSlangPass(const SlangSource& source, SlangTarget target, CompiledSlangPass& pass, std::string& error);

// One stage's GLSL to SPIR-V 1.0 for Vulkan 1.0; `name` names the text in compiler messages. Compilations are
// serialised process-wide.
bool compileGlslToSpirv(const std::string& glsl, bool isFragment, const std::string& name,
                        std::vector<std::uint32_t>& words, std::string& error);

// Checks one stage against the chain's resource model and merges its blocks and textures into `pass`. The error
// carries no path; compileSlangPass adds it. Throws what SPIRV-Cross throws for a module it cannot read.
bool reflectStage(const std::vector<std::uint32_t>& words, bool isFragment, CompiledSlangPass& pass,
                  std::string& error);

// The HLSL (shader model 5.0) text of one stage: the uniform block at b0, push constants at b1, texture binding B at
// tB and sB, the vertex stage's Y flipped. Throws what SPIRV-Cross throws.
void translateToHlsl(const std::vector<std::uint32_t>& words, bool isFragment, const CompiledSlangPass& pass,
                     std::string& out);

// glslang's process set-up, once per process.
void initializeGlslang();

}  // namespace PRISMO::SlangFX
