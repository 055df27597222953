#pragma once
// Pictures read back from the swap chain against committed PNG goldens. PRISMO_UPDATE_GOLDENS=1 rewrites the
// goldens instead of comparing; on a mismatch the picture and a difference mask are saved next to the test.
#include <cstdint>
#include <string>
#include <vector>

namespace prismo_test {

struct Picture {
    uint32_t width = 0, height = 0;
    // RGBA, rows packed.
    std::vector<uint8_t> rgba;

    static Picture fromBGRA(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height);
    uint32_t at(uint32_t x, uint32_t y) const;
};

// Empty when the picture matches within `tolerance` per channel on all but `maxBad` pixels; else what differs.
std::string compareGolden(const Picture& picture, const std::string& name, int tolerance, uint32_t maxBad);

}  // namespace prismo_test
