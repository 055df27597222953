#pragma once
// What the interpreter needs of the frame pipeline: the workload being recorded, a place for raster-shader keys and
// draw-data uploads, and the hand-over at the full sync. The frame pipeline implements it; tests record it.
#include <vector>

#include "renderer/display_lists/rdram.h"
#include "renderer/display_lists/screen.h"
#include "renderer/display_lists/workload.h"

namespace PRISMO {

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
};

}  // namespace PRISMO
