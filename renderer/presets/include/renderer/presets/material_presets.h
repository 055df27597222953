#pragma once
// Material presets: per-draw-call shading overrides (the extra parameters a set of bits selects), the light preset
// whose lights go with the call, and whether the call takes part in frame interpolation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/interop/rdp_records.h"
#include "renderer/presets/preset_library.h"

namespace interop {

// Every field but the reserved word, under its own name; absent keys take the read defaults.
void to_json(nlohmann::json& json, const ExtraParams& params);
void from_json(const nlohmann::json& json, ExtraParams& params);

}  // namespace interop

namespace PRISMO {

// The layout the shaders read; presets copy fields by these offsets.
static_assert(offsetof(interop::ExtraParams, rspLightDiffuseMix) == 0);
static_assert(offsetof(interop::ExtraParams, ignoreNormalFactor) == 8);
static_assert(offsetof(interop::ExtraParams, specularColor) == 36);
static_assert(offsetof(interop::ExtraParams, specularExponent) == 48);
static_assert(offsetof(interop::ExtraParams, depthDecalBias) == 64);
static_assert(offsetof(interop::ExtraParams, selfLight) == 72);
static_assert(offsetof(interop::ExtraParams, lightGroupMaskBits) == 84);
static_assert(offsetof(interop::ExtraParams, diffuseColorMix) == 88);
static_assert(offsetof(interop::ExtraParams, enabledAttributes) == 104);

// One field a bit of `enabledAttributes` selects: its bit, byte offset and size.
struct MaterialField {
    uint32_t bit;
    uint32_t offset;
    uint32_t size;
};
extern const std::array<MaterialField, 18> kMaterialFields;

class PresetMaterial : public PresetBase {
public:
    interop::ExtraParams description{};
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;

    // False, reading nothing more, for an entry without "description".
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
    // Copies every field whose bit is set into the call's parameters.
    void applyTo(interop::ExtraParams& params) const;
};

using PresetMaterialLibrary = PresetLibrary<PresetMaterial>;

}  // namespace PRISMO
