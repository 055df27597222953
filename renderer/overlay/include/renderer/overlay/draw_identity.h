#pragma once
// What identifies a recorded draw call to the developer tools: the names of the draw attributes the state hub
// marks, the set of attributes a call changed, the 88-byte key that presets match calls by, and the mask they
// compare keys under. All plain values, used on the display-list thread.
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "renderer/display_lists/state.h"
#include "renderer/display_lists/workload.h"

namespace PRISMO {

// Attribute bits 0 to 27 are defined; the state hub marks all of them when it starts a call afresh.
inline constexpr uint32_t kDrawAttributeCount = 28;

// The display name of an attribute; reserved values, the ones without a name of their own and every value past
// the last give "Unknown".
const char* drawAttributeName(DrawAttribute attribute);

// Both texture steps of a rectangle are exactly +1.0 or -1.0 (s5.10 fixed point).
bool identityRectScale(const DrawCall& call);

struct DrawStatus {
    uint32_t changed = 0;

    DrawStatus() = default;
    explicit DrawStatus(uint32_t word) : changed(word) {}
    void reset() { changed = 0; }
    void clearChanges() { changed = 0; }
    void setChanged(DrawAttribute attribute) { changed |= bit(attribute); }
    void clearChange(DrawAttribute attribute) { changed &= ~bit(attribute); }
    bool isChanged(DrawAttribute attribute) const { return (changed & bit(attribute)) != 0; }
    bool isChanged() const { return changed != 0; }

private:
    static uint32_t bit(DrawAttribute attribute) { return 1u << (uint32_t(attribute) % 32u); }
};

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

    // Tiles sampling a framebuffer tile copy carry a copy id, not a hash: their slots stay zero.
    static DrawCallKey fromDrawCall(const DrawCall& call, const DrawData& drawData);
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
