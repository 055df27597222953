#pragma once
// The present thread's side of a screen update: which picture each of its sub-frames shows (the framebuffer's own
// target, then interpolated targets as the render thread finishes them), how far the interpolation record has been
// consumed, and when an interpolated sub-frame may be presented.
#include <cstdint>
#include <functional>
#include <optional>

#include "renderer/frame_pipeline/frame_rings.h"

namespace PRISMO {

struct PresentSource {
    uint32_t subFrame = 0;
    // Interpolated target `targetIndex`, or the framebuffer's own target.
    bool interpolated = false;
    uint32_t targetIndex = 0;
};

struct PresentSequenceHooks {
    // Draws the sub-frame onto a swap-chain image; false when no image was taken (no valid swap chain, or the last
    // present's GPU work never finished). An image taken is always presented.
    std::function<bool(const PresentSource&)> draw;
    // After sub-frame 0 was drawn (or not): the target lock may go.
    std::function<void()> releaseTarget;
    // After sub-frame 0 was counted: the present id is announced.
    std::function<void()> mainShown;
    // Paces and presents a drawn sub-frame.
    std::function<void(const PresentSource&)> present;
};

struct PresentSequenceResult {
    uint32_t shown = 0;
    bool cutShort = false;
    bool stopped = false;
};

// Shows up to `count` sub-frames of record `record`. With multisampled targets every sub-frame comes from an
// interpolated target; with single-sampled ones sub-frame 0 is the framebuffer's own target.
PresentSequenceResult runPresentSequence(InterpolationRecords& records, uint32_t record, uint32_t count,
                                         bool multisampled, const PresentSequenceHooks& hooks);

// When an interpolated sub-frame may be presented: 1/targetRate after the last present, only while interpolation
// is active (the game's rate below the target) and after a first present. Nanoseconds.
std::optional<uint64_t> pacingDeadline(uint64_t lastPresentTime, uint32_t targetRate, uint32_t gameFrameRate);

}  // namespace PRISMO
