/*
 * Steps through the sub-frames of one present, waiting for each interpolated target, and computes
 * when the next present is due. Drawing, lock release and presenting are left to the hooks, so the
 * order of these steps is fixed here while the resources stay with the caller.
 */
#include "renderer/frame_pipeline/present_sequence.h"

#include <algorithm>

namespace PRISMO {

PresentSequenceResult runPresentSequence(InterpolationRecords& records, uint32_t record, uint32_t count,
                                         bool multisampled, const PresentSequenceHooks& hooks) {
    PresentSequenceResult result;
    // With multisampling the first sub-frame is interpolated too, so sub-frame k uses target k.
    // Otherwise sub-frame 0 shows the main picture and sub-frame k uses target k - 1: a count of 4
    // shows the main picture, then targets 0, 1 and 2.
    const int64_t base = multisampled ? 0 : -1;
    for (uint32_t k = 0; k < count; ++k) {
        PresentSource source{k};
        std::optional<uint32_t> store;
        bool show = true;
        if (count >= 2 && (multisampled || k > 0)) {
            const uint32_t index = uint32_t(int64_t(k) + base);
            const ReadyWait wait = records.waitReady(record, index);
            if (wait == ReadyWait::Ready) {
                source.interpolated = true;
                source.targetIndex = index;
                store = records.get(record).presentedCount + 1;
            } else {
                // Nothing more of this sequence will be ready: it ends here and counts as fully shown.
                count = std::min(k + 1, index);
                store = records.get(record).totalCount;
                show = false;
                result.cutShort = wait == ReadyWait::CutShort;
                result.stopped = wait == ReadyWait::Stopped;
            }
        } else if (count == 1) {
            store = records.get(record).totalCount;
        }
        const bool drawn = show && hooks.draw(source);
        if (k == 0) hooks.releaseTarget();
        // The count moves on only after the draw hook has returned, so a target is not reported as
        // presented while it is still to be drawn from.
        if (store) records.setPresented(record, *store);
        if (k == 0) hooks.mainShown();
        if (drawn) {
            hooks.present(source);
            ++result.shown;
        }
        if (!show) break;
    }
    return result;
}

// Times are in nanoseconds. At a target rate of 120 the gap is 8333333, so a last present at
// 5000000000 gives 5008333333. There is no deadline before the first present, without a target
// rate, or when the game already reaches it.
std::optional<uint64_t> pacingDeadline(uint64_t lastPresentTime, uint32_t targetRate, uint32_t gameFrameRate) {
    if (targetRate == 0 || gameFrameRate >= targetRate || lastPresentTime == 0) return std::nullopt;
    return lastPresentTime + 1000000000ull / targetRate;
}

}  // namespace PRISMO
