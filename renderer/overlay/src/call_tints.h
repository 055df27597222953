#pragma once
// The debugger's tints: a packed colour per recorded draw call (red in the top byte, zero for none) that the frame
// pipeline blends over the call's pixels.
#include <cstdint>

#include "renderer/display_lists/workload.h"

namespace PRISMO {

struct CallTints {
    static const uint32_t HoverHighlight;
    static const uint32_t NativeSamplerAll;
    static const uint32_t NativeSamplerAny;
    static const uint32_t NativeSamplerNone;
    static const uint32_t NativeSamplerIgnored;
    static const uint32_t MatrixGroupIgnored;
};

struct TintOptions {
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
};

// The tint of one call: by native-sampler use of its tiles when that view is on, else by the transform group of its
// first world matrix (Perspective and Orthographic calls only), else none. The same group always gets the same
// colour; a call without a group gets one that depends only on its first world-matrix index.
uint32_t callTint(const Workload& workload, const Projection& projection, const GameCall& call, TintOptions options);

}  // namespace PRISMO
