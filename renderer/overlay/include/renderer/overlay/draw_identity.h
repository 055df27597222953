#pragma once
// What identifies a recorded draw call to the developer tools: the names of the draw attributes the state hub
// marks and the set of attributes a call changed; the key presets match calls by comes with the presets.
#include <cstdint>

#include "renderer/display_lists/call_presets.h"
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

}  // namespace PRISMO
