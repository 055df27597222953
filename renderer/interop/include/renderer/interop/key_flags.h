#pragma once
// The raster-shader key's flags word (RP_FLAGS in the raster shaders), packed by the display lists' full sync, and
// the fields of the RDP's other-mode words that the full sync and the vertex code read. Both are console or shader
// layouts, so the numbers live here once.
#include <cstdint>

namespace interop {

namespace key_flags {
inline constexpr uint32_t kRectangle = 1u << 0;
inline constexpr uint32_t kNoNearClipping = 1u << 1;
inline constexpr uint32_t kCullBoth = 1u << 2;
inline constexpr uint32_t kSmoothShading = 1u << 3;
inline constexpr uint32_t kLinearFiltering = 1u << 4;
inline constexpr uint32_t kBlenderApproximationShift = 5;  // two bits
inline constexpr uint32_t kTilesDisagree = 1u << 7;        // the level-of-detail tiles differ in wrap or format
inline constexpr uint32_t kRawTMEM = 1u << 8;
inline constexpr uint32_t kTile0WrapShift = 9;  // four bits: cms, then cmt
inline constexpr uint32_t kTile1WrapShift = 13;
inline constexpr uint32_t kTexel0 = 1u << 17;
inline constexpr uint32_t kTexel1 = 1u << 18;
inline constexpr uint32_t kTile0NativeSamplerShift = 19;  // four bits
inline constexpr uint32_t kTile1NativeSamplerShift = 23;
inline constexpr uint32_t kUpscale = 1u << 27;
inline constexpr uint32_t kScaleLOD = 1u << 28;
inline constexpr uint32_t kHDRTarget = 1u << 29;
inline constexpr uint32_t kSampleCountShift = 30;  // two bits
}  // namespace key_flags

namespace other_mode {
// High word.
inline constexpr uint32_t kCycleTypeShift = 20;  // two bits
inline constexpr uint32_t kCycleFill = 3;
inline constexpr uint32_t kTextureLOD = 1u << 16;
inline constexpr uint32_t kTextureFilterMask = 3u << 12;
inline constexpr uint32_t kTextureFilterBilinear = 2u << 12;
// Low word.
inline constexpr uint32_t kZCompare = 1u << 4;
inline constexpr uint32_t kZUpdate = 1u << 5;
inline constexpr uint32_t kZModeMask = 3u << 10;
inline constexpr uint32_t kZModeDecal = 3u << 10;
}  // namespace other_mode

}  // namespace interop
