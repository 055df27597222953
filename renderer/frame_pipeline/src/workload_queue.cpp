/*
 * Takes finished workloads from a ring and renders each as one or more sub-frames on the render
 * thread. For a workload it applies configuration changes, pairs the current game frame with the
 * previous one, plans the sub-frames and runs them through a set of hooks that place cameras,
 * transforms and tiles before recording. Results reach the present thread through shared
 * interpolation records and targets, guarded by the mutexes in the shared resources. A second
 * thread keeps the GPU busy with tiny dispatches while idle work is active, and shares the
 * graphics worker with rendering through workerMutex. setup must run before the ring is used,
 * because the threads and the shared resources come from it.
 */
#include "renderer/frame_pipeline/workload_queue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/platform/log.h"
#include "base/platform/timer.h"
#include "renderer/interface/prismo_values.h"

namespace PRISMO {

namespace {

// Stands in when nothing takes the processors' uploads.
class DiscardedUploads : public ProcessorUploadSink {
public:
    void submit(const std::vector<ProcessorUpload>&) override {}
};

// The whole vertex-velocity array of a workload, as the draw data's own upload describes it.
UploadRecord velocityUpload(const Workload& workload) {
    // The record points into the workload's own vector, so velocities must not be resized before
    // the receiver has read it.
    UploadRecord record;
    record.data = workload.drawData.velocities.data();
    record.first = 0;
    record.second = workload.drawData.velocities.size();
    record.stride = 2;
    record.usage = Formatted;
    record.formats = {uint32_t(RenderFormat::R16_SINT)};
    record.target = draw_buffer::Velocities;
    return record;
}

}  // namespace

WorkloadQueue::WorkloadQueue() {
    for (Workload& workload : workloads) workload.reset();
}

// The queue threads stop first, since their callbacks render through this object. The idle thread
// is joined next, before any member is destroyed; joinable is false if setup never ran.
WorkloadQueue::~WorkloadQueue() {
    if (ext.sharedResources != nullptr) ext.sharedResources->threads.stop();
    {
        std::lock_guard lock(idleMutex);
        // Set under the mutex so that the idle thread cannot check its condition, miss the change
        // and then sleep through the notification.
        idleStopping = true;
    }
    idleCondition.notify_all();
    if (idleThread.joinable()) idleThread.join();
}

// Call once: assigning to idleThread while it is still joinable would end the program.
// sharedResources and presentQueue must be set, as both are dereferenced here. The callbacks
// capture this, so the queue must stay at its address while the threads run.
void WorkloadQueue::setup(const External& external) {
    ext = external;
    // Done before the threads start, because renderWorkload calls the clock without checking it.
    if (!ext.clockMicros) ext.clockMicros = platform::Timer::currentMicroseconds;
    FrameQueueThreads::RenderWork renderWork;
    renderWork.ticket = [this](int32_t slot) {
        const Workload& workload = workloads[size_t(slot)];
        return WorkloadTicket{workload.workloadId, workload.presentId, workload.paused};
    };
    renderWork.render = [this](int32_t slot, const WorkloadTicket&) { renderWorkload(slot); };
    ext.sharedResources->threads.start(std::move(renderWork), ext.presentQueue->work());
    idleThread = std::thread([this] { idleThreadLoop(); });
}

Workload& WorkloadQueue::currentWorkload() {
    return workloads[size_t(ext.sharedResources->threads.workloadRing.currentWriteCursor())];
}

void WorkloadQueue::uploadScreenChanges(Framebuffer& framebuffer, const RdramView& rdram,
                                        std::vector<FramebufferOperation>& operations) {
    // Cleared before the checks, so an early return leaves the caller with an empty list and not
    // with the previous operations.
    operations.clear();
    if (ext.screenFramebuffers == nullptr || ext.framebufferGraphicsWorker == nullptr || ext.presentQueue == nullptr ||
        ext.shaderLibrary == nullptr) {
        return;
    }
    // The present thread draws and releases the same pool's changes.
    PresentQueue& presents = *ext.presentQueue;
    std::lock_guard lock(presents.changePoolMutex);
    std::vector<uint32_t> discards;
    ext.screenFramebuffers->uploadRAM(
        {ext.framebufferGraphicsWorker, &presents.operationsChangePool, nullptr, ext.shaderLibrary}, {&framebuffer},
        rdram, false, operations, discards);
}

namespace {

// The tag the lookup found, in the seam's form.
bool foundTag(bool found, const Interp2D::Tag& tag, InterpolationTag& out) {
    // On a miss the caller's tag keeps its old value, so only the returned flag tells whether it
    // may be read.
    if (found) out = {tag.value, uint8_t(tag.mode)};
    return found;
}

}  // namespace

bool WorkloadQueue::findInterpolationTag(uint32_t address, InterpolationTag& tag) const {
    if (ext.sharedResources == nullptr) return false;
    Interp2D::Tag found;
    // The lookup fills found while the arguments are being evaluated. foundTag takes it by
    // reference and reads it only in its body, so the evaluation order of the arguments does not
    // matter.
    return foundTag(ext.sharedResources->interp2D.findTag(address, found), found, tag);
}

bool WorkloadQueue::findInterpolationTagRange(uint32_t address, InterpolationTag& tag) const {
    if (ext.sharedResources == nullptr) return false;
    Interp2D::Tag found;
    return foundTag(ext.sharedResources->interp2D.findTagRange(address, found), found, tag);
}

void WorkloadQueue::advanceWorkload() { ext.sharedResources->threads.workloadRing.advanceToNext(); }

uint32_t WorkloadQueue::workloadWriteCursor() const {
    return uint32_t(ext.sharedResources->threads.workloadRing.currentWriteCursor());
}

void WorkloadQueue::submitShaderKey(const interop::RenderParams& key) {
    if (ext.shaderKeys) ext.shaderKeys(key);
}

void WorkloadQueue::uploadDrawData(const Workload& workload, const std::vector<UploadRecord>& records) {
    if (ext.drawDataUploads) ext.drawDataUploads(workload, records);
}

Workload& WorkloadQueue::previousWorkload() {
    return workloads[size_t(ext.sharedResources->threads.workloadRing.previousWriteCursor())];
}

void WorkloadQueue::repeatLastWorkload() { ext.sharedResources->threads.workloadRing.repeatLast(); }

// The id is published by the mainRendered hook in renderWorkload, not at the end of the sub-frame
// loop, so further sub-frames of that workload may still be recorded when this returns.
void WorkloadQueue::waitForWorkloadId(uint64_t id) { ext.sharedResources->threads.renderedWorkloadId.waitFor(id); }

void WorkloadQueue::waitForIdle() { ext.sharedResources->threads.waitForRenderIdle(); }

// Every target, cached GPU framebuffer, tile copy and interpolated target goes; the present thread may be showing
// one of them, so the target lock is held too.
void WorkloadQueue::rebuildTargets() {
    SharedQueueResources& shared = *ext.sharedResources;
    // The locks are taken in the order targets, tracking, interpolated targets. Code that nests
    // any of them must keep that order, or two threads can block each other.
    std::lock_guard targets(shared.renderTargetMutex);
    std::lock_guard tracking(shared.framebufferTrackingMutex);
    shared.renderTargetManager.destroyAll();
    if (shared.framebufferManager != nullptr) shared.framebufferManager->destroyAllTileCopies();
    std::lock_guard interpolated(shared.interpolatedTargetsMutex);
    shared.interpolatedTargets.clear();
    // Called with all three locks still held, after the old targets are gone and before another
    // thread can take the locks and use new ones.
    if (ext.recorder != nullptr) ext.recorder->targetsRebuilt();
}

// Finds the last drawn color image that can be presented before the workload ends. The pairs are
// walked from last to first, so the first pair met for an address is the final one to draw there:
// with pairs drawing A, B, A, the third decides for A and the first is skipped. With no match the
// key stays empty and the index stays -1. The candidate and address lists are rebuilt in shared
// state on each call.
void WorkloadQueue::findEarlyPresent(const Workload& workload, RenderTargetKey& key, int32_t& pairIndex) {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard tracking(shared.framebufferTrackingMutex);
    shared.earlyPresentCandidates.clear();
    shared.drawnFramebufferAddresses.clear();
    key = {};
    pairIndex = -1;
    // Bounds the walk by the stored pairs as well, in case the count is larger than the vector.
    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    for (uint32_t i = pairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.fbPairs[i];
        const uint32_t address = pair.colorImage.address;
        // A pair that drew no color is skipped without marking its address, so an earlier pair
        // that did draw there can still decide.
        if (pair.drawColorRect.isNull() || shared.drawnFramebufferAddresses.count(address) != 0) continue;
        const bool candidate = pair.earlyPresentCandidate();
        if (candidate) shared.earlyPresentCandidates.push_back(address);
        // Marked even when the pair is no candidate: a later draw that rules out early presenting
        // must hide earlier pairs at the same address.
        shared.drawnFramebufferAddresses.insert(address);
        // Once a key is found the loop goes on, because the candidate and address lists have to
        // cover the remaining pairs too.
        if (!candidate || !key.isEmpty() || shared.framebufferManager == nullptr) continue;
        const EmulatedFramebuffer* framebuffer = shared.framebufferManager->find(address);
        if (framebuffer != nullptr && framebuffer->presentMatch) {
            key = {address, pair.colorImage.width, pair.colorImage.siz, FramebufferType::Color};
            pairIndex = int32_t(i);
        }
    }
}

// Picks the record through which this workload's sub-frames are announced. A new presentId moves
// on to another record, while a repeated one reuses the current record. oldIndex is the record in
// use before the call and equals the result when nothing switched; waitForTargetFree needs it to
// wait for frames of the earlier present.
uint32_t WorkloadQueue::openInterpolationRecord(const Workload& workload, const SubFramePlan& plan, bool& switched,
                                                uint32_t& oldIndex) {
    InterpolationRecords& records = ext.sharedResources->threads.interpolation;
    oldIndex = records.currentIndex();
    uint32_t index = oldIndex;
    switched = workload.presentId != lastPresentIdSeen;
    if (switched) {
        index = records.switchRecord();
        lastPresentIdSeen = workload.presentId;
    } else if (plan.interpolated) {
        // The same record is about to be opened again, so its earlier sequence has to be finished
        // with first.
        records.waitSequenceFree(index);
    }
    records.open(index, plan.count);
    return index;
}

// The list only grows here and is emptied by rebuildTargets, so targets are reused across
// workloads and keep the address they were created with.
void WorkloadQueue::growInterpolatedTargets(uint32_t needed, uint32_t address) {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard lock(shared.interpolatedTargetsMutex);
    while (shared.interpolatedTargets.size() < needed) {
        shared.interpolatedTargets.push_back(std::make_unique<RenderTarget>(
            address, FramebufferType::Color, RenderMultisampling{}, shared.renderTargetManager.usesHDR));
    }
}

// A paused workload drawn again keeps the frames as they are, so that it is matched against the same previous frame.
void WorkloadQueue::setGameFrames(int32_t slot, const Workload& workload) {
    // gameFrames has two entries that swap roles: with current 0, the swap makes 0 the previous
    // frame and 1 the current one. The swap is skipped for a paused workload if the current frame
    // holds the same slot or nothing yet.
    const std::vector<uint32_t>& held = gameFrames[curFrameIndex].workloadIndices;
    const bool keep = workload.paused && (held.empty() || held.front() == uint32_t(slot));
    if (!keep) {
        prevFrameIndex = curFrameIndex;
        curFrameIndex = 1 - curFrameIndex;
    }
    gameFrames[curFrameIndex].set(workloads, {uint32_t(slot)});
}

// Matches the current game frame against the previous one, which setGameFrames must have selected
// already. A target rate of 0 skips the matching and returns the default result.
WorkloadQueue::MatchResult WorkloadQueue::matchGameFrames() {
    MatchResult result;
    if (configuration.targetRate == 0) return result;
    GameFrame& current = gameFrames[curFrameIndex];
    const GameFrame& previous = gameFrames[prevFrameIndex];
    current.match(workloads, previous, changedWorkloads, result.tilesMatched);
    // Matching changes the velocities of these workloads after their draw data was uploaded, so
    // the arrays are sent again.
    for (uint32_t slot : changedWorkloads) {
        if (ext.drawDataUploads) ext.drawDataUploads(workloads[slot], {velocityUpload(workloads[slot])});
    }
    result.matchUploaded = !changedWorkloads.empty();
    ext.sharedResources->interp2D.match(workloads, current, previous);
    return result;
}

// Cameras, world transforms and tiles placed at the sub-frame's weights, before the sub-frame is recorded.
void WorkloadQueue::processSubFrame(const SubFrameRequest& request, const MatchResult& match) {
    static DiscardedUploads discarded;
    ProcessorUploadSink& sink = ext.processorUploads != nullptr ? *ext.processorUploads : discarded;
    ProcessParams params;
    params.workloadQueue = &workloads;
    params.processed = &processed;
    params.curFrame = &gameFrames[curFrameIndex];
    params.prevFrame = &gameFrames[prevFrameIndex];
    params.curFrameWeight = request.curFrameWeight;
    params.prevFrameWeight = request.prevFrameWeight;
    params.aspectRatioScale = configuration.aspectRatioScale;
    // When called from renderWorkload, a matched previous frame also sets cameraPlaced, so
    // transforms are never processed without the cameras.
    if (request.cameraPlaced) {
        projectionProcessor.process(params);
        projectionProcessor.upload(params, sink);
    }
    if (request.previousMatched) {
        transformProcessor.process(params);
        transformProcessor.upload(params, sink);
    }
    if (match.tilesMatched) {
        tileProcessor.process(params);
        tileProcessor.upload(params, sink);
    }
}

void WorkloadQueue::logWeights(const Workload& workload, const SubFrame& frame) {
    // A negative counter means the environment variable has not been read yet; afterwards it holds
    // the number of lines left. A value of 5 logs five sub-frames, while an unset or non-numeric
    // value logs none.
    if (weightLogs < 0) {
        const char* text = std::getenv("PRISMO_HIFPS_LOG_WEIGHTS");
        weightLogs = text != nullptr ? std::max(0, std::atoi(text)) : 0;
    }
    if (weightLogs <= 0) return;
    --weightLogs;
    platform::log::print(platform::log::Area::Renderer,
                         "[hifps] workload %llu frame %u/%u weights prev=%.3f cur=%.3f target=%s",
                         static_cast<unsigned long long>(workload.workloadId), frame.index, frame.count,
                         frame.weights.prev, frame.weights.cur, frame.hasTarget ? "interpolated" : "main");
}

// Runs on the render thread for one ring slot. The order matters: frames are selected before they
// are matched, and the early present key is found before planning because the plan depends on
// whether it is empty. The record and targets are then prepared from the plan, and runSubFrames
// drives the hooks.
void WorkloadQueue::renderWorkload(int32_t slot) {
    SharedQueueResources& shared = *ext.sharedResources;
    FrameQueueThreads& threads = shared.threads;
    Workload& workload = workloads[size_t(slot)];
    const int64_t start = ext.clockMicros();
    // rebuildTargets is handed in so that a configuration change can drop the old targets before
    // anything of this workload is drawn. If the update returns false, the workload is left
    // undrawn.
    if (!shared.configuration.update(configuration, threads.interpolation, [this] { rebuildTargets(); })) return;
    shared.resolutionScaleX = configuration.resolutionScale.x;
    shared.resolutionScaleY = configuration.resolutionScale.y;
    shared.targetRate = configuration.targetRate;
    setIdleActive(shared.configuration.inputs().idleWorkActive);

    setGameFrames(slot, workload);
    RenderTargetKey key;
    int32_t earlyPresentPairIndex = -1;
    findEarlyPresent(workload, key, earlyPresentPairIndex);
    const MatchResult match = matchGameFrames();
    const uint32_t G = workload.gameFrameRate;
    const SubFramePlan plan = schedule.plan(configuration.targetRate, G, workload.paused, key.isEmpty());
    shared.gameFrameRate = G;
    bool switched = false;
    uint32_t oldIndex = 0;
    const uint32_t recordIndex = openInterpolationRecord(workload, plan, switched, oldIndex);
    const bool singleSampled = shared.renderTargetManager.multisampling.sampleCount < 2;
    // With one sample, one sub-frame can stay on the main target, so a plan of 3 needs 2 extra
    // targets. With multisampling an interpolated plan needs one for each sub-frame, so 3.
    // plan.count must be at least 1 for the subtraction.
    growInterpolatedTargets(singleSampled || !plan.interpolated ? plan.count - 1 : plan.count, key.address);

    SubFrameRequest request;
    // Taken after setGameFrames, since the index may have changed there.
    const GameFrame& previousFrame = gameFrames[prevFrameIndex];
    request.workloads = {&workload};
    request.workloadSlots = {uint32_t(slot)};
    for (uint32_t previousSlot : previousFrame.workloadIndices)
        request.previousWorkloads.push_back(&workloads[previousSlot]);
    request.previousMatched = previousFrame.matched;
    request.matchUploaded = match.matchUploaded;
    request.tilesMatched = match.tilesMatched;
    request.currentFrame = &gameFrames[curFrameIndex];
    request.previousFrame = &previousFrame;
    request.processed = &processed;
    request.interp2D = &shared.interp2D;
    request.configuration = &configuration;
    request.deltaTime = plan.deltaTime;
    request.interpolationKey = key;
    request.earlyPresentPairIndex = earlyPresentPairIndex;
    request.viewFramebufferIndex = workload.viewFramebufferIndex;
    request.viewDrawCallIndex = workload.viewDrawCallIndex;
    // Cameras need placing if the aspect ratio scale differs from 1 beyond rounding error, if
    // there is a previous frame to blend with, or if the debugger moves the camera.
    request.cameraPlaced = std::abs(configuration.aspectRatioScale - 1.0f) > 0.000001f || request.previousMatched ||
                           debuggerCameraEnabled(workloads, gameFrames[curFrameIndex]);

    // The hooks capture locals of this call by reference, so they must not be kept or called after
    // runSubFrames returns.
    SubFrameHooks hooks;
    hooks.clockMicros = [&] { return ext.clockMicros() - start; };
    hooks.render = [&](const SubFrame& frame) {
        // One request serves all sub-frames; weights, target and target number are the fields that
        // change, and are rewritten before each recording.
        request.curFrameWeight = frame.weights.cur;
        request.prevFrameWeight = frame.weights.prev;
        request.target = frame.hasTarget ? shared.interpolatedTarget(frame.targetIndex) : nullptr;
        request.targetNumber = frame.hasTarget ? frame.targetNumber : 0;
        logWeights(workload, frame);
        // The target lock comes before the worker lock. Both cover the processors' uploads and the
        // recording, so that neither a target rebuild nor an idle dispatch falls in between.
        std::lock_guard targets(shared.renderTargetMutex);
        std::lock_guard worker(workerMutex);
        processSubFrame(request, match);
        if (ext.recorder != nullptr) ext.recorder->renderSubFrame(request);
    };
    hooks.mainRendered = [&] { threads.renderedWorkloadId.publish(workload.workloadId); };
    hooks.waitForTargetFree = [&](uint32_t targetIndex) {
        bool waited = false;
        // After a switch, the earlier record may still have a frame to show in this target. That
        // holds only for targets it made ready: with a readyCount of 2, targets 0 and 1 are waited
        // for and target 2 is not.
        if (switched && threads.interpolation.get(oldIndex).readyCount > targetIndex) {
            threads.interpolation.waitTargetShown(oldIndex, targetIndex, waited);
        }
        bool waitedForDraw = false;
        // The claim is made whether or not the first wait happened; the result reports a delay
        // from either.
        threads.interpolation.claimTarget(recordIndex, targetIndex, waitedForDraw);
        return waited || waitedForDraw;
    };
    hooks.newerWorkloadPublished = [&] { return threads.workloadRing.hasPending(); };
    hooks.markReady = [&](bool cutShort) { threads.interpolation.markReady(recordIndex, cutShort); };
    hooks.markCutShort = [&] { threads.interpolation.markCutShort(recordIndex); };
    hooks.stopping = [&] { return threads.workloadRing.stopped(); };
    SubFrameLoopInput input;
    input.plan = plan;
    input.gameRate = G;
    input.singleSampled = singleSampled;
    input.paused = workload.paused;
    runSubFrames(schedule, input, hooks);
    shared.configuration.validate();
}

void WorkloadQueue::setIdleActive(bool active) {
    {
        std::lock_guard lock(idleMutex);
        // An unchanged state returns without waking the idle thread, as this is called for each
        // rendered workload.
        if (idleActive == active) return;
        idleActive = active;
    }
    idleCondition.notify_all();
}

// Sleeps until idle work is switched on, then submits one minimal dispatch per round until it is
// switched off. Stopping is checked before active, so the thread ends even while idle work is on.
void WorkloadQueue::idleThreadLoop() {
    Thread::setCurrentThreadName("PRISMO Idle");
    for (;;) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleActive || idleStopping; });
            if (idleStopping) return;
        }
        // Only tries the lock: when a sub-frame is being recorded the GPU already has work, and
        // this round passes without a dispatch.
        std::unique_lock worker(workerMutex, std::try_to_lock);
        const ShaderRecord* idle = ext.shaderLibrary != nullptr ? &ext.shaderLibrary->idle : nullptr;
        if (worker.owns_lock() && idle != nullptr && idle->pipeline != nullptr && ext.workloadGraphicsWorker) {
            RenderWorker* gpu = ext.workloadGraphicsWorker;
            {
                // The inner scope ends the execution before the dispatch is counted and the worker
                // is released.
                RenderWorkerExecution execution(gpu);
                gpu->commandList->setPipeline(idle->pipeline.get());
                gpu->commandList->setComputePipelineLayout(idle->pipelineLayout.get());
                gpu->commandList->dispatch(1, 1, 1);
            }
            ++idleDispatches;
        }
        // Released before the sleep, so that a waiting sub-frame is not held up for the extra
        // millisecond.
        if (worker.owns_lock()) worker.unlock();
        Thread::sleepMilliseconds(1);
    }
}

}  // namespace PRISMO
