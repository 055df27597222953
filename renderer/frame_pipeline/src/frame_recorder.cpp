/*
 * Draws the workloads of one sub-frame into render targets and waits for the GPU after each. For
 * each workload the vertex inputs are prepared, then the framebuffer pairs are walked three times:
 * to size the targets, to queue the draws and to record the commands. Each walk calls setupPair
 * again, so it sees target sizes as the previous walk left them. While recording, every drawn pair
 * first brings its targets up to date, then draws, then notes what it wrote so that later pairs
 * can pick it up. The order of the walks matters, because resizing a target destroys the
 * framebuffers built on it.
 */
#include "renderer/frame_pipeline/frame_recorder.h"

#include <algorithm>
#include <cmath>

#include "renderer/frame_pipeline/last_write.h"
#include "renderer/texture_cache/texture_map.h"

namespace PRISMO {

// Clamps to the pairs really stored as well as to the declared count, so the loops over fbPairs
// stay in range. With index 3, a count of 10 and 2 stored pairs, the result is 2.
uint32_t drawnPairCount(int32_t viewFramebufferIndex, uint32_t fbPairCount, size_t pairsStored) {
    const uint32_t available = uint32_t(std::min<size_t>(fbPairCount, pairsStored));
    if (viewFramebufferIndex < 0) return available;
    return std::min<uint32_t>(uint32_t(viewFramebufferIndex) + 1, available);
}

uint32_t drawnCallLimit(int32_t viewDrawCallIndex, uint32_t gameCallCount) {
    return viewDrawCallIndex >= 0 ? uint32_t(viewDrawCallIndex) + 1 : gameCallCount;
}

// How many of a pair's calls still fit under the limit. With a limit of 10 and 8 already counted,
// a pair of 5 calls gets 2. The comparison comes first because limit - counted is unsigned and
// would wrap once the limit is passed.
uint32_t pairCallLimit(uint32_t pairCalls, uint32_t counted, uint32_t limit) {
    return counted >= limit ? 0 : std::min(pairCalls, limit - counted);
}

namespace {

FixedRect fixedOf(const RdpRect& r) { return FixedRect(r.ulx, r.uly, r.lrx, r.lry); }

RenderTargetKey targetKey(const Framebuffer& record, FramebufferType type) {
    return {record.addressStart, record.width, record.siz, type};
}

}  // namespace

void FrameRecorder::renderSubFrame(const SubFrameRequest& request) {
    std::unique_lock<std::mutex> targetsLock;
    // Held until the function returns, including the GPU waits inside renderWorkload, so other
    // users of this mutex cannot touch the targets while they are being resized or drawn. Without
    // a mutex, nothing is locked.
    if (s.renderTargetMutex != nullptr) targetsLock = std::unique_lock<std::mutex>(*s.renderTargetMutex);
    const uint32_t sampleCount = s.targets->targetManager.multisampling.sampleCount;
    s.framebufferManager->resetTracking();
    // The override makes lookups of interpolationKey return request.target, so pairs draw straight
    // into it. With two or more samples that is not done; resolveEarlyPresent resolves the
    // multisampled target into it instead.
    const bool overrideTarget = request.target != nullptr && sampleCount < 2 && !request.interpolationKey.isEmpty();
    if (overrideTarget) s.targets->targetManager.setOverride(request.interpolationKey, request.target);
    for (uint32_t i = 0; i < request.workloads.size(); i++) {
        // The slot selects the entry in request.processed and is handed to the draws as the
        // workload index. Workloads beyond the slot list use their own position.
        const uint32_t slot = i < request.workloadSlots.size() ? request.workloadSlots[i] : i;
        if (request.workloads[i] != nullptr) renderWorkload(*request.workloads[i], slot, request);
    }
    // Taken away before returning so that the next lookup of this key finds the regular target
    // again.
    if (overrideTarget) s.targets->targetManager.removeOverride(request.interpolationKey);
    s.renderer->advanceFrame();
}

// Fills out with the buffers, targets, scale and sizes of one pair. It returns false when the pair
// draws nothing, but scale is already set by then because sizePairTargets passes it on to the
// framebuffer operations even for such pairs. It also writes scale and misalignment into the
// targets themselves, so those hold the values of the pair set up last.
bool FrameRecorder::setupPair(const Workload& workload, uint32_t pairIndex, const SubFrameRequest& request,
                              PairSetup& out) {
    out = PairSetup{};
    const WorkloadConfiguration& config = *request.configuration;
    out.scale = config.resolutionScale;
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    if (pair.drawColorRect.isNull()) return false;
    out.fbWidth = pair.colorImage.width;
    out.fbHeight = uint32_t(std::max(0, fixedOf(pair.drawColorRect).bottom(true)));
    uint32_t downsample = config.downsampleMultiplier;
    // Tall framebuffers already carry more detail, so scale and downsampling are halved together.
    // A height of 480 with scale 4 and downsample 2 becomes scale 2 and downsample 1. Neither
    // drops below 1.
    if (out.fbHeight >= 360 && out.scale.y >= 2.0f) {
        out.scale = {std::max(out.scale.x / 2.0f, 1.0f), std::max(out.scale.y / 2.0f, 1.0f)};
        downsample = std::max(downsample, 2u) / 2;
    }
    EmulatedFramebufferManager& manager = *s.framebufferManager;
    // With nextDepthClear the pair clears a depth buffer by drawing to it as its color image. The
    // color address is then looked up as depth, and the pair gets no color target at all.
    if (pair.depthCompare || pair.depthUpdate || pair.nextDepthClear) {
        const uint32_t address = pair.nextDepthClear ? pair.colorImage.address : pair.depthImage.address;
        manager.get(address, 2, out.fbWidth, out.fbHeight);
        out.depth = manager.find(address);
    }
    RenderTargetManager& targets = s.targets->targetManager;
    if (!pair.nextDepthClear) {
        manager.get(pair.colorImage.address, pair.colorImage.siz, out.fbWidth, out.fbHeight);
        out.color = manager.find(pair.colorImage.address);
        out.key.colorTargetKey = targetKey(out.color->record, FramebufferType::Color);
        out.colorTarget = targets.get(out.key.colorTargetKey);
        // The override target shares its key with the regular target at that address. The
        // discriminator keeps their framebuffer storages apart, as pairStorage looks them up by
        // this key.
        if (request.target != nullptr && out.colorTarget == request.target) {
            out.key.discriminator = request.targetNumber;
        }
    }
    out.scale = computeFixedResolutionScale(out.fbWidth, out.scale);
    out.scaled = computeScaledSize(out.fbWidth, out.fbHeight, out.scale);
    out.targetWidth = out.scaled.width;
    out.targetHeight = out.scaled.height;
    if (out.depth != nullptr) {
        out.key.depthTargetKey = targetKey(out.depth->record, FramebufferType::Depth);
        out.depthTarget = targets.get(out.key.depthTargetKey);
        out.depthTarget->resolutionScale = out.scale;
        // Takes the larger of the needed and the current size, across depth and color, so that a
        // target never shrinks and both attachments of a pair are asked for the same size.
        out.targetWidth = std::max(out.targetWidth, out.depthTarget->width);
        out.targetHeight = std::max(out.targetHeight, out.depthTarget->height);
    }
    if (out.colorTarget != nullptr) {
        out.targetWidth = std::max(out.targetWidth, out.colorTarget->width);
        out.targetHeight = std::max(out.targetHeight, out.colorTarget->height);
    }
    // A depth-only pair keeps its downsampling and misalignment on the depth target; drawParams
    // makes the same choice when it reads misalignX back.
    RenderTarget* main = out.colorTarget != nullptr ? out.colorTarget : out.depthTarget;
    if (main != nullptr) {
        main->resolutionScale = out.scale;
        main->downsampleMultiplier = downsample;
        main->misalignX = out.scaled.misalignX;
        // The rest of one scaled pixel: with a vertical scale of 4 and a misalignment of 1 this is
        // 3. An aligned target keeps 0 rather than a full pixel.
        main->invMisalignX = out.scaled.misalignX != 0 ? uint32_t(std::lround(out.scale.y)) - out.scaled.misalignX : 0;
    }
    return true;
}

// Must run before addFramebuffers, which fetches framebuffer storages for the targets. Every pair
// is sized first and the clean-up follows once, since a later pair may enlarge a target that an
// earlier one uses.
void FrameRecorder::sizeTargets(Workload& workload, uint32_t pairCount, const SubFrameRequest& request) {
    resizedTargets.clear();
    targetPairs.clear();
    for (uint32_t i = 0; i < pairCount; i++) sizePairTargets(workload, i, request);
    finishSizing();
}

void FrameRecorder::sizePairTargets(Workload& workload, uint32_t pairIndex, const SubFrameRequest& request) {
    RenderWorker* worker = s.worker;
    auto grow = [&](RenderTarget* target, uint32_t w, uint32_t h) {
        const bool grown = target->resize(worker, w, h);
        if (grown) resizedTargets.push_back(target);
        return grown;
    };
    PairSetup setup;
    const bool drawn = setupPair(workload, pairIndex, request, setup);
    if (drawn) {
        if (setup.color != nullptr) setup.color->nativeTarget.resetBufferHistory();
        if (setup.depth != nullptr) setup.depth->nativeTarget.resetBufferHistory();
        if (setup.colorTarget != nullptr && grow(setup.colorTarget, setup.targetWidth, setup.targetHeight)) {
            // Growing a target loses what had been loaded into it. A readHeight of 0 makes
            // syncColor load all rows up to maxHeight again; the depth branch below does the same
            // for syncDepth.
            setup.color->readHeight = 0;
        }
        // A color pair without depth still needs a depth attachment, so it borrows the shared
        // dummy. The dummy is noted in targetPairs too, so that finishSizing can bring it to the
        // color target's final size.
        if (setup.depth == nullptr) {
            bool grown = false;
            RenderTarget* dummy = s.targets->useDummyDepthTarget(worker, setup.targetWidth, setup.targetHeight, grown);
            if (grown) resizedTargets.push_back(dummy);
            if (setup.colorTarget != nullptr) targetPairs.emplace_back(setup.colorTarget, dummy);
        } else if (setup.depthTarget != nullptr) {
            if (setup.colorTarget != nullptr) targetPairs.emplace_back(setup.colorTarget, setup.depthTarget);
            if (grow(setup.depthTarget, setup.targetWidth, setup.targetHeight)) setup.depth->readHeight = 0;
        }
    }
    // Runs for pairs that draw nothing as well, because their framebuffer operations are still
    // recorded later. resizedTargets is passed along so that finishSizing covers these targets
    // too.
    if (s.operationsPool != nullptr) {
        s.framebufferManager->setupOperations(worker, workload.fbPairs[pairIndex].framebufferOperations, setup.scale,
                                              s.targets->targetManager, resizedTargets);
    }
}

void FrameRecorder::recordOperations(const FramebufferPair& pair, uint32_t pairIndex, uint64_t frame) {
    if (s.operationsPool == nullptr) return;
    // The palette callback stays empty without a texture map. Otherwise it returns the texture for
    // a hash, or null when the map does not hold it. It takes the map lock for each lookup, so it
    // must not be called with that mutex already held.
    TileCopySources sources{s.changePool, s.fbStorage, pairIndex, {}};
    if (s.textureMap != nullptr) {
        sources.palette = [this, frame](uint64_t hash) -> const RenderTexture* {
            std::unique_lock<std::mutex> mapLock;
            if (s.textureMapMutex != nullptr) mapLock = std::unique_lock<std::mutex>(*s.textureMapMutex);
            uint32_t index = 0;
            Float2 scale;
            Float3 size;
            bool replaced = false, hasMipmaps = false, shiftedByHalf = false;
            if (!s.textureMap->use(hash, frame, index, scale, size, replaced, hasMipmaps, shiftedByHalf))
                return nullptr;
            const Texture* texture = s.textureMap->get(index);
            return texture != nullptr ? texture->tmem.get() : nullptr;
        };
    }
    s.framebufferManager->recordOperations(s.worker, *s.operationsPool, sources, pair.framebufferOperations,
                                           s.targets->targetManager, s.shaderLibrary);
}

// A depth target may have been sized for one color target and later be paired with a larger one.
// If color A is 640 wide and color B 1280, and both use the same depth, the depth ends at 1280 or
// more. Only then are the framebuffers of all resized targets destroyed, as they still refer to
// the old textures.
void FrameRecorder::finishSizing() {
    for (auto& [color, depth] : targetPairs) {
        if (depth->resize(s.worker, color->width, color->height)) resizedTargets.push_back(depth);
    }
    for (RenderTarget* target : resizedTargets) s.targets->framebufferManager.destroyAllWithRenderTarget(target);
    resizedTargets.clear();
    targetPairs.clear();
}

RenderFramebufferStorage* FrameRecorder::pairStorage(const PairSetup& setup) {
    RenderTarget* depth = setup.depthTarget;
    if (depth == nullptr) {
        // Whether the dummy grew is not looked at here: the sizing walk has already brought it to
        // the size of the color target.
        bool grown = false;
        depth = s.targets->useDummyDepthTarget(s.worker, setup.targetWidth, setup.targetHeight, grown);
    }
    return s.targets->framebufferManager.get(setup.key, setup.colorTarget, depth);
}

FramebufferRenderer::DrawParams FrameRecorder::drawParams(const Workload& workload, uint32_t workloadIndex,
                                                          uint32_t pairIndex, const PairSetup& setup,
                                                          const SubFrameRequest& request, uint32_t maxGameCalls) {
    const WorkloadConfiguration& config = *request.configuration;
    FramebufferRenderer::DrawParams params;
    params.worker = s.worker;
    params.fbStorage = pairStorage(setup);
    params.workload = &workload;
    params.fbPairIndex = pairIndex;
    params.fbWidth = setup.fbWidth;
    // The size this pair needs, not setup.targetWidth, which can be larger because the texture
    // also serves other pairs.
    params.targetWidth = setup.scaled.width;
    params.targetHeight = setup.scaled.height;
    params.rasterShaderCache = s.rasterShaderCache;
    params.resolutionScale = {setup.scale.x, setup.scale.y};
    params.aspectRatioSource = config.aspectRatioSource;
    params.aspectRatioTarget = config.aspectRatioTarget;
    params.extAspectPercentage = config.extAspectPercentage;
    const RenderTarget* main = setup.colorTarget != nullptr ? setup.colorTarget : setup.depthTarget;
    params.horizontalMisalignment = main != nullptr ? float(main->misalignX) : 0.0f;
    params.ubershadersOnly = s.ubershadersOnly;
    params.fixRectLR = config.fixRectLR;
    params.postBlendNoise = config.postBlendNoise;
    params.postBlendNoiseNegative = config.postBlendNoiseNegative;
    params.maxGameCalls = maxGameCalls;
    params.interp2D = request.interp2D;
    params.workloadIndex = workloadIndex;
    params.weight = request.curFrameWeight;
    // Without a current frame, presetScene keeps its default.
    if (request.currentFrame != nullptr) params.presetScene = request.currentFrame->presetScene;
    return params;
}

// Queues one framebuffer per drawn pair, in pair order. renderWorkload counts drawn pairs in the
// same way while recording, and the two must agree or a pair would record another pair's draws.
void FrameRecorder::addFramebuffers(Workload& workload, uint32_t workloadIndex, uint32_t pairCount,
                                    const SubFrameRequest& request) {
    const uint32_t limit = drawnCallLimit(request.viewDrawCallIndex, workload.gameCallCount);
    uint32_t counted = 0;
    PairSetup setup;
    for (uint32_t i = 0; i < pairCount; i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        if (setupPair(workload, i, request, setup)) {
            s.renderer->addFramebuffer(drawParams(workload, workloadIndex, i, setup, request,
                                                  pairCallLimit(pair.gameCallCount, counted, limit)));
        }
        // Calls of skipped pairs count as well, because viewDrawCallIndex runs over the whole
        // workload. With two pairs of 6 calls and index 7 the limit is 8, so the pairs get 6 and
        // 2.
        counted += pair.gameCallCount;
    }
}

// Finishes the data that the queued draws refer to, and comes after addFramebuffers for that
// reason. Tiles are built and their texture indices clamped before the upload, so the GPU buffers
// receive the final indices.
void FrameRecorder::prepareDraws(Workload& workload, WorkloadGPUBuffers* buffers,
                                 const std::vector<interop::RDPTile>* placedTiles) {
    DrawData& data = workload.drawData;
    if (s.textureMap != nullptr) {
        std::unique_lock<std::mutex> mapLock;
        if (s.textureMapMutex != nullptr) mapLock = std::unique_lock<std::mutex>(*s.textureMapMutex);
        // createGPUTiles gets a bare pointer and a count, so the destination must already hold as
        // many entries as callTiles. The array is only ever grown here.
        if (data.gpuTiles.size() < data.callTiles.size()) data.gpuTiles.resize(data.callTiles.size());
        s.renderer->createGPUTiles(data.callTiles.data(), uint32_t(data.callTiles.size()), data.gpuTiles.data(),
                                   s.framebufferManager, s.textureMap, workload.submissionFrame);
    }
    s.renderer->updateTextureSets(s.worker);
    s.renderer->clampTextureIndices(data.gpuTiles);
    drawBuffers.upload(s.worker->device, data, placedTiles);
    s.renderer->endFramebuffers(s.worker, drawBuffers, buffers != nullptr ? &buffers->screen : nullptr,
                                uint32_t(data.vertexCount()));
}

// Prepares the vertex passes and returns the buffers they use, or null when there are none, in
// which case recordVertexPasses records nothing. Buffers from the gpuBuffers callback take
// precedence; otherwise the recorder uploads into its own set.
WorkloadGPUBuffers* FrameRecorder::processVertexPasses(const Workload& workload, float prevFrameWeight,
                                                       float curFrameWeight, bool world,
                                                       const ProcessedWorkload* placed, bool placedViewProj) {
    WorkloadGPUBuffers* buffers = nullptr;
    if (s.gpuBuffers) {
        buffers = s.gpuBuffers(workload);
    } else if (s.rspProcessor != nullptr &&
               vertexBuffers.upload(s.worker->device, workload.drawData, ownVertexBuffers.rsp, ownVertexBuffers.screen,
                                    ownVertexBuffers.world, ownVertexBuffers.worldOutputs)) {
        // One set is enough for all workloads, because renderWorkload waits for the GPU before the
        // next one overwrites it.
        buffers = &ownVertexBuffers;
    }
    if (buffers == nullptr) return nullptr;
    // Copies, so that the placed transforms change the inputs of this sub-frame only and the
    // shared buffers keep the originals for the next one.
    RSPProcessInputs rsp = buffers->rsp;
    WorldInputs worldInputs = buffers->world;
    if (placed != nullptr) {
        placedTransforms.apply(s.worker->device, workload.drawData, *placed, placedViewProj, world, rsp, worldInputs);
    }
    if (s.rspProcessor != nullptr) {
        buffers->screen.reset();
        s.rspProcessor->process(rsp, buffers->screen, prevFrameWeight, curFrameWeight);
    }
    if (world && s.vertexProcessor != nullptr) {
        buffers->worldOutputs.reset();
        s.vertexProcessor->process(worldInputs, buffers->worldOutputs, curFrameWeight, prevFrameWeight);
    }
    return buffers;
}

// The world flag has to match the one given to processVertexPasses, or a pass would be recorded
// without its inputs having been prepared. renderWorkload passes request.previousMatched to both.
void FrameRecorder::recordVertexPasses(WorkloadGPUBuffers* buffers, bool world) {
    if (buffers == nullptr) return;
    if (s.rspProcessor != nullptr) s.rspProcessor->recordCommandList(s.worker, s.shaderLibrary, buffers->screen);
    if (world && s.vertexProcessor != nullptr) {
        s.vertexProcessor->recordCommandList(s.worker, s.shaderLibrary, buffers->worldOutputs);
    }
}

void FrameRecorder::renderWorkload(Workload& workload, uint32_t workloadIndex, const SubFrameRequest& request) {
    // The cameras, transforms and tiles the frame processors placed for this sub-frame, when they ran.
    const ProcessedWorkload* placed = request.processed != nullptr && workloadIndex < request.processed->size()
                                          ? &(*request.processed)[workloadIndex]
                                          : nullptr;
    WorkloadGPUBuffers* buffers = processVertexPasses(workload, request.prevFrameWeight, request.curFrameWeight,
                                                      request.previousMatched, placed, request.cameraPlaced);
    const uint32_t pairCount =
        drawnPairCount(request.viewFramebufferIndex, workload.fbPairCount, workload.fbPairs.size());
    // Targets must have their final size before any framebuffer is fetched or any command
    // recorded.
    sizeTargets(workload, pairCount, request);
    for (uint32_t i = 0; i < pairCount; i++) s.framebufferManager->performDiscards(workload.fbPairs[i].startFbDiscards);
    // Changes taken from the pool live for one workload. The previous one has finished on the GPU
    // by now, so its entries can be reused.
    if (s.changePool != nullptr) s.changePool->reset();
    // Textures evicted meanwhile are freed only once the GPU is done with this workload.
    if (s.holdTextures) s.holdTextures();
    if (s.textureMap != nullptr) {
        std::unique_lock<std::mutex> mapLock;
        if (s.textureMapMutex != nullptr) mapLock = std::unique_lock<std::mutex>(*s.textureMapMutex);
        s.renderer->updateTextureMap(*s.textureMap);
    }
    s.renderer->resetFramebuffers(s.worker, s.ubershadersVisible, workload.ditherNoiseStrength,
                                  s.targets->multisampling());
    addFramebuffers(workload, workloadIndex, pairCount, request);
    prepareDraws(workload, buffers, placed != nullptr && request.tilesMatched ? &placed->interpRdpTiles : nullptr);

    s.framebufferManager->resetOperations();
    s.worker->commandList->begin();
    s.renderer->recordSetup(s.worker);
    // Recorded ahead of the pairs, because their draws read the vertices these passes write.
    recordVertexPasses(buffers, request.previousMatched);
    uint32_t recorded = 0;
    PairSetup setup;
    for (uint32_t i = 0; i < pairCount; i++) {
        const bool drawn = setupPair(workload, i, request, setup);
        // Comes before the drawn check, since a pair with an empty rectangle can still carry
        // operations, and before recordPair, so that the pair's draws can use the results.
        recordOperations(workload.fbPairs[i], i, workload.submissionFrame);
        if (!drawn) continue;
        // Only drawn pairs advance the counter. If pair 1 of 3 is empty, pairs 0 and 2 use
        // framebuffers 0 and 1, as addFramebuffers queued them.
        recordPair(workload.fbPairs[i], i, setup, recorded++);
        resolveEarlyPresent(i, setup, request);
    }
    s.worker->commandList->end();
    s.worker->execute();
    // Everything reused per workload relies on this wait: the own vertex buffers, the change pool
    // and the textures released next.
    s.worker->wait();
    if (s.releaseTextures) s.releaseTextures();
}

// Copies the finished multisampled color into request.target right after the chosen pair, before
// later pairs can draw over it. Below two samples nothing is needed, because the override already
// made the pair draw there.
void FrameRecorder::resolveEarlyPresent(uint32_t pairIndex, const PairSetup& setup, const SubFrameRequest& request) {
    const bool multisampled = s.targets->targetManager.multisampling.sampleCount >= 2;
    if (request.earlyPresentPairIndex < 0 || uint32_t(request.earlyPresentPairIndex) != pairIndex || !multisampled ||
        request.target == nullptr || setup.colorTarget == nullptr || setup.colorTarget->isEmpty()) {
        return;
    }
    request.target->resize(s.worker, setup.colorTarget->width, setup.colorTarget->height);
    request.target->resolveFromTarget(s.worker, setup.colorTarget, s.shaderLibrary);
}

// Syncs the targets, draws the pair, then notes the writes. The sync has to come first, since the
// draw may blend with or test against what is already in the targets.
void FrameRecorder::recordPair(const FramebufferPair& pair, uint32_t pairIndex, const PairSetup& setup,
                               uint32_t framebufferIndex) {
    // Read before the sync and before noteLastWrite, both of which can change the record. It tells
    // noteLastWrite that the depth buffer last held color.
    const bool colorWritten = setup.depth != nullptr && setup.depth->record.lastWriteType == Framebuffer::Type::Color;
    if (setup.color != nullptr) syncColor(pair, pairIndex, setup, framebufferIndex);
    const bool depthRead = setup.depth != nullptr && syncDepth(pair, pairIndex, setup);
    s.renderer->recordFramebuffer(s.worker, framebufferIndex);
    RenderTextureBarrier barriers[2];
    uint32_t count = 0;
    // Leaves both targets readable by shaders, so that later pairs can sample or copy them. Empty
    // targets have no texture to move.
    if (setup.colorTarget != nullptr && !setup.colorTarget->isEmpty()) {
        barriers[count++] = {setup.colorTarget->texture.get(), RenderTextureLayout::SHADER_READ};
    }
    if (setup.depthTarget != nullptr && !setup.depthTarget->isEmpty()) {
        barriers[count++] = {setup.depthTarget->texture.get(), RenderTextureLayout::SHADER_READ};
    }
    if (count > 0) s.worker->commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    noteLastWrite(pair, setup, depthRead, colorWritten);
}

// Brings the color target up to date before drawing. A changed image drops its pending write and
// starts again from a cleared target; otherwise the last write is carried over from whichever
// target holds it. Rows not loaded so far then come from storage.
void FrameRecorder::syncColor(const FramebufferPair& pair, uint32_t pairIndex, const PairSetup& setup,
                              uint32_t framebufferIndex) {
    EmulatedFramebuffer& fb = *setup.color;
    if (pair.colorImage.changed) {
        discardLastWrite(fb);
        // A pair opening with a fill of the whole target (most frames) needs no clear of its own.
        if (setup.colorTarget != nullptr && !s.renderer->opensWithWholeColorClear(framebufferIndex)) {
            setup.colorTarget->clearColorTarget(s.worker);
        }
        fb.readHeight = 0;
    } else if (setup.colorTarget != nullptr &&
               copyLastWrite(s.worker, fb, setup.colorTarget, s.targets->targetManager, false, s.shaderLibrary)) {
        discardLastWrite(fb);
    }
    if (fb.maxHeight > fb.readHeight && s.fbStorage != nullptr && s.changePool != nullptr &&
        setup.colorTarget != nullptr) {
        // With maxHeight 240 and readHeight 200, only the 40 rows from row 200 on are loaded.
        const uint32_t rows = fb.maxHeight - fb.readHeight;
        FramebufferChange* change =
            fb.readChangeFromStorage(s.worker, *s.fbStorage, *s.changePool, Framebuffer::Type::Color,
                                     pair.colorImage.fmt, pairIndex, fb.readHeight, rows, s.shaderLibrary);
        if (change != nullptr) {
            setup.colorTarget->copyFromChanges(s.worker, *change, fb.record.width, rows, fb.readHeight,
                                               s.shaderLibrary);
        }
    }
    // Raised even when storage had nothing to give, so the same rows are not tried again for the
    // next pair.
    fb.readHeight = std::max(fb.readHeight, fb.maxHeight);
}

bool FrameRecorder::syncDepth(const FramebufferPair& pair, uint32_t pairIndex, const PairSetup& setup) {
    EmulatedFramebuffer& fb = *setup.depth;
    // In a depth-only pair the depth buffer is bound as the color image, so its changed flag is
    // found there.
    const bool changed = setup.color != nullptr ? pair.depthImage.changed : pair.colorImage.changed;
    if (changed) {
        discardLastWrite(fb);
        if (setup.depthTarget != nullptr) setup.depthTarget->clearDepthTarget(s.worker);
        fb.readHeight = 0;
    } else if (setup.depthTarget != nullptr &&
               copyLastWrite(s.worker, fb, setup.depthTarget, s.targets->targetManager, false, s.shaderLibrary)) {
        discardLastWrite(fb);
    }
    bool depthRead = false;
    if (fb.maxHeight > fb.readHeight && s.fbStorage != nullptr && s.changePool != nullptr &&
        setup.depthTarget != nullptr) {
        const uint32_t rows = fb.maxHeight - fb.readHeight;
        FramebufferChange* change =
            fb.readChangeFromStorage(s.worker, *s.fbStorage, *s.changePool, Framebuffer::Type::Depth,
                                     Framebuffer::kDepthFormat, pairIndex, fb.readHeight, rows, s.shaderLibrary);
        // Returned so that noteLastWrite counts the loaded rows as depth contents, even if the
        // pair itself never updates depth.
        depthRead = change != nullptr;
        if (change != nullptr) {
            setup.depthTarget->copyFromChanges(s.worker, *change, fb.record.width, rows, fb.readHeight,
                                               s.shaderLibrary);
        }
    }
    fb.readHeight = std::max(fb.readHeight, fb.maxHeight);
    return depthRead;
}

// Records which buffer holds the newest data, for copyLastWrite in later pairs. Color and depth of
// one pair share a timestamp, so neither counts as newer than the other.
void FrameRecorder::noteLastWrite(const FramebufferPair& pair, const PairSetup& setup, bool depthRead,
                                  bool colorWritten) {
    const uint64_t timestamp = s.framebufferManager->nextWriteTimestamp();
    bool depthWritten = true;
    // The defaults serve a depth-only pair, which always writes depth and whose area is the color
    // rectangle.
    RdpRect depthRect = pair.drawColorRect;
    if (setup.color != nullptr) {
        Framebuffer& record = setup.color->record;
        record.lastWriteType = Framebuffer::Type::Color;
        record.lastWriteFmt = pair.colorImage.fmt;
        record.lastWriteTimestamp = timestamp;
        mergeLastWrite(*setup.color, fixedOf(pair.drawColorRect), setup.scale);
        depthRect = pair.drawDepthRect;
        // A pair that merely compares depth leaves the record alone, unless the sync loaded rows
        // or turned former color into depth. In those cases the depth target now has the current
        // contents.
        depthWritten = depthRead || colorWritten || pair.depthUpdate;
    }
    if (setup.depth != nullptr && depthWritten && !depthRect.isNull()) {
        Framebuffer& record = setup.depth->record;
        record.lastWriteType = Framebuffer::Type::Depth;
        record.lastWriteFmt = Framebuffer::kDepthFormat;
        record.lastWriteTimestamp = timestamp;
        mergeLastWrite(*setup.depth, fixedOf(depthRect), setup.scale);
    }
}

}  // namespace PRISMO
