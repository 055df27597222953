#pragma once
// The identity presets match draw calls by: the 88-byte key of a call's textures, combiner, other mode and geometry
// mode, and the mask a preset compares keys under. Plain values, used on the display-list thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace PRISMO {

// Hashed and compared as its raw bytes, so the layout is fixed and the padding always zero.
struct DrawCallKey {
    static constexpr size_t kTileSlots = 8;
    std::array<uint64_t, kTileSlots> tmemHashes{};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t padding = 0;

    // XXH3-64, seed 0, over the 88 bytes.
    uint64_t hash() const;
    bool operator==(const DrawCallKey&) const = default;
};
static_assert(sizeof(DrawCallKey) == 88);

struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    // Bit n set: attribute n of the key is compared at all.
    uint64_t attributes = 0;

    static DrawCallMask defaultAll();
    bool operator==(const DrawCallMask&) const = default;
};

// Missing members read as zero; the older forms "textureHashes" (every slot all ones) and "combine" (both
// combiner words in one number) are still understood. A document that is not an object, or a member of the wrong
// type, raises the JSON library's type error.
void to_json(nlohmann::json& json, const DrawCallKey& key);
void from_json(const nlohmann::json& json, DrawCallKey& key);
void to_json(nlohmann::json& json, const DrawCallMask& mask);
void from_json(const nlohmann::json& json, DrawCallMask& mask);

}  // namespace PRISMO
