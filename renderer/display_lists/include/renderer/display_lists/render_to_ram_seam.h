#pragma once
// What rendering a frame into RDRAM at the full sync asks of the frame pipeline: render targets, the framebuffer
// renderer, native copies and the signal-processor stage. The hub drives the order; the frame pipeline records the
// GPU work behind each call. Tests record the calls.
#include <cstdint>

#include "renderer/display_lists/workload.h"

namespace PRISMO {

class RenderToRAMSeam {
public:
    virtual ~RenderToRAMSeam() = default;
    // Runs the vertex stage over the workload's draw data (previous weight 0, current 1).
    virtual void processVertices(Workload& workload) = 0;
    // Finds or creates the pair's colour and depth targets and sizes them; resized targets are remembered.
    virtual void prepareTargets(Workload& workload, uint32_t pairIndex) = 0;
    // Drops the GPU framebuffers built on the remembered resized targets and forgets them.
    virtual void dropResizedFramebuffers() = 0;
    // Begins the worker's command list and resets the framebuffer operations and renderer.
    virtual void beginCommands() = 0;
    // Sets up pairs [first, end): their operations, framebuffers, texture-cache state and GPU tiles.
    virtual void setupPairs(Workload& workload, uint32_t first, uint32_t end) = 0;
    // Brings the pair's targets up to date, records its operations and draws.
    virtual void recordPair(Workload& workload, uint32_t pairIndex) = 0;
    virtual void copyTargetToNative(Workload& workload, uint32_t pairIndex, bool depth, uint64_t copyNumber) = 0;
    // Ends the command list, executes it and waits for the GPU.
    virtual void executeAndWait() = 0;
    virtual void copyNativeToRAM(Workload& workload, uint32_t pairIndex, bool depth) = 0;
    // After the frame: hash tracking of the written framebuffers and the renderer's next frame.
    virtual void endFrame() = 0;
};

}  // namespace PRISMO
