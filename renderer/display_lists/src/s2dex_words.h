#pragma once
// Big-endian fields of the sprite microcodes' records in RDRAM, and the microcodes' integer arithmetic.
#include <cstdint>

namespace PRISMO::S2DEXWords {

inline uint16_t u16(const uint8_t* b, int at) { return uint16_t(b[at] << 8 | b[at + 1]); }
inline uint32_t u32(const uint8_t* b, int at) { return uint32_t(u16(b, at)) << 16 | u16(b, at + 2); }
inline int32_t s32(const uint8_t* b, int at) { return int32_t(u32(b, at)); }
// The microcode keeps these values in 16-bit registers.
inline int32_t wrap16(int64_t v) { return int16_t(uint16_t(uint64_t(v))); }
inline int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace PRISMO::S2DEXWords
