#pragma once
// What the render loop asks of the recording of one sub-frame: the game frame's workloads, the interpolation weights
// and where the early-present framebuffer goes. The frame recorder implements it over the framebuffer renderer; the
// render loop's tests use a recording fake.
#include <cstdint>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "renderer/frame_interp/frame_processors.h"
#include "renderer/frame_pipeline/frame_config.h"
#include "renderer/frame_pipeline/target_keys.h"

namespace PRISMO {

class Interp2D;
class RenderTarget;

struct SubFrameRequest {
    // The game frame's workloads in order (the render loop gives one) and the previous game frame's.
    std::vector<Workload*> workloads;
    // Their slots in the workload ring, which key the 2D pairing's and the processors' results (empty: the
    // workloads' list positions).
    std::vector<uint32_t> workloadSlots;
    std::vector<const Workload*> previousWorkloads;
    // The matcher paired the two game frames.
    bool previousMatched = false;
    // The projection processor placed the cameras (a wider screen, a matched frame or the debugger's free camera):
    // the vertex passes take its view-projections instead of the game's.
    bool cameraPlaced = false;
    const WorkloadConfiguration* configuration = nullptr;
    // Debugger limits: -1 draws every pair and every call.
    int32_t viewFramebufferIndex = -1;
    int32_t viewDrawCallIndex = -1;
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float deltaTime = 0.0f;
    // Colour key of the early-present framebuffer; empty when the workload has none.
    RenderTargetKey interpolationKey{};
    int32_t earlyPresentPairIndex = -1;
    // The interpolated target of this sub-frame and its number (index + 1), or null and 0.
    RenderTarget* target = nullptr;
    uint32_t targetNumber = 0;
    bool matchUploaded = false;
    bool tilesMatched = false;
    // The two game frames with their match maps, and the cameras, world transforms and tiles the processors placed
    // at this sub-frame's weights (per workload slot); null while the render loop runs without them.
    const GameFrame* currentFrame = nullptr;
    const GameFrame* previousFrame = nullptr;
    const ProcessedSlots* processed = nullptr;
    // The 2D pairing of the two game frames; null draws 2D elements where the game frame put them.
    const Interp2D* interp2D = nullptr;
};

class SubFrameRecorder {
public:
    virtual ~SubFrameRecorder() = default;
    // Records, submits and waits for the GPU work of one sub-frame.
    virtual void renderSubFrame(const SubFrameRequest& request) = 0;
    // The render loop destroyed every target (a configuration change): nothing kept may still point at one.
    virtual void targetsRebuilt() {}
};

}  // namespace PRISMO
