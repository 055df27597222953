#pragma once
// The raster-shader key: combiner, other mode and renderer flags of one draw. Keys are compared only through their
// hash, taken over the five words exactly as filled (no bits are normalised first).
#include <cstdint>
#include <string>

#include "renderer/interop/key_flags.h"

namespace PRISMO {

struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // XXH3-64 of the 20 bytes in field order, seed 0.
    uint64_t hash() const;
    // HLSL statements building a RenderParams value named rp that holds this key.
    std::string toShader() const;
};
static_assert(sizeof(ShaderDescription) == 20, "the key is hashed as five packed words");

// Bits of the key read outside the shaders.
namespace RasterKey {
inline constexpr uint32_t kCycleShift = interop::other_mode::kCycleTypeShift;  // omH bits 20-21
enum Cycle : uint32_t { OneCycle = 0, TwoCycle = 1, Copy = 2, Fill = 3 };
inline constexpr uint32_t kZCompare = interop::other_mode::kZCompare;  // omL
inline constexpr uint32_t kZUpdate = interop::other_mode::kZUpdate;    // omL
inline constexpr uint32_t kAlphaAccumulate = 1u << 8;                  // omL, low bit of the coverage destination
inline constexpr uint32_t kZModeShift = 10;                            // omL bits 10-11; 3 is decal
inline constexpr uint32_t kForceBlend = 1u << 14;                      // omL
inline constexpr uint32_t kNoDepthClip = interop::key_flags::kNoNearClipping;   // flags
inline constexpr uint32_t kCullFront = interop::key_flags::kCullBoth;           // flags
inline constexpr uint32_t kSmoothShading = interop::key_flags::kSmoothShading;  // flags
inline constexpr uint32_t kHDRTarget = interop::key_flags::kHDRTarget;          // flags

inline uint32_t cycleType(const ShaderDescription& d) { return (d.omH >> kCycleShift) & 3u; }
}  // namespace RasterKey

}  // namespace PRISMO
