#pragma once
// Which recorded draw calls cover a point of the game image: rectangles by their recorded bounds, everything else
// triangle by triangle with its interpolated depth.
#include <compare>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "renderer/display_lists/workload.h"

namespace PRISMO {

// A draw call addressed as call `callIndex` of projection `projectionIndex` of framebuffer pair
// `framebufferPairIndex`; ordered by the three indices in that order.
struct CallIndices {
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;

    auto operator<=>(const CallIndices&) const = default;
};

// True when the three indices name a call of this workload.
bool callExists(const Workload& workload, const CallIndices& indices);

// The calls under `point` (the console's screen space, where rectangles are in quarter pixels), nearest first,
// each listed once. A call's depth is that of its first triangle in face order that covers the point with a depth
// in [0, 1]; a rectangle's depth falls with its workload-wide call number, so later rectangles come first.
std::vector<CallIndices> callsUnderPoint(const Workload& workload, glm::vec2 point);

}  // namespace PRISMO
