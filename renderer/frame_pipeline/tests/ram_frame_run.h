#pragma once
// Renders a workload of one framebuffer pair into RDRAM through the render-to-RAM seam, in the order the
// interpreter's full sync makes its calls.
#include <cstdint>

#include "renderer/display_lists/render_to_ram_seam.h"

namespace prismo_test {

inline void renderOnePairToRAM(PRISMO::RenderToRAMSeam& seam, PRISMO::Workload& workload, uint64_t copyNumber) {
    seam.processVertices(workload);
    seam.prepareTargets(workload, 0);
    seam.dropResizedFramebuffers();
    seam.beginCommands();
    seam.setupPairs(workload, 0, 1);
    seam.recordPair(workload, 0);
    seam.copyTargetToNative(workload, 0, false, copyNumber);
    seam.executeAndWait();
    seam.copyNativeToRAM(workload, 0, false);
    seam.endFrame();
}

}  // namespace prismo_test
