/*
 * Applies the preset libraries to a recorded workload. Each call is reduced to a key, the
 * materials matching it change its extra parameters and interpolation flag, and the lights they
 * name are placed at the call's world position. Preset lights can also be added as they stand,
 * independent of any call. Both paths append to the workload's point lights without clearing them,
 * so a repeated run adds the lights again.
 */
#include "renderer/display_lists/call_presets.h"

#include <algorithm>
#include <glm/gtc/type_ptr.hpp>

#include "base/platform/log.h"

namespace PRISMO {
namespace {

interop::float3 tint(const interop::float3& colour, const interop::float4& by, float amount) {
    return {colour.x * ((by.x - 1.0f) * amount + 1.0f), colour.y * ((by.y - 1.0f) * amount + 1.0f),
            colour.z * ((by.z - 1.0f) * amount + 1.0f)};
}

// Calls without a world matrix (rectangles) are placed at the origin.
interop::float3 worldTranslation(const DrawCall& call, const DrawData& drawData) {
    // A call that never recorded a matrix keeps the initial 0xFFFF, which this bounds check
    // normally catches. A call spanning several matrices is placed by its lowest index alone.
    if (call.minWorldMatrix >= drawData.worldTransforms.size()) return {};
    const float* m = glm::value_ptr(drawData.worldTransforms[call.minWorldMatrix]);
    return {m[12], m[13], m[14]};
}

void applyMaterials(PresetLibraries& presets, GameCall& call, Workload& workload) {
    const DrawCallKey key = drawCallKeyOf(call.callDesc, workload.drawData);
    // Materials are applied in the order found, so the last match decides interpolationEnabled;
    // with no match the flag stays as recorded.
    for (uint32_t index : presets.drawCalls.findMaterialsInCache(key, presets.materials)) {
        const PresetMaterial& material = presets.drawCalls.cachedMaterials[index];
        material.applyTo(call.callDesc.extraParams);
        call.interpolationEnabled = material.interpolationEnabled;
        if (material.lightPresetName.empty()) continue;
        const auto preset = presets.lights.presets.find(material.lightPresetName);
        if (preset == presets.lights.presets.end()) continue;
        const interop::float3 translation = worldTranslation(call.callDesc, workload.drawData);
        // Just the light's own flag is tested here. The preset's enabled flag governs
        // appendPresetLights, so an enabled preset that a material also names contributes through
        // both paths.
        for (const auto& [name, light] : preset->second.lights)
            if (light.enabled)
                workload.pointLights.push_back(placedLight(light.description, material, translation, call.callDesc));
    }
}

}  // namespace

DrawCallKey drawCallKeyOf(const DrawCall& call, const DrawData& drawData) {
    DrawCallKey key;
    key.combineL = uint32_t(call.colorCombiner);
    key.combineH = uint32_t(call.colorCombiner >> 32);
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    const size_t count = std::min<size_t>(call.tileCount, DrawCallKey::kTileSlots);
    for (size_t i = 0; i < count; i++) {
        const DrawCallTile& tile = drawData.callTiles[call.tileIndex + i];
        // A tile copy leaves its slot at the default, and later tiles still keep their own
        // positions in the key.
        if (!tile.usesTileCopy) key.tmemHashes[i] = tile.tmemHashOrID;
    }
    return key;
}

interop::PointLight placedLight(const interop::PointLight& light, const PresetMaterial& material,
                                const interop::float3& translation, const DrawCall& call) {
    interop::PointLight placed = light;
    // Only the translation of the world matrix is used, so the light's offset does not turn or
    // scale with the object; lightScale alone sizes it.
    placed.position = {light.position.x * material.lightScale + translation.x,
                       light.position.y * material.lightScale + translation.y,
                       light.position.z * material.lightScale + translation.z};
    placed.attenuationRadius *= material.lightScale;
    if (material.lightPrimColorTint > 0.0f) {
        placed.diffuseColor = tint(placed.diffuseColor, call.primColor, material.lightPrimColorTint);
        placed.specularColor = tint(placed.specularColor, call.primColor, material.lightPrimColorTint);
    }
    if (material.lightEnvColorTint > 0.0f) {
        placed.diffuseColor = tint(placed.diffuseColor, call.envColor, material.lightEnvColorTint);
        placed.specularColor = tint(placed.specularColor, call.envColor, material.lightEnvColorTint);
    }
    // Alpha shrinks the radius in proportion to the amount: alpha 0.25 at amount 0.5 multiplies it
    // by 0.625. Primary and environment factors compound.
    if (material.lightPrimAlphaAttenuation > 0.0f)
        placed.attenuationRadius *= (call.primColor.w - 1.0f) * material.lightPrimAlphaAttenuation + 1.0f;
    if (material.lightEnvAlphaAttenuation > 0.0f)
        placed.attenuationRadius *= (call.envColor.w - 1.0f) * material.lightEnvAlphaAttenuation + 1.0f;
    return placed;
}

void applyCallPresets(PresetLibraries& presets, Workload& workload) {
    if (presets.drawCalls.presets.empty()) return;
    uint32_t index = 0;
    for (uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            // The index runs on across projections and pairs, because extraParams is one flat
            // array in call order. It must advance for every call, matched or not.
            for (uint32_t k = 0; k < projection.gameCallCount; k++, index++) {
                GameCall& call = projection.gameCalls[k];
                QVC_ASSERT(index < workload.drawData.extraParams.size(), "every call has its extra parameters");
                applyMaterials(presets, call, workload);
                // The draw data holds its own copy of the parameters, so the material's changes to
                // the call have to be written back here.
                workload.drawData.extraParams[index] = call.callDesc.extraParams;
            }
        }
    }
}

void appendPresetLights(const PresetLightsLibrary& lights, Workload& workload) {
    for (const auto& [presetName, preset] : lights.presets) {
        if (!preset.enabled) continue;
        for (const auto& [name, light] : preset.lights)
            if (light.enabled) workload.pointLights.push_back(light.description);
    }
}

}  // namespace PRISMO
