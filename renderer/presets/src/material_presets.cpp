/*
 * Stores material presets as JSON and overlays selected parameters of one onto another
 * ExtraParams. The description member goes through the to_json and from_json overloads in
 * namespace interop, while the light tints, scale and flags around it are read and written by
 * PresetMaterial itself. The enabledAttributes bits in the description say which parameters the
 * preset overrides; kMaterialFields maps a bit to the byte range of its field, and applyTo copies
 * the ranges whose bits are set. A new overridable parameter therefore needs a table entry as well
 * as its lines in both JSON functions.
 */
#include "renderer/presets/material_presets.h"

#include <cstring>

#include "renderer/presets/vector_json.h"

namespace interop {

// The key strings must match those in from_json, since a key that isn't found there silently reads
// as its default. The reserved member is left out, so its value does not survive a save. Vector
// members become JSON arrays through the overloads of vector_json.h.
void to_json(nlohmann::json& json, const ExtraParams& p) {
    json = nlohmann::json{{"rspLightDiffuseMix", p.rspLightDiffuseMix},
                          {"ignoreNormalFactor", p.ignoreNormalFactor},
                          {"uvDetailScale", p.uvDetailScale},
                          {"reflectionFactor", p.reflectionFactor},
                          {"reflectionFresnelFactor", p.reflectionFresnelFactor},
                          {"roughnessFactor", p.roughnessFactor},
                          {"refractionFactor", p.refractionFactor},
                          {"shadowCatcherFactor", p.shadowCatcherFactor},
                          {"specularColor", p.specularColor},
                          {"specularExponent", p.specularExponent},
                          {"solidAlphaMultiplier", p.solidAlphaMultiplier},
                          {"shadowAlphaMultiplier", p.shadowAlphaMultiplier},
                          {"depthOrderBias", p.depthOrderBias},
                          {"depthDecalBias", p.depthDecalBias},
                          {"shadowRayBias", p.shadowRayBias},
                          {"selfLight", p.selfLight},
                          {"lightGroupMaskBits", p.lightGroupMaskBits},
                          {"diffuseColorMix", p.diffuseColorMix},
                          {"enabledAttributes", p.enabledAttributes}};
}

// Assigns a default for each absent key, so an empty object is valid input and earlier values of
// these fields do not show through. The specular colour, its exponent and both alpha multipliers
// default to one, and the others to zero.
void from_json(const nlohmann::json& json, ExtraParams& p) {
    p.ignoreNormalFactor = json.value("ignoreNormalFactor", 0.0f);
    p.uvDetailScale = json.value("uvDetailScale", 0.0f);
    p.reflectionFactor = json.value("reflectionFactor", 0.0f);
    p.reflectionFresnelFactor = json.value("reflectionFresnelFactor", 0.0f);
    p.roughnessFactor = json.value("roughnessFactor", 0.0f);
    p.refractionFactor = json.value("refractionFactor", 0.0f);
    p.shadowCatcherFactor = json.value("shadowCatcherFactor", 0.0f);
    p.specularColor = json.value("specularColor", float3{1.0f, 1.0f, 1.0f});
    p.specularExponent = json.value("specularExponent", 1.0f);
    p.solidAlphaMultiplier = json.value("solidAlphaMultiplier", 1.0f);
    p.shadowAlphaMultiplier = json.value("shadowAlphaMultiplier", 1.0f);
    p.depthOrderBias = json.value("depthOrderBias", 0.0f);
    p.depthDecalBias = json.value("depthDecalBias", 0.0f);
    p.shadowRayBias = json.value("shadowRayBias", 0.0f);
    p.selfLight = json.value("selfLight", float3{});
    // The default's type decides what value() converts to: uint32_t keeps a mask of 4294967295
    // intact, where a plain 0 would read it as int.
    p.lightGroupMaskBits = json.value("lightGroupMaskBits", uint32_t(0));
    p.diffuseColorMix = json.value("diffuseColorMix", float4{});
    p.rspLightDiffuseMix = json.value("rspLightDiffuseMix", 0.0f);
    p.enabledAttributes = json.value("enabledAttributes", uint32_t(0));
}

}  // namespace interop

namespace PRISMO {

// Takes offset and size from the struct itself, so the table follows a reordered or resized field
// without edits. The sizeof operand is not evaluated and needs no object.
#define QVC_MATERIAL_FIELD(bit, field)                                                                      \
    MaterialField {                                                                                         \
        bit, uint32_t(offsetof(interop::ExtraParams, field)), uint32_t(sizeof(interop::ExtraParams::field)) \
    }

// Bit 0x1000 selects nothing.
const std::array<MaterialField, 18> kMaterialFields = {
    QVC_MATERIAL_FIELD(0x1, ignoreNormalFactor),      QVC_MATERIAL_FIELD(0x2, uvDetailScale),
    QVC_MATERIAL_FIELD(0x4, reflectionFactor),        QVC_MATERIAL_FIELD(0x8, reflectionFresnelFactor),
    QVC_MATERIAL_FIELD(0x10, roughnessFactor),        QVC_MATERIAL_FIELD(0x20, refractionFactor),
    QVC_MATERIAL_FIELD(0x40, shadowCatcherFactor),    QVC_MATERIAL_FIELD(0x80, specularColor),
    QVC_MATERIAL_FIELD(0x100, specularExponent),      QVC_MATERIAL_FIELD(0x200, solidAlphaMultiplier),
    QVC_MATERIAL_FIELD(0x400, shadowAlphaMultiplier), QVC_MATERIAL_FIELD(0x800, depthOrderBias),
    QVC_MATERIAL_FIELD(0x2000, shadowRayBias),        QVC_MATERIAL_FIELD(0x4000, selfLight),
    QVC_MATERIAL_FIELD(0x8000, lightGroupMaskBits),   QVC_MATERIAL_FIELD(0x10000, diffuseColorMix),
    QVC_MATERIAL_FIELD(0x20000, rspLightDiffuseMix),  QVC_MATERIAL_FIELD(0x40000, depthDecalBias),
};

#undef QVC_MATERIAL_FIELD

// Returns false for a preset without "description", before touching the members below; the base
// has already set enabled by then. A value of the wrong type throws instead.
bool PresetMaterial::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    if (!json.contains("description")) return false;
    // Builds a fresh ExtraParams and assigns it whole, so nothing of the previous description
    // remains.
    description = json.at("description").get<interop::ExtraParams>();
    lightPresetName = json.value("lightPresetName", std::string());
    lightPrimColorTint = json.value("lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = json.value("lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = json.value("lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = json.value("lightEnvAlphaAttenuation", 0.0f);
    // The neutral default for a factor is one, unlike the tints and attenuations above, which are
    // neutral at zero.
    lightScale = json.value("lightScale", 1.0f);
    interpolationEnabled = json.value("interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(nlohmann::json& json) const {
    // When the base refuses, none of the members below are added.
    if (!PresetBase::writeJson(json)) return false;
    json["description"] = description;
    json["lightPresetName"] = lightPresetName;
    json["lightPrimColorTint"] = lightPrimColorTint;
    json["lightPrimAlphaAttenuation"] = lightPrimAlphaAttenuation;
    json["lightEnvColorTint"] = lightEnvColorTint;
    json["lightEnvAlphaAttenuation"] = lightEnvAlphaAttenuation;
    json["lightScale"] = lightScale;
    json["interpolationEnabled"] = interpolationEnabled;
    return true;
}

// Fields whose bit is clear keep the value params already had, so several presets can be applied
// in turn and the later one wins where they overlap. For example, enabledAttributes 0x3 copies
// ignoreNormalFactor and uvDetailScale only. A bit without a table entry has no effect, and
// enabledAttributes has no entry, so the mask in params stays as it was.
void PresetMaterial::applyTo(interop::ExtraParams& params) const {
    // Byte pointers, because the table's offsets count bytes from the start of the struct.
    const auto* from = reinterpret_cast<const unsigned char*>(&description);
    auto* to = reinterpret_cast<unsigned char*>(&params);
    for (const MaterialField& field : kMaterialFields)
        if ((description.enabledAttributes & field.bit) != 0)
            std::memcpy(to + field.offset, from + field.offset, field.size);
}

}  // namespace PRISMO
