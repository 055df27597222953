#pragma once
// A preset made runnable: every pass loaded and compiled, parameters merged and overridden, each pass's output
// format chosen, every sampled texture and every block member resolved to what it receives; and the two per-present
// computations, the pass sizes and the bytes of the uniform and push-constant blocks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/postprocess/pass_compiler.h"
#include "renderer/postprocess/preset_file.h"
#include "renderer/postprocess/shader_source.h"

namespace PRISMO::SlangFX {

// No pass is larger than this on either axis.
inline constexpr std::uint32_t MaxPassExtent = 16384;

enum class PassFormat : std::uint32_t { RGBA8 = 0, RGBA16F = 1, RGBA32F = 2, A2B10G10R10 = 3 };

enum class TextureSemantic : std::uint32_t { None = 0, Original = 1, Source = 2, PassOutput = 3, User = 4 };

enum class UniformSemantic : std::uint32_t {
    None = 0,
    MVP = 1,
    OutputSize = 2,
    FinalViewportSize = 3,
    OriginalSize = 4,
    SourceSize = 5,
    PassOutputSize = 6,
    UserTextureSize = 7,
    FrameCount = 8,
    FrameDirection = 9,
    Rotation = 10,
    TotalSubFrames = 11,
    CurrentSubFrame = 12,
    OriginalAspect = 13,
    OriginalFPS = 14,
    FrameTimeDelta = 15,
    Parameter = 16,
};

struct TextureBindingPlan {
    std::string name;
    std::uint32_t binding = 0;
    TextureSemantic semantic = TextureSemantic::None;
    std::uint32_t index = 0;  // pass for PassOutput, lookup texture for User
    bool linear = false;
    WrapMode wrapMode = WrapMode::ClampToBorder;
};

struct UniformPlan {
    std::string name;
    bool pushConstant = false;  // else a member of the uniform block
    std::uint32_t offset = 0;
    UniformType type = UniformType::Unknown;
    UniformSemantic semantic = UniformSemantic::None;
    std::uint32_t index = 0;  // pass, lookup texture or parameter
};

struct ProgramPass {
    PresetPass settings;
    SlangSource source;
    CompiledSlangPass compiled;
    PassFormat format = PassFormat::RGBA8;
    std::vector<TextureBindingPlan> textureBindings;  // one per reflected texture
    std::vector<UniformPlan> uniforms;                // uniform block members, then push-constant members
};

// A parameter as its first pass declares it, with the value the program starts with.
struct ProgramParameter : ShaderParameter {
    float value = 0.0f;  // `initial` or the preset's override
};

struct Program {
    std::string path;
    Preset preset;
    std::vector<ProgramPass> passes;
    std::vector<ProgramParameter> parameters;
    std::vector<std::string> warnings;

    // Index of the parameter named exactly `name`, -1 when none.
    int findParameter(const std::string& name) const;
};

struct Size2D {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size2D&) const = default;
};

// What one present feeds the uniform plans.
struct FrameState {
    Size2D originalSize;
    Size2D finalViewportSize;
    std::uint32_t frameCount = 0;
    float frameTimeDelta = 0.0f;
    float originalFps = 60.0f;
    std::vector<Size2D> passOutputSizes;  // one per pass
    std::vector<Size2D> textureSizes;     // one per lookup texture
    const float* parameterValues = nullptr;
    std::uint32_t parameterCount = 0;
};

// Resolves the names a pass samples or sizes; it sees only the passes before `passIndex`.
struct NameResolver {
    const Program& program;
    std::uint32_t passIndex = 0;

    // False when the name means nothing; true (also for a None result) otherwise, with a warning or none.
    bool resolveTexture(const std::string& name, TextureSemantic& semantic, std::uint32_t& index,
                        std::string& warning) const;
    int aliasPass(std::string_view name) const;
    int lutIndex(std::string_view name) const;
};

// True when `name` is `prefix`, 1 to 3 decimal digits, then `suffix`; `index` is that number.
bool parseIndexedName(std::string_view name, std::string_view prefix, std::string_view suffix, std::uint32_t& index);

struct PassFormatName {
    std::string_view text;
    PassFormat format;
};

// The "#pragma format" texts a pass may give, each with the format the pass renders in.
std::span<const PassFormatName> passFormatNames();

// The output format of a pass from its "#pragma format" text and framebuffer flags; a warning for a format text
// the chain cannot render.
PassFormat choosePassFormat(const std::string& formatText, const PresetPass& settings, std::string& warning);

bool buildProgram(const FileProvider& provider, const std::string& path, SlangTarget target, Program& program,
                  std::string& error);
bool buildProgramFromPreset(const FileProvider& provider, const Preset& preset, SlangTarget target, Program& program,
                            std::string& error);

// The output size of every pass for an original picture and a viewport.
std::vector<Size2D> computePassSizes(const Program& program, Size2D original, Size2D viewport);

// The bytes of the pass's uniform block and push-constant block for one present.
void writePassUniforms(const ProgramPass& pass, std::uint32_t passIndex, const FrameState& frameState,
                       std::vector<std::uint8_t>& uniformBytes, std::vector<std::uint8_t>& pushConstantBytes);

}  // namespace PRISMO::SlangFX
