// Screen updates: VI history for the game's frame rate, and a present whenever the VI or the shown bytes changed.
#include <xxhash.h>

#include <algorithm>

#include "renderer/display_lists/state.h"

namespace PRISMO {

bool State::uploadCPUWrites(const VI& vi, Present& present) {
    if (framebufferManager == nullptr) return false;
    Framebuffer* fb = framebufferManager->framebufferAt(vi.fbAddress);
    if (fb == nullptr || fb->width != vi.width || fb->siz != vi.fbSiz) return false;
    // Only the written bytes inside the RDRAM window are hashed.
    const uint64_t inside =
        fb->addressStart < rdram.size() ? std::min<uint64_t>(fb->sizeWritten, rdram.size() - fb->addressStart) : 0;
    const uint64_t hash = XXH3_64bits(inside != 0 ? rdram.bytes(fb->addressStart, inside) : nullptr, size_t(inside));
    if (hash == fb->hash) return false;
    seam->uploadScreenChanges(*fb, rdram, present.framebufferOperations);
    if (present.framebufferOperations.empty() ||
        present.framebufferOperations.front().type != FramebufferOperation::Type::ApplyChange) {
        present.framebufferOperations.clear();
        return false;
    }
    fb->hash = hash;
    return true;
}

// The workload is rewritten only once the pipeline threads are idle, so the editor, which sets the debugger's limits
// and tints on it, runs after the wait. Before a frame and a present were queued there is nothing to draw again:
// the screen is taken as usual.
bool State::repeatPausedFrame() {
    Workload* last = seam->lastWorkload();
    if (last == nullptr || workloadCounter == 0 || presentCounter == 0) return false;
    seam->waitForPipelineIdle(workloadCounter, presentCounter);
    inspectedWorkloadCursor = (seam->workloadWriteCursor() + 3) & 3;
    inspected = last;
    if (developerMode) inspect();
    last->workloadId = ++workloadCounter;
    last->presentId = presentCounter;
    last->paused = true;
    seam->repeatLast(++presentCounter, workloadCounter);
    return debuggerPaused;
}

void State::updateScreen(const VI& vi, bool fromEarlyPresent) {
    if (!fromEarlyPresent && debuggerPaused && repeatPausedFrame()) return;
    Present* present = seam->currentPresent();
    if (present == nullptr) return;
    present->snapshot.clear();
    present->framebufferOperations.clear();
    bool viChanged = false;
    if (!fromEarlyPresent) {
        viChanged = vi != lastVI;
        lastVI = vi;
        if (vi.visible && viChanged) {
            viHistory.pushVI(vi);
            viHistory.pushFactor(uint32_t(viRepeatCount + 1));
            viRepeatCount = 0;
        } else if (vi.visible) {
            viRepeatCount++;
        }
        // Presents come from the full syncs then.
        if (presentsEarly()) return;
    }
    const bool cpuChanged = vi.visible && uploadCPUWrites(vi, *present);
    bool hashChanged = false;
    if (vi.visible && (vi.fbSiz == 2 || vi.fbSiz == 3)) {
        // The size comes from the game's VI registers: only what lies inside the window is copied.
        const uint64_t wanted = uint64_t(vi.width) * vi.height * (vi.fbSiz == 2 ? 2 : 4);
        const uint64_t available = vi.fbAddress < rdram.size() ? rdram.size() - vi.fbAddress : 0;
        const uint64_t n = std::min(wanted, available);
        present->snapshot.assign(wanted, 0);
        if (n > 0) rdram.copySharedBytes(vi.fbAddress, n, present->snapshot.data());
        const uint64_t hash = XXH3_64bits(present->snapshot.data(), present->snapshot.size());
        hashChanged = hash != lastVIFramebufferHash;
        lastVIFramebufferHash = hash;
    }
    if (!(fromEarlyPresent || viChanged || cpuChanged || hashChanged)) return;
    present->vi = vi;
    present->presentId = ++presentCounter;
    present->workloadId = workloadCounter;
    present->paused = false;
    seam->advancePresent();
    if (!fromEarlyPresent && !viChanged && !cpuChanged) {
        viHistory.pushFactor(uint32_t(viRepeatCount));
        viRepeatCount = 0;
    }
}

}  // namespace PRISMO
