#include "renderer/overlay/draw_identity.h"

#include <xxhash.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace PRISMO {
namespace {

// By bit number; the attributes the hub marks without showing them have no name of their own.
constexpr std::array<const char*, kDrawAttributeCount> kAttributeNames = {
    "Zero",     "UID",       "Tris",       "Unknown", "Unknown",      "Scissor",   "Unknown",
    "Combine",  "Texture",   "OtherMode",  "Unknown", "GeometryMode", "PrimColor", "EnvColor",
    "FogColor", "FillColor", "BlendColor", "Unknown", "Lights",       "Unknown",   "Unknown",
    "Unknown",  "Unknown",   "Unknown",    "Unknown", "Unknown",      "Extended",  "Unknown",
};

constexpr int16_t kStepPlusOne = 0x0400;
constexpr int16_t kStepMinusOne = int16_t(0xFC00);

bool unitStep(int16_t step) { return step == kStepPlusOne || step == kStepMinusOne; }

}  // namespace

const char* drawAttributeName(DrawAttribute attribute) {
    const uint32_t index = uint32_t(attribute);
    return index < kAttributeNames.size() ? kAttributeNames[index] : "Unknown";
}

bool identityRectScale(const DrawCall& call) { return unitStep(call.rectDsdx) && unitStep(call.rectDtdy); }

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall& call, const DrawData& drawData) {
    DrawCallKey key;
    key.combineL = uint32_t(call.colorCombiner);
    key.combineH = uint32_t(call.colorCombiner >> 32);
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    const size_t count = std::min<size_t>(call.tileCount, kTileSlots);
    for (size_t i = 0; i < count; i++) {
        const DrawCallTile& tile = drawData.callTiles[call.tileIndex + i];
        if (!tile.usesTileCopy) key.tmemHashes[i] = tile.tmemHashOrID;
    }
    return key;
}

uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, sizeof(DrawCallKey)); }

DrawCallMask DrawCallMask::defaultAll() { return {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t(0)}; }

void to_json(nlohmann::json& json, const DrawCallKey& key) {
    json = nlohmann::json{{"tmemHashes", key.tmemHashes}, {"combineL", key.combineL},
                          {"combineH", key.combineH},     {"otherModeL", key.otherModeL},
                          {"otherModeH", key.otherModeH}, {"geometryMode", key.geometryMode}};
}

void from_json(const nlohmann::json& json, DrawCallKey& key) {
    key = DrawCallKey{};
    if (json.contains("textureHashes")) {
        key.tmemHashes.fill(~uint64_t(0));
    } else {
        const std::vector<uint64_t> hashes = json.value("tmemHashes", std::vector<uint64_t>{});
        std::copy_n(hashes.begin(), std::min(hashes.size(), key.tmemHashes.size()), key.tmemHashes.begin());
    }
    if (json.contains("combine")) {
        const uint64_t combine = json.value("combine", uint64_t(0));
        key.combineL = uint32_t(combine);
        key.combineH = uint32_t(combine >> 32);
    } else {
        key.combineL = json.value("combineL", uint32_t(0));
        key.combineH = json.value("combineH", uint32_t(0));
    }
    key.otherModeL = json.value("otherModeL", uint32_t(0));
    key.otherModeH = json.value("otherModeH", uint32_t(0));
    key.geometryMode = json.value("geometryMode", uint32_t(0));
}

void to_json(nlohmann::json& json, const DrawCallMask& mask) {
    json = nlohmann::json{{"otherModeL", mask.otherModeL},
                          {"otherModeH", mask.otherModeH},
                          {"geometryMode", mask.geometryMode},
                          {"attributes", mask.attributes}};
}

void from_json(const nlohmann::json& json, DrawCallMask& mask) {
    mask.otherModeL = json.value("otherModeL", uint32_t(0));
    mask.otherModeH = json.value("otherModeH", uint32_t(0));
    mask.geometryMode = json.value("geometryMode", uint32_t(0));
    mask.attributes = json.value("attributes", uint64_t(0));
}

}  // namespace PRISMO
