#pragma once
// Which framebuffers of a finished workload the present thread may show early, which one gets interpolated
// sub-frames, and which one a screen update shows; plus the checked reads of game-sized indices on the way.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "renderer/frame_pipeline/target_keys.h"
#include "renderer/frame_pipeline/vi_record.h"
#include "renderer/interface/presentation_mode.h"

namespace PRISMO {

// What the scan reads of one framebuffer pair.
struct PairSummary {
    uint32_t colorAddress = 0;
    uint32_t colorWidth = 0;
    uint8_t colorSiz = 0;
    bool drawnColorEmpty = true;
    bool earlyPresentCandidate = false;
};

struct EarlyPresentScan {
    // Newest pair first.
    std::vector<uint32_t> candidates;
    std::set<uint32_t> drawnAddresses;
    RenderTargetKey interpolationKey;
    int32_t pairIndex = -1;
};

// Walks the pairs from the last to the first; the first candidate that the present thread showed last time
// (`shownLastTime`) is the one whose later sub-frames go into interpolated targets.
EarlyPresentScan scanEarlyPresent(const std::vector<PairSummary>& pairs,
                                  const std::function<bool(uint32_t address)>& shownLastTime);

// A framebuffer the present thread may show instead of the one the VI points at.
struct PresentCandidate {
    uint32_t addressStart = 0;
    uint32_t width = 0;
    uint8_t siz = 0;
    bool presentMatch = false;
};

// Clears every candidate's match, then takes the first that is `chosen` or, when skipping buffering without a
// debugger selection, that a recent VI state showed with a geometry compatible with `vi`. The taken one is marked
// and returned; `chosen` when none is.
PresentCandidate* pickEarlyPresent(std::vector<PresentCandidate*>& candidates, PresentCandidate* chosen,
                                   PresentationMode mode, bool debugFramebufferSelected, const VIRecordHistory& history,
                                   const VIRecord& vi);

// Pairs to record when the debugger limits drawing to pairs 0..viewFramebufferIndex; never more than there are.
uint32_t pairCountToRecord(int32_t viewFramebufferIndex, uint32_t fbPairCount);

// The horizontal viewport anchor of a transform; 2048 (no anchor) for an index the workload does not hold.
constexpr uint16_t NoViewportOrigin = 2048;
uint16_t viewportOriginAt(const std::vector<uint16_t>& origins, uint32_t transformsIndex);

}  // namespace PRISMO
