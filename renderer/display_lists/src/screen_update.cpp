// Screen updates: VI history for the game's frame rate, and a present whenever the VI or the shown bytes changed.
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "PRISMO/display_lists/state.h"

namespace PRISMO {

void State::updateScreen(const VI& vi, bool fromEarlyPresent) {
    Present* present = seam->currentPresent();
    if (present == nullptr) return;
    present->snapshot.clear();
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
    }
    bool hashChanged = false;
    if (vi.visible && (vi.fbSiz == 2 || vi.fbSiz == 3)) {
        // The size comes from the game's VI registers: only what lies inside the window is copied.
        const uint64_t wanted = uint64_t(vi.width) * vi.height * (vi.fbSiz == 2 ? 2 : 4);
        const uint64_t available = vi.fbAddress < rdram.size() ? rdram.size() - vi.fbAddress : 0;
        const uint64_t n = std::min(wanted, available);
        present->snapshot.assign(wanted, 0);
        if (n > 0) std::memcpy(present->snapshot.data(), rdram.bytes(vi.fbAddress, n), n);
        const uint64_t hash = XXH3_64bits(present->snapshot.data(), present->snapshot.size());
        hashChanged = hash != lastVIFramebufferHash;
        lastVIFramebufferHash = hash;
    }
    if (!(fromEarlyPresent || viChanged || hashChanged)) return;
    present->vi = vi;
    present->presentId = ++presentCounter;
    present->workloadId = workloadCounter;
    present->paused = false;
    seam->advancePresent();
    if (!fromEarlyPresent && !viChanged) {
        viHistory.pushFactor(uint32_t(viRepeatCount));
        viRepeatCount = 0;
    }
}

}  // namespace PRISMO
