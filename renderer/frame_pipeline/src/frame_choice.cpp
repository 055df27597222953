/*
 * Picks the framebuffers a frame could present early and bounds how much of it gets recorded.
 * scanEarlyPresent gathers addresses from the pairs, while pickEarlyPresent settles on one
 * framebuffer from a candidate list. No state is kept between calls; presentMatch on the
 * candidates is the one thing written besides the results.
 */
#include "renderer/frame_pipeline/frame_choice.h"

#include <algorithm>

namespace PRISMO {

// Walks backwards so that the last non-empty draw to an address decides for it: a candidate at
// pair 1 is ignored when pair 4 draws the same address without being one. Once a key is found,
// shownLastTime is not asked again.
EarlyPresentScan scanEarlyPresent(const std::vector<PairSummary>& pairs,
                                  const std::function<bool(uint32_t address)>& shownLastTime) {
    EarlyPresentScan scan;
    for (size_t i = pairs.size(); i-- > 0;) {
        const PairSummary& pair = pairs[i];
        if (pair.drawnColorEmpty || scan.drawnAddresses.count(pair.colorAddress) != 0) continue;
        if (pair.earlyPresentCandidate) scan.candidates.push_back(pair.colorAddress);
        scan.drawnAddresses.insert(pair.colorAddress);
        if (pair.earlyPresentCandidate && scan.interpolationKey.isEmpty() && shownLastTime(pair.colorAddress)) {
            scan.interpolationKey = {pair.colorAddress, pair.colorWidth, pair.colorSiz, FramebufferType::Color};
            scan.pairIndex = int32_t(i);
        }
    }
    return scan;
}

namespace {

bool shownByRecentVI(const PresentCandidate& f, const VIRecordHistory& history, const VIRecord& vi) {
    return std::any_of(history.entries.begin(), history.entries.end(), [&](const VIRecordHistory::Entry& e) {
        return e.vi.fbAddress() == f.addressStart && e.framebufferWidth == f.width && e.vi.fbSiz() == f.siz &&
               e.vi.compatibleWith(vi);
    });
}

}  // namespace

// The first match in list order wins, and entries after it keep their old presentMatch. Without a
// match, chosen is returned as it came, even if null.
PresentCandidate* pickEarlyPresent(std::vector<PresentCandidate*>& candidates, PresentCandidate* chosen,
                                   PresentationMode mode, bool debugFramebufferSelected, const VIRecordHistory& history,
                                   const VIRecord& vi) {
    const bool followHistory = mode == PresentationMode::SkipBuffering && !debugFramebufferSelected;
    for (PresentCandidate* f : candidates) {
        if (f == nullptr) continue;
        f->presentMatch = false;
        if (f == chosen || (followHistory && shownByRecentVI(*f, history, vi))) {
            f->presentMatch = true;
            return f;
        }
    }
    return chosen;
}

// Index 2 of 5 pairs gives 3; a negative index records them all.
uint32_t pairCountToRecord(int32_t viewFramebufferIndex, uint32_t fbPairCount) {
    if (viewFramebufferIndex < 0) return fbPairCount;
    return std::min(uint32_t(viewFramebufferIndex) + 1, fbPairCount);
}

uint16_t viewportOriginAt(const std::vector<uint16_t>& origins, uint32_t transformsIndex) {
    return transformsIndex < origins.size() ? origins[transformsIndex] : NoViewportOrigin;
}

}  // namespace PRISMO
