// The interpretation stage of preset files: the key/value map becomes passes, lookup textures and overrides.
#include <cmath>
#include <set>

#include "renderer/postprocess/paths.h"
#include "renderer/postprocess/preset_file.h"
#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

namespace {

// Keys that are read without a pass number and not taken as parameter overrides.
constexpr std::string_view IgnoredKeys[] = {"feedback_pass", "filter_linear", "wrap_mode"};

// Records which keys have been looked up, because buildPreset takes numeric keys that nobody asked
// for as parameter overrides. A setting must therefore be read through find() even if its value is
// then ignored. The map and the warnings list are held by reference and must outlive the reader.
class KeyReader {
public:
    KeyReader(const ConfigMap& map, std::vector<std::string>& warnings) : map_(map), warnings_(warnings) {}

    // The value of `key`, marking it consumed; null when absent.
    const std::string* find(const std::string& key) {
        const auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        // Marked before the caller parses the value, so a setting with a rejected value can't come
        // back as an override.
        consumed_.insert(key);
        return &found->second;
    }

    // Produces text such as "scale0: invalid value 'abc'".
    void warnInvalid(const std::string& key, const std::string& value, const char* what) {
        warnings_.push_back(key + ": " + what + " '" + value + "'");
    }

    bool consumed(const std::string& key) const { return consumed_.count(key) != 0; }
    std::vector<std::string>& warnings() { return warnings_; }

private:
    const ConfigMap& map_;
    std::vector<std::string>& warnings_;
    std::set<std::string> consumed_;
};

// An absent or unknown value leaves both targets as they were. `second` is null for keys that
// concern one axis.
void readScaleType(KeyReader& keys, const std::string& key, ScaleType& first, ScaleType* second) {
    const std::string* value = keys.find(key);
    if (value == nullptr) return;
    ScaleType type;
    if (!parseScaleType(*value, type)) {
        keys.warnInvalid(key, *value, "unknown value");
        return;
    }
    first = type;
    if (second != nullptr) *second = type;
}

// `n` is the pass number as text. Keys for both axes are read before those for one axis, so the
// more specific key wins: scale0 = 2 with scale_x0 = 3 gives 3 by 2.
void readPassScale(KeyReader& keys, const std::string& n, PresetPass& pass) {
    readScaleType(keys, "scale_type" + n, pass.scaleTypeX, &pass.scaleTypeY);
    readScaleType(keys, "scale_type_x" + n, pass.scaleTypeX, nullptr);
    readScaleType(keys, "scale_type_y" + n, pass.scaleTypeY, nullptr);
    // True when exactly one axis has a type; the other then becomes Source. With only
    // scale_type_x0 given, Y is Source. If neither is given, both stay Unset, so later stages can
    // tell that no scaling was asked for.
    if ((pass.scaleTypeX == ScaleType::Unset) != (pass.scaleTypeY == ScaleType::Unset)) {
        (pass.scaleTypeX == ScaleType::Unset ? pass.scaleTypeX : pass.scaleTypeY) = ScaleType::Source;
    }
    if (const std::string* value = keys.find("scale" + n)) {
        float scale;
        if (parseFloat(*value, scale)) {
            pass.scaleX = pass.scaleY = scale;
        } else {
            keys.warnInvalid("scale" + n, *value, "invalid value");
        }
    }
    // Each key is paired with a pointer to the field it sets, so one loop body serves both axes.
    for (auto [key, axis] :
         {std::make_pair("scale_x" + n, &pass.scaleX), std::make_pair("scale_y" + n, &pass.scaleY)}) {
        if (const std::string* value = keys.find(key)) parseFloat(*value, *axis);
    }
}

// Absent keys leave the defaults of PresetPass in place.
void readPassFlags(KeyReader& keys, const std::string& n, PresetPass& pass) {
    if (const std::string* value = keys.find("alias" + n)) pass.alias = *value;
    if (const std::string* value = keys.find("float_framebuffer" + n)) parseBool(*value, pass.floatFramebuffer);
    if (const std::string* value = keys.find("srgb_framebuffer" + n)) parseBool(*value, pass.srgbFramebuffer);
    if (const std::string* value = keys.find("mipmap_input" + n)) {
        // Both tests are needed: the first says that the value could be read, the second that it
        // is true. An explicit false asks for nothing unsupported and gives no warning.
        if (parseBool(*value, pass.mipmapInput) && pass.mipmapInput) {
            keys.warnings().push_back("mipmap_input" + n + " is not supported; the input is sampled without mipmaps");
        }
    }
    if (const std::string* value = keys.find("frame_count_mod" + n)) parseUnsigned(*value, pass.frameCountMod);
}

// Only a missing shader or a scale that is not positive fails the preset. An unreadable filter or
// wrap mode adds a warning and loading goes on.
bool readPass(KeyReader& keys, const std::string& presetPath, uint32_t index, PresetPass& pass, std::string& error) {
    const std::string n = std::to_string(index);
    const std::string* shader = keys.find("shader" + n);
    // An empty value counts as missing, as there would be no file to load.
    if (shader == nullptr || shader->empty()) {
        error = presetPath + ": missing shader" + n;
        return false;
    }
    pass.shader = *shader;
    if (const std::string* value = keys.find("filter_linear" + n)) {
        // Parsed into a local first, so pass.filter keeps its default unless the value is
        // readable. Presets can thus leave the filter unspecified.
        bool linear;
        if (parseBool(*value, linear)) {
            pass.filter = linear ? PassFilter::Linear : PassFilter::Nearest;
        } else {
            keys.warnInvalid("filter_linear" + n, *value, "invalid value");
        }
    }
    if (const std::string* value = keys.find("wrap_mode" + n)) {
        if (!parseWrapMode(*value, pass.wrapMode)) keys.warnInvalid("wrap_mode" + n, *value, "unknown value");
    }
    // Must run before the check below, which judges the final scale of each axis, whether it came
    // from a key or from the defaults.
    readPassScale(keys, n, pass);
    // "Not positive" also catches a NaN, which no size can be computed from.
    if (!(pass.scaleX > 0.0f) || !(pass.scaleY > 0.0f)) {
        error = presetPath + ": pass " + n + " has a non-positive scale";
        return false;
    }
    readPassFlags(keys, n, pass);
    return true;
}

// The texture's name is itself the key that holds its path, and the options append a suffix to it.
// For a texture LUT the keys are LUT, LUT_linear, LUT_wrap_mode and LUT_mipmap. Only a missing or
// empty path is an error.
bool readTexture(KeyReader& keys, const std::string& presetPath, const std::string& name, PresetTexture& texture,
                 std::string& error) {
    const std::string* path = keys.find(name);
    if (path == nullptr || path->empty()) {
        error = presetPath + ": texture " + name + " has no path";
        return false;
    }
    texture.name = name;
    texture.path = *path;
    if (const std::string* value = keys.find(name + "_linear")) parseBool(*value, texture.linear);
    if (const std::string* value = keys.find(name + "_wrap_mode")) {
        if (!parseWrapMode(*value, texture.wrapMode)) keys.warnInvalid(name + "_wrap_mode", *value, "unknown value");
    }
    if (const std::string* value = keys.find(name + "_mipmap")) parseBool(*value, texture.mipmap);
    return true;
}

}  // namespace

// Works on the merged map, where references are already resolved. On failure `preset` holds
// whatever was read up to that point, so callers must go by the return value.
bool buildPreset(const std::string& path, const ConfigMap& map, Preset& preset, std::string& error) {
    // Cleared before `presetPath` and `keys` bind to its members; assigning to `preset` later
    // would change what they refer to.
    preset = Preset();
    preset.path = normalizePath(path);
    const std::string& presetPath = preset.path;
    KeyReader keys(map, preset.warnings);

    const std::string* countText = keys.find("shaders");
    uint32_t count = 0;
    if (countText == nullptr || !parseUnsigned(*countText, count)) {
        error = presetPath + ": missing or invalid 'shaders' count";
        return false;
    }
    // Checked before the loop, so a huge number in the file can't drive it. A preset without
    // passes is refused too.
    if (count < 1 || count > MaxPresetPasses) {
        error = presetPath + ": unsupported pass count " + std::to_string(count);
        return false;
    }
    // Passes are numbered from 0 without gaps: a count of 3 requires shader0, shader1 and shader2.
    for (uint32_t n = 0; n < count; ++n) {
        PresetPass pass;
        if (!readPass(keys, presetPath, n, pass, error)) return false;
        preset.passes.push_back(std::move(pass));
    }

    // The list is optional, but each name in it must have a path.
    if (const std::string* names = keys.find("textures")) {
        for (const std::string& name : splitList(*names)) {
            PresetTexture texture;
            if (!readTexture(keys, presetPath, name, texture, error)) return false;
            preset.textures.push_back(std::move(texture));
        }
    }
    // Looked up only to mark it consumed; the overrides themselves come from the keys named after
    // each parameter.
    keys.find("parameters");
    for (std::string_view key : IgnoredKeys) {
        // find() runs for each ignored key because it stands first in the condition. That keeps a
        // plain "filter_linear = 1" from becoming an override, while only feedback_pass earns a
        // warning.
        if (keys.find(std::string(key)) != nullptr && key == "feedback_pass") {
            preset.warnings.push_back("feedback_pass is not supported");
        }
    }

    // Has to come after every find() above, since anything unread by now counts as an override.
    // "GAMMA = 2.2" becomes parameters["GAMMA"] = 2.2; leftovers that are not numbers are passed
    // over.
    for (const auto& [key, value] : map) {
        float number;
        if (!keys.consumed(key) && parseFloat(value, number)) preset.parameters[key] = number;
    }
    return true;
}

}  // namespace PRISMO::SlangFX
