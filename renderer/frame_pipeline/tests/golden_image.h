#pragma once
// Pictures compared against checked-in PNGs that were looked at. A failure saves "<name>.actual.png" and
// "<name>.diff.png" (differing pixels red) in the working directory.
// Regenerate with: PRISMO_UPDATE_GOLDENS=1 build/tests/prismo_frame_gpu_tests --gtest_filter='FrameRecorderDraw*'
#include <cstdint>
#include <string>
#include <vector>

namespace prismo_test {

struct RGBAImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    uint32_t at(uint32_t x, uint32_t y) const;  // 0xAABBGGRR, as the bytes lie in memory
};

// Empty when the picture matches: at most `maxBadFraction` of the pixels have a channel off by more than
// `tolerance`. With PRISMO_UPDATE_GOLDENS set, writes the golden instead and passes.
std::string compareGolden(const RGBAImage& actual, const std::string& name, int tolerance, double maxBadFraction);

}  // namespace prismo_test
