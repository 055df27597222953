/*
 * Lets a test see which sub-frames were asked for, and with what weights, without real drawing.
 * fillWorkload puts one colour into a workload's first game call; renderSubFrame reads it back
 * from there and clears with it on the worker's list. Once that list is done the request's numbers
 * join a list guarded by a mutex, which recorded() copies out, so tests can poll it while
 * sub-frames are still being rendered.
 */
#pragma once
// Stands in for the frame recorder: each sub-frame clears the render target of every framebuffer pair (or the
// interpolated target it is given) with the fill colour of the pair's first game call, and is recorded. A test
// may hold a sub-frame back with `gate`.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "renderer/frame_pipeline/shared_queue_resources.h"
#include "renderer/frame_pipeline/subframe_recorder.h"

namespace prismo_test {

struct RecordedSubFrame {
    uint64_t workloadId = 0;
    uint32_t targetNumber = 0;
    float prev = 0.0f, cur = 0.0f;
    // Only the emptiness of the key is kept, which is enough to tell an interpolating request from
    // a plain one.
    bool interpolationKeyEmpty = true;
};

class FillRecorder : public PRISMO::SubFrameRecorder {
public:
    FillRecorder(PRISMO::RenderWorker* worker, PRISMO::SharedQueueResources* shared) : worker(worker), shared(shared) {}

    void renderSubFrame(const PRISMO::SubFrameRequest& request) override {
        using namespace PRISMO;
        const Workload& workload = *request.workloads.front();
        // Runs before the worker's list is opened and before the mutex is taken, so a test can
        // call recorded() while a sub-frame waits here and will not find it in the list yet.
        if (gate) gate(workload.workloadId, request.targetNumber);
        {
            // This scope closes before the entry is pushed: the list is executed and waited for
            // first, so a recorded sub-frame has already been cleared.
            RenderWorkerExecution execution(worker);
            const uint32_t pairs = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
            for (uint32_t i = 0; i < pairs; ++i) {
                const FramebufferPair& pair = workload.fbPairs[i];
                // A target given by the request is shared by all pairs, so the last pair's colour
                // is the one left in it.
                RenderTarget* target = request.target;
                if (target == nullptr) {
                    target = shared->renderTargetManager.get(
                        {pair.colorImage.address, pair.colorImage.width, pair.colorImage.siz, FramebufferType::Color});
                }
                target->resize(worker, pair.colorImage.width, 240);
                clear(*target, fillColour(pair));
            }
        }
        std::lock_guard lock(mutex);
        frames.push_back({workload.workloadId, request.targetNumber, request.prevFrameWeight, request.curFrameWeight,
                          request.interpolationKey.isEmpty()});
    }

    std::vector<RecordedSubFrame> recorded() {
        std::lock_guard lock(mutex);
        return frames;
    }

    // Read without the mutex, so set it before sub-frames start; left empty, nothing is held back.
    std::function<void(uint64_t workloadId, uint32_t targetNumber)> gate;

private:
    static uint32_t fillColour(const PRISMO::FramebufferPair& pair) {
        // Must come before the indexing below; a pair without calls clears to transparent black.
        if (pair.projectionCount == 0 || pair.projections[0].gameCallCount == 0) return 0;
        return pair.projections[0].gameCalls[0].callDesc.fillColor;
    }
    // Packed RGBA8, red in the top byte.
    void clear(PRISMO::RenderTarget& target, uint32_t rgba) {
        using namespace PRISMO;
        target.setupColorFramebuffer(worker);
        RenderCommandList* list = worker->commandList.get();
        const RenderTextureBarrier barrier{target.texture.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(target.textureFramebuffer.get());
        // For 0xFF8000FF, shift 24 gives 1.0, shift 16 gives 128 / 255 or about 0.502, shift 8
        // gives 0 and shift 0 gives 1.0.
        auto channel = [&](int shift) { return float((rgba >> shift) & 0xFF) / 255.0f; };
        list->clearColor(0, RenderColor{channel(24), channel(16), channel(8), channel(0)});
        target.resolvedTextureDirty = true;
    }

    PRISMO::RenderWorker* worker;
    PRISMO::SharedQueueResources* shared;
    std::mutex mutex;
    std::vector<RecordedSubFrame> frames;
};

// A workload of one framebuffer pair at `address`, 320 wide, filled by one rectangle of `rgba`.
inline void fillWorkload(PRISMO::Workload& workload, uint64_t workloadId, uint64_t presentId, uint32_t gameRate,
                         uint32_t address, uint32_t rgba) {
    using namespace PRISMO;
    workload.begin(workloadId);
    workload.workloadId = workloadId;
    workload.presentId = presentId;
    workload.paused = false;
    workload.gameFrameRate = gameRate;
    workload.addFramebufferPair(address, 0, 2, 320, 0);
    FramebufferPair& pair = workload.currentPair();
    // Rectangle coordinates count quarter pixels, so 320 pixels are 1280.
    pair.drawColorRect = RdpRect::of(0, 0, 320 * 4, 240 * 4);
    // Opens the pair's first projection, which has to exist before the call is added because
    // fillColour looks only there.
    pair.changeProjection(0, Projection::Type::Rectangle);
    GameCall call;
    call.callDesc.fillColor = rgba;
    pair.addGameCall(call);
}

}  // namespace prismo_test
