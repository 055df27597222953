#pragma once
// Draw-call presets pick out draw calls by their key under a mask and name the material preset those calls get.
// The library answers material lookups from a cache keyed by the key's hash, so presets are searched once per
// distinct key until the cache is cleared.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/presets/draw_call_key.h"
#include "renderer/presets/material_presets.h"
#include "renderer/presets/preset_library.h"

namespace PRISMO {

class PresetDrawCall : public PresetBase {
public:
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;

    // The older form {"filter": {..., "enabledAttributes": n}} compares every other-mode and geometry bit.
    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
    // Whether every condition the mask's attributes switch on holds between this preset's key and the call's.
    bool matches(const DrawCallKey& callKey) const;
};

class PresetDrawCallLibrary : public PresetLibrary<PresetDrawCall> {
public:
    // Copies of the material presets used so far, in order of first use; indices stay valid until clearCache.
    std::vector<PresetMaterial> cachedMaterials;

    // Indices into cachedMaterials of the materials that the enabled presets matching the key name, in preset name
    // order. The result is the caller's own: later lookups do not change it.
    std::vector<uint32_t> findMaterialsInCache(const DrawCallKey& key, const PresetMaterialLibrary& materials);
    void clearCache();
    // Refreshes the cached copy of one material, when there is one; no key is searched again.
    void updateMaterialInCache(const std::string& name, const PresetMaterial& material);

private:
    std::unordered_map<std::string, uint32_t> cachedMaterialIndices;
    // Present once a key hash was searched, with the indices found for it.
    std::unordered_map<uint64_t, std::vector<uint32_t>> keyMaterialIndices;
};

}  // namespace PRISMO
