#pragma once
// Pictures compared against checked-in PNGs that were looked at. A failure saves "<name>.actual.png" and
// "<name>.diff.png" (differing pixels red) in the working directory.
// Regenerate with PRISMO_UPDATE_GOLDENS=1 set:
// build/tests/prismo_frame_gpu_tests --gtest_filter='FrameRecorderDraw*:LastWriteCopy*',
// build/tests/prismo_frame_triangle_tests and build/tests/prismo_present_queue_tests.
#include <cstdint>
#include <string>
#include <vector>

namespace prismo_test {

struct RGBAImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    // From rows of packed BGRA bytes, as the swap chain holds them.
    static RGBAImage fromBGRA(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height);
    uint32_t at(uint32_t x, uint32_t y) const;  // 0xRRGGBBAA
};

// Empty when the picture matches: at most `maxBadFraction` of the pixels have a channel off by more than
// `tolerance`. With PRISMO_UPDATE_GOLDENS set, writes the golden instead and passes.
std::string compareGolden(const RGBAImage& actual, const std::string& name, int tolerance, double maxBadFraction);

}  // namespace prismo_test
