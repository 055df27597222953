#pragma once
// One 64-bit display-list command as it lies in the RDRAM window: two 32-bit words in host order.
#include <cstdint>

namespace PRISMO {

struct DisplayList {
    uint32_t w0 = 0;
    uint32_t w1 = 0;

    uint32_t p0(uint8_t pos, uint8_t bits) const { return (w0 >> pos) & mask(bits); }
    uint32_t p1(uint8_t pos, uint8_t bits) const { return (w1 >> pos) & mask(bits); }
    uint8_t command() const { return uint8_t(w0 >> 24); }

private:
    static uint32_t mask(uint8_t bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }
};

// A walk position: the RDRAM offset of the current command. Handlers that continue elsewhere store the target
// minus one command, which may lie before the window; kEndOfList ends the walk.
using DLPosition = int64_t;
inline constexpr DLPosition kEndOfList = INT64_MIN;

}  // namespace PRISMO
