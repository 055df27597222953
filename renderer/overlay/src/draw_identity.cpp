/*
 * Names draw attributes for display and tells whether a rectangle's texture steps by exactly one
 * texel per pixel, in either direction, on both axes.
 */
#include "renderer/overlay/draw_identity.h"

#include <array>

namespace PRISMO {
namespace {

// By bit number; the attributes the hub marks without showing them have no name of their own.
constexpr std::array<const char*, kDrawAttributeCount> kAttributeNames = {
    "Zero",     "UID",       "Tris",       "Unknown", "Unknown",      "Scissor",   "Unknown",
    "Combine",  "Texture",   "OtherMode",  "Unknown", "GeometryMode", "PrimColor", "EnvColor",
    "FogColor", "FillColor", "BlendColor", "Unknown", "Lights",       "Unknown",   "Unknown",
    "Unknown",  "Unknown",   "Unknown",    "Unknown", "Unknown",      "Extended",  "Unknown",
};

// The steps carry ten fraction bits: 0x0400 is 1024 / 1024 = 1.0, and 0xFC00 as a signed 16-bit
// value is -1024, or -1.0.
constexpr int16_t kStepPlusOne = 0x0400;
constexpr int16_t kStepMinusOne = int16_t(0xFC00);

bool unitStep(int16_t step) { return step == kStepPlusOne || step == kStepMinusOne; }

}  // namespace

const char* drawAttributeName(DrawAttribute attribute) {
    const uint32_t index = uint32_t(attribute);
    // The table is indexed by the enum's value, so its order must follow the attribute bits.
    return index < kAttributeNames.size() ? kAttributeNames[index] : "Unknown";
}

bool identityRectScale(const DrawCall& call) { return unitStep(call.rectDsdx) && unitStep(call.rectDtdy); }

}  // namespace PRISMO
