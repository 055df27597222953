// The render-target format of a pass.
#include "renderer/postprocess/program.h"

namespace PRISMO::SlangFX {

namespace {

// "#pragma format" texts, compared exactly; each renders in the nearest format the chain offers.
constexpr PassFormatName FormatNames[] = {
    {"R8G8B8A8_UNORM", PassFormat::RGBA8},
    {"B8G8R8A8_UNORM", PassFormat::RGBA8},
    {"R8G8B8A8_SRGB", PassFormat::RGBA16F},
    {"B8G8R8A8_SRGB", PassFormat::RGBA16F},
    {"R16_SFLOAT", PassFormat::RGBA16F},
    {"R16G16_SFLOAT", PassFormat::RGBA16F},
    {"R16G16B16A16_SFLOAT", PassFormat::RGBA16F},
    {"R32_SFLOAT", PassFormat::RGBA32F},
    {"R32G32_SFLOAT", PassFormat::RGBA32F},
    {"R32G32B32A32_SFLOAT", PassFormat::RGBA32F},
    {"A2B10G10R10_UNORM_PACK32", PassFormat::A2B10G10R10},
};

}  // namespace

// The span views a constant table with static lifetime, so callers may keep it.
std::span<const PassFormatName> passFormatNames() { return FormatNames; }

// A format named by the shader overrides the preset: "R8G8B8A8_UNORM" gives RGBA8 even with
// floatFramebuffer set. The preset flags count only when the text is empty.
PassFormat choosePassFormat(const std::string& formatText, const PresetPass& settings, std::string& warning) {
    warning.clear();
    if (formatText.empty()) {
        // Either flag is enough for RGBA16F; an sRGB request gets the same float target as the
        // SRGB names in the table.
        return settings.floatFramebuffer || settings.srgbFramebuffer ? PassFormat::RGBA16F : PassFormat::RGBA8;
    }
    for (const PassFormatName& entry : FormatNames) {
        if (entry.text == formatText) return entry.format;
    }
    // An unknown name is not an error: the pass still gets a usable format, and the warning
    // reports the replacement.
    warning = "framebuffer format " + formatText + " is not supported, using RGBA16F";
    return PassFormat::RGBA16F;
}

}  // namespace PRISMO::SlangFX
