/*
 * Hashes draw-call keys and converts keys and masks to and from JSON. Writing uses only the
 * current member names, while reading a key also takes the older ones, so a key read in an older
 * form is written back in the current one. The padding word is not stored, and reading leaves it
 * zero so that equal keys hash alike.
 */
#include "renderer/presets/draw_call_key.h"

#include <xxhash.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace PRISMO {

uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, sizeof(DrawCallKey)); }

DrawCallMask DrawCallMask::defaultAll() { return {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t(0)}; }

void to_json(nlohmann::json& json, const DrawCallKey& key) {
    json = nlohmann::json{{"tmemHashes", key.tmemHashes}, {"combineL", key.combineL},
                          {"combineH", key.combineH},     {"otherModeL", key.otherModeL},
                          {"otherModeH", key.otherModeH}, {"geometryMode", key.geometryMode}};
}

void from_json(const nlohmann::json& json, DrawCallKey& key) {
    // Clears slots that a short array leaves unfilled, as well as the padding, which hash()
    // covers.
    key = DrawCallKey{};
    if (json.contains("textureHashes")) {
        // The presence of the member is enough; its value is not looked at.
        key.tmemHashes.fill(~uint64_t(0));
    } else {
        const std::vector<uint64_t> hashes = json.value("tmemHashes", std::vector<uint64_t>{});
        // Entries past the eighth are dropped.
        std::copy_n(hashes.begin(), std::min(hashes.size(), key.tmemHashes.size()), key.tmemHashes.begin());
    }
    if (json.contains("combine")) {
        const uint64_t combine = json.value("combine", uint64_t(0));
        // The low half is combineL: 0x0000000200000001 gives combineL 1 and combineH 2.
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
    // All four fields are assigned, so nothing of the mask's earlier value survives.
    mask.otherModeL = json.value("otherModeL", uint32_t(0));
    mask.otherModeH = json.value("otherModeH", uint32_t(0));
    mask.geometryMode = json.value("geometryMode", uint32_t(0));
    mask.attributes = json.value("attributes", uint64_t(0));
}

}  // namespace PRISMO
