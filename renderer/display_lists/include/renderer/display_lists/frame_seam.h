#pragma once
// What the interpreter needs of the frame pipeline: the workload being recorded, a place for raster-shader keys and
// draw-data uploads, and the hand-over at the full sync. The frame pipeline implements it; tests record it.
#include <vector>

#include "renderer/display_lists/rdram.h"
#include "renderer/display_lists/screen.h"
#include "renderer/display_lists/workload.h"

namespace PRISMO {

// A 2D-interpolation tag: its value (0 none) and its mode (0 automatic, 1 smooth, 2 snap).
struct InterpolationTag {
    uint32_t value = 0;
    uint8_t mode = 0;
};

class FrameSeam {
public:
    virtual ~FrameSeam() = default;
    // The workload at the queue's write cursor.
    virtual Workload& currentWorkload() = 0;
    // Hands the current workload over and moves the cursor to the next (emptied by the caller with begin).
    virtual void advanceWorkload() = 0;
    // The workload queue's write cursor.
    virtual uint32_t workloadWriteCursor() const { return 0; }
    virtual void submitShaderKey(const interop::RenderParams& key) = 0;
    virtual void uploadDrawData(const Workload& workload, const std::vector<UploadRecord>& records) = 0;
    // The present at the present queue's write cursor, and handing it over; a seam without presents answers null.
    virtual Present* currentPresent() { return nullptr; }
    virtual void advancePresent() {}
    // Turns what the CPU wrote into the shown framebuffer into operations for the current present (its change
    // images are the present queue's), drawn over the framebuffer's picture at once; empty when nothing was uploaded.
    virtual void uploadScreenChanges(Framebuffer&, const RdramView&, std::vector<FramebufferOperation>& operations) {
        operations.clear();
    }
    // The 2D-interpolation tags the frame pipeline keeps: the tag set for exactly this display-list address, or the
    // one of a tagged range holding it; false when there is none (a seam without tags has none).
    virtual bool findInterpolationTag(uint32_t, InterpolationTag&) const { return false; }
    virtual bool findInterpolationTagRange(uint32_t, InterpolationTag&) const { return false; }
    // The debugger's pause. Blocks until the pipeline threads finished the workload and the present with these ids
    // and are idle; the workload published last may then be rewritten until `repeatLast`.
    virtual void waitForPipelineIdle(uint64_t, uint64_t) {}
    // The workload published last; null before the first.
    virtual Workload* lastWorkload() { return nullptr; }
    // Stamps the present published last with these ids as paused, and has both pipeline threads take their last
    // workload and present once more.
    virtual void repeatLast(uint64_t, uint64_t) {}
};

}  // namespace PRISMO
