/*
 * Draws a workload's framebuffer pairs on the GPU and copies the results back to console RAM, one
 * recorded command list at a time. beginCommands opens the list, setupPairs prepares a batch of
 * pairs and remembers each one's renderer framebuffer index, and recordPair and copyTargetToNative
 * add commands for pairs that have such an index. executeAndWait closes and runs the list, after
 * which copyNativeToRAM can use the finished copies. The recording flag and pairFramebuffers carry
 * this state between the calls. processVertices has to run before the first batch, because
 * setupPairs prepares the draws from its result.
 */
#include "renderer/frame_pipeline/frame_recorder_ram.h"

#include <algorithm>

namespace PRISMO {

RAMFrameRecorder::RAMFrameRecorder(const Services& services, const WorkloadConfiguration* configuration,
                                   const RdramView& rdram)
    : FrameRecorder(services), rdram(rdram) {
    // The request keeps the configuration pointer itself, so the configuration has to outlive the
    // recorder; setupPairs reads the resolution scale through it.
    request.configuration = configuration;
}

void RAMFrameRecorder::processVertices(Workload& workload) {
    frameVertices = processVertexPasses(workload, 0.0f, 1.0f, false);
    // The new passes have not reached a command list yet; the next setupPairs records them once
    // and later batches reuse them.
    verticesRecorded = false;
}

void RAMFrameRecorder::prepareTargets(Workload& workload, uint32_t pairIndex) {
    if (pairIndex < std::min<size_t>(workload.fbPairCount, workload.fbPairs.size())) {
        sizePairTargets(workload, pairIndex, request);
    }
}

void RAMFrameRecorder::beginCommands() {
    if (s.changePool != nullptr) s.changePool->reset();
    s.renderer->resetFramebuffers(s.worker, s.ubershadersVisible, 1.0f, s.targets->multisampling());
    pairFramebuffers.clear();
    batchRecorded = false;
    s.framebufferManager->resetOperations();
    s.worker->commandList->begin();
    recording = true;
}

// Runs what has been recorded so far and reopens the list. Without an earlier batch it returns at
// once, so the first setupPairs of a frame costs no extra submission.
void RAMFrameRecorder::submitEarlierBatch() {
    if (!batchRecorded) return;
    s.worker->commandList->end();
    s.worker->execute();
    s.worker->wait();
    s.worker->commandList->begin();
    batchRecorded = false;
}

void RAMFrameRecorder::setupPairs(Workload& workload, uint32_t first, uint32_t end) {
    end = std::min<uint32_t>(end, drawnPairCount(-1, workload.fbPairCount, workload.fbPairs.size()));
    if (!recording || first >= end) return;
    // The draws of a batch read the draw arrays and set 0 this batch rewrites, so an earlier batch of the same
    // command list runs first.
    submitEarlierBatch();
    // Growing keeps the indices of earlier batches; pairs skipped in the loop below stay
    // NotRecorded, and pairReady rejects them.
    if (pairFramebuffers.size() < end) pairFramebuffers.resize(end, NotRecorded);
    if (batchWait) batchWait();
    // The texture preparation adds operations (reinterpretations) after the targets were sized: the batch's
    // operations are set up again, and GPU framebuffers of targets that grew meanwhile are dropped.
    if (s.operationsPool != nullptr) {
        for (uint32_t i = first; i < end; i++) {
            s.framebufferManager->setupOperations(s.worker, workload.fbPairs[i].framebufferOperations,
                                                  request.configuration->resolutionScale, s.targets->targetManager,
                                                  resizedTargets);
        }
        finishSizing();
    }
    if (s.textureMap != nullptr) {
        std::unique_lock<std::mutex> mapLock;
        if (s.textureMapMutex != nullptr) mapLock = std::unique_lock<std::mutex>(*s.textureMapMutex);
        s.renderer->updateTextureMap(*s.textureMap);
    }
    PairSetup setup;
    for (uint32_t i = first; i < end; i++) {
        if (!setupPair(workload, i, request, setup)) continue;
        // Taken before addFramebuffer, which gives the new framebuffer the current count as its
        // index.
        pairFramebuffers[i] = s.renderer->addedFramebufferCount();
        s.renderer->addFramebuffer(drawParams(workload, 0, i, setup, request, UINT32_MAX));
    }
    prepareDraws(workload, frameVertices);
    s.renderer->recordSetup(s.worker);
    if (!verticesRecorded) recordVertexPasses(frameVertices, false);
    verticesRecorded = true;
    batchRecorded = true;
}

bool RAMFrameRecorder::pairReady(const Workload& workload, uint32_t pairIndex, PairSetup& setup) {
    return recording && pairIndex < pairFramebuffers.size() && pairFramebuffers[pairIndex] != NotRecorded &&
           setupPair(workload, pairIndex, request, setup);
}

// The operations are recorded even for a pair that never got a renderer framebuffer; only the
// draws depend on pairReady.
void RAMFrameRecorder::recordPair(Workload& workload, uint32_t pairIndex) {
    if (recording && pairIndex < std::min<size_t>(workload.fbPairCount, workload.fbPairs.size())) {
        recordOperations(workload.fbPairs[pairIndex], pairIndex, workload.submissionFrame);
    }
    PairSetup setup;
    if (!pairReady(workload, pairIndex, setup)) return;
    FrameRecorder::recordPair(workload.fbPairs[pairIndex], pairIndex, setup, pairFramebuffers[pairIndex]);
}

void RAMFrameRecorder::copyTargetToNative(Workload& workload, uint32_t pairIndex, bool depth, uint64_t copyNumber) {
    PairSetup setup;
    if (!pairReady(workload, pairIndex, setup)) return;
    EmulatedFramebuffer* fb = depth ? setup.depth : setup.color;
    RenderTarget* target = depth ? setup.depthTarget : setup.colorTarget;
    if (fb == nullptr || target == nullptr || target->isEmpty()) return;
    const uint8_t fmt = depth ? Framebuffer::kDepthFormat : workload.fbPairs[pairIndex].colorImage.fmt;
    fb->copyRenderTargetToNative(s.worker, target, fb->record.width, 0, setup.fbHeight, fmt, uint32_t(copyNumber),
                                 s.shaderLibrary);
}

void RAMFrameRecorder::executeAndWait() {
    if (!recording) return;
    s.worker->commandList->end();
    s.worker->execute();
    s.worker->wait();
    recording = false;
}

// Does not use pairReady, because that demands an open recording and executeAndWait has already
// cleared the flag. The copy must follow that wait, since it needs what the GPU wrote.
void RAMFrameRecorder::copyNativeToRAM(Workload& workload, uint32_t pairIndex, bool depth) {
    PairSetup setup;
    if (pairIndex >= pairFramebuffers.size() || pairFramebuffers[pairIndex] == NotRecorded ||
        !setupPair(workload, pairIndex, request, setup)) {
        return;
    }
    EmulatedFramebuffer* fb = depth ? setup.depth : setup.color;
    if (fb != nullptr) fb->copyNativeToRAM(rdram, fb->record.width, 0, setup.fbHeight);
}

void RAMFrameRecorder::endFrame() {
    s.framebufferManager->hashTracking(rdram);
    s.renderer->advanceFrame();
}

}  // namespace PRISMO
