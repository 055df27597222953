#pragma once
// Host services only touch guest memory inside the RDRAM window's read-write part.
#include <cstdint>

namespace palimon::detail {

inline constexpr std::uint32_t kWindowStart = 0x80000000u;
inline constexpr std::uint32_t kWindowSize = 0x20000000u;

// Whether [address, address + length) lies in the window; no 32-bit wrap-around is accepted.
inline bool in_window(std::uint32_t address, std::uint64_t length) {
    if (address < kWindowStart) {
        return false;
    }
    const std::uint64_t offset = address - kWindowStart;
    return offset + length <= kWindowSize;
}

}  // namespace palimon::detail
