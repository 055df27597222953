#pragma once
// Preset files (".slangp"): "key = value" lines, "#reference" lines that pull in other presets, and the record of
// passes, lookup textures and parameter overrides they describe. Fatal problems fail the load with one text;
// values that can be worked around become warnings.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/postprocess/file_provider.h"

namespace PRISMO::SlangFX {

using ConfigMap = std::map<std::string, std::string>;

// References may nest this deep below the preset itself.
inline constexpr int MaxReferenceDepth = 16;
inline constexpr std::uint32_t MaxPresetPasses = 64;

enum class WrapMode : std::uint32_t { ClampToBorder = 0, ClampToEdge = 1, Repeat = 2, MirroredRepeat = 3 };
enum class ScaleType : std::uint32_t { Unset = 0, Source = 1, Viewport = 2, Absolute = 3, Original = 4 };
enum class PassFilter : std::uint32_t { Unspecified = 0, Nearest = 1, Linear = 2 };

struct PresetPass {
    std::string shader;  // resolved path of the shader source
    PassFilter filter = PassFilter::Unspecified;
    WrapMode wrapMode = WrapMode::ClampToBorder;
    ScaleType scaleTypeX = ScaleType::Unset;
    ScaleType scaleTypeY = ScaleType::Unset;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    std::string alias;
    bool floatFramebuffer = false;
    bool srgbFramebuffer = false;
    bool mipmapInput = false;
    std::uint32_t frameCountMod = 0;  // 0: no modulus
};

struct PresetTexture {
    std::string name;
    std::string path;  // resolved
    bool linear = false;
    WrapMode wrapMode = WrapMode::ClampToBorder;
    bool mipmap = false;
};

struct Preset {
    std::string path;  // normalised; names the preset in every fatal message
    std::vector<PresetPass> passes;
    std::vector<PresetTexture> textures;
    std::map<std::string, float> parameters;  // overrides of the shaders' parameters
    std::vector<std::string> warnings;
};

// Reads the preset at `path` and everything it references, then interprets it.
bool loadPreset(const FileProvider& provider, const std::string& path, Preset& preset, std::string& error);

// The same for a preset whose text is already read; its references are still read through `provider`.
bool parsePresetText(const FileProvider& provider, const std::string& path, const std::string& text, Preset& preset,
                     std::string& error);

// Reads `path` and merges it, with its references, into `map`.
bool parsePresetConfig(const FileProvider& provider, const std::string& path, ConfigMap& map, std::string& error,
                       int depth);

// The key/value stage for the text of the file at the normalised `path`: its references are merged first, then its
// own keys over them, with shader and texture paths resolved against the folder of the file that names them.
bool parseConfigText(const FileProvider& provider, const std::string& path, const std::string& text, ConfigMap& map,
                     std::string& error, int depth);

// The interpretation stage: passes, lookup textures, parameter overrides and warnings.
bool buildPreset(const std::string& path, const ConfigMap& map, Preset& preset, std::string& error);

// Value readers; each trims first and compares words without regard to case.
std::string parseValue(std::string_view raw);
std::vector<std::string> splitList(std::string_view text);
bool parseBool(std::string_view text, bool& out);
bool parseWrapMode(std::string_view text, WrapMode& out);
bool parseScaleType(std::string_view text, ScaleType& out);

}  // namespace PRISMO::SlangFX
