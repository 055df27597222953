#pragma once
// Screen updates: the video interface's view of the frame (which framebuffer is shown and how), the history from
// which the game's frame rate follows, and the presents queued when something visible changed.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"

namespace PRISMO {

struct VI {
    uint32_t fbAddress = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Pixel size code: 2 = 16-bit, 3 = 32-bit.
    uint8_t fbSiz = 0;
    bool visible = false;

    bool operator==(const VI&) const = default;
};

// The last three visible VI changes and the last three counts of screen updates between them.
struct VIHistory {
    std::array<VI, 3> vis{};
    std::array<uint32_t, 3> factors{};
    uint32_t viCursor = 0, factorCursor = 0;

    void pushVI(const VI& vi) { vis[viCursor++ % 3] = vi; }
    void pushFactor(uint32_t factor) { factors[factorCursor++ % 3] = factor; }
    // 60 divided by the count when the last three counts agree and are not 0; else 0.
    uint32_t logicalRateFromFactors() const {
        return (factors[0] == factors[1] && factors[1] == factors[2] && factors[0] != 0) ? 60 / factors[0] : 0;
    }
};

struct Present {
    VI vi;
    std::vector<uint8_t> snapshot;
    // At most one apply-change operation: what the CPU wrote into the shown framebuffer, drawn before showing.
    std::vector<FramebufferOperation> framebufferOperations;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    bool paused = false;
};

}  // namespace PRISMO
