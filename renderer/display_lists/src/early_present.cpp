// Present Early: the frame a full sync closed is shown at once when one of its framebuffers is one the video
// interface showed lately, instead of waiting for the next screen update.
#include <algorithm>
#include <vector>

#include "renderer/display_lists/state.h"

namespace PRISMO {

bool FramebufferPair::earlyPresentCandidate() const {
    if (gameCallCount != 1) return true;
    for (uint32_t j = 0; j < projectionCount && j < projections.size(); j++) {
        const Projection& projection = projections[j];
        if (projection.gameCallCount == 0 || projection.type != Projection::Type::Rectangle) continue;
        const DrawCall& call = projection.gameCalls[0].callDesc;
        const uint32_t cycle = (call.otherModeH >> 20) & 3;
        int32_t cycles = cycle == 0 ? 1 : (cycle == 1 ? 2 : 0);
        // Without force blend the last blender cycle passes the colour through.
        if ((call.otherModeL & (1u << 14)) == 0) cycles = std::max(cycles - 1, 0);
        if (cycles == 0) continue;
        // A blender that weighs fog alpha against the blend colour over memory draws a fade, not a picture.
        if ((call.otherModeL & 0x0CCC0000) == 0x0C840000) return false;
        if (cycles == 2 && (call.otherModeL & 0x03330000) == 0x03210000) return false;
    }
    return true;
}

void State::presentEarlyFrom(const Workload& w) {
    if (!presentsEarly()) return;
    std::vector<uint32_t> met;
    for (uint32_t i = std::min<size_t>(w.fbPairCount, w.fbPairs.size()); i-- > 0;) {
        const FramebufferPair& pair = w.fbPairs[i];
        // Only the last pair drawn into each image speaks for it.
        if (std::find(met.begin(), met.end(), pair.colorImage.address) != met.end()) continue;
        met.push_back(pair.colorImage.address);
        if (!pair.earlyPresentCandidate()) continue;
        for (const VI& vi : viHistory.vis) {
            if (vi.fbAddress == pair.colorImage.address && vi.width == pair.colorImage.width &&
                vi.fbSiz == pair.colorImage.siz) {
                updateScreen(vi, true);
                return;
            }
        }
    }
}

}  // namespace PRISMO
