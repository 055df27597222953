/*
 * Decides which draw-call presets match a key and remembers the materials they lead to. A lookup
 * hashes the key and searches the presets only when that hash is new, copying each material on
 * first use and recording its index. Later lookups answer from the recorded indices, so edits to
 * presets, their switches or their masks take effect only after the cache is cleared.
 */
#include "renderer/presets/draw_call_presets.h"

#include <nlohmann/json.hpp>

namespace PRISMO {
namespace {

constexpr uint64_t kCombineBit = 1u << 7;
constexpr uint64_t kTextureBit = 1u << 8;
constexpr uint64_t kOtherModeBit = 1u << 9;
constexpr uint64_t kGeometryModeBit = 1u << 11;

// Every non-zero slot of `a` is found in `b` before b's first empty slot.
bool coveredBy(const DrawCallKey& a, const DrawCallKey& b) {
    for (uint64_t hash : a.tmemHashes) {
        if (hash == 0) continue;
        bool found = false;
        for (uint64_t slot : b.tmemHashes) {
            if (slot == 0) break;
            if (slot == hash) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// XOR leaves the differing bits and the mask drops the ignored ones: under mask 0xF0, 0x12 and
// 0x15 are equal. A zero mask accepts any pair.
bool equalUnder(uint32_t mask, uint32_t a, uint32_t b) { return ((a ^ b) & mask) == 0; }

}  // namespace

bool PresetDrawCall::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    if (const auto filter = json.find("filter"); filter != json.end()) {
        key = filter->get<DrawCallKey>();
        mask = DrawCallMask{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        // Sign extension carries a negative number into the upper half, so -1 sets all 64
        // attribute bits.
        mask.attributes = uint64_t(int64_t(filter->value("enabledAttributes", int32_t(0))));
    } else {
        key = json.value("key", DrawCallKey{});
        // An absent mask has no attribute bit set, so such a preset matches every key.
        mask = json.value("mask", DrawCallMask{});
    }
    materialPresetName = json.value("materialPresetName", std::string());
    return true;
}

bool PresetDrawCall::writeJson(nlohmann::json& json) const {
    const bool result = PresetBase::writeJson(json);
    json["key"] = key;
    json["mask"] = mask;
    json["materialPresetName"] = materialPresetName;
    return result;
}

bool PresetDrawCall::matches(const DrawCallKey& callKey) const {
    const uint64_t a = uint32_t(mask.attributes);
    // Checking both ways compares the textures as sets, whatever their order or repeats: slots 5,
    // 7 match 7, 5, but 5 alone does not match 5, 7.
    if ((a & kTextureBit) && !(coveredBy(key, callKey) && coveredBy(callKey, key))) return false;
    if ((a & kCombineBit) && key.combineL != callKey.combineL && key.combineH != callKey.combineH) return false;
    if ((a & kOtherModeBit) && !(equalUnder(mask.otherModeL, key.otherModeL, callKey.otherModeL) &&
                                 equalUnder(mask.otherModeH, key.otherModeH, callKey.otherModeH)))
        return false;
    if ((a & kGeometryModeBit) && !equalUnder(mask.geometryMode, key.geometryMode, callKey.geometryMode)) return false;
    return true;
}

std::vector<uint32_t> PresetDrawCallLibrary::findMaterialsInCache(const DrawCallKey& key,
                                                                  const PresetMaterialLibrary& materials) {
    const uint64_t hash = key.hash();
    // The empty entry goes in before the search, so a key that matches nothing is remembered too.
    const auto [entry, inserted] = keyMaterialIndices.try_emplace(hash);
    if (!inserted) return entry->second;
    for (const auto& [name, preset] : presets) {
        if (!preset.enabled || !preset.matches(key)) continue;
        const auto material = materials.presets.find(preset.materialPresetName);
        if (material == materials.presets.end()) continue;
        // The size before the push is the index the new copy will get. Presets naming the same
        // material share one copy, but each adds its index to the result.
        const auto [cached, added] =
            cachedMaterialIndices.try_emplace(material->first, uint32_t(cachedMaterials.size()));
        if (added) cachedMaterials.push_back(material->second);
        entry->second.push_back(cached->second);
    }
    return entry->second;
}

void PresetDrawCallLibrary::clearCache() {
    // The three containers must be emptied together, since both maps hold indices into the vector.
    cachedMaterials.clear();
    cachedMaterialIndices.clear();
    keyMaterialIndices.clear();
}

void PresetDrawCallLibrary::updateMaterialInCache(const std::string& name, const PresetMaterial& material) {
    const auto cached = cachedMaterialIndices.find(name);
    // Overwriting in place keeps the indices already recorded for keys valid.
    if (cached != cachedMaterialIndices.end()) cachedMaterials[cached->second] = material;
}

}  // namespace PRISMO
