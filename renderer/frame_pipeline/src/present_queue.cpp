/*
 * Turns queued present records into images in the swap chain. The ring in the shared resources
 * hands out record slots, and the callbacks from `work` run on the present thread for each slot:
 * the swap chain is kept in shape, the CPU's framebuffer writes are applied, a picture is chosen,
 * and the sequence of sub-frames is drawn and presented. The target lock taken while choosing may
 * stay held until the first sub-frame is drawn. `setup` has to run before anything else, because
 * the other methods dereference what it stores.
 */
#include "renderer/frame_pipeline/present_queue.h"

#include <algorithm>
#include <cassert>

#include "base/platform/timer.h"
#include "present_borders.h"
#include "renderer/frame_pipeline/frame_config.h"
#include "renderer/frame_pipeline/framebuffer_ram.h"
#include "renderer/frame_pipeline/last_write.h"

namespace PRISMO {

// Both functions use the same timer, so a deadline computed from `now` can be handed straight to
// `sleepUntil`. Keeping them replaceable lets pacing run on another clock.
PresentClock PresentClock::steady() {
    PresentClock clock;
    clock.now = [] { return uint64_t(platform::Timer::current()); };
    clock.sleepUntil = [](uint64_t deadline) { platform::Timer::preciseSleepUntil(int64_t(deadline)); };
    return clock;
}

// Waiting on presents needs the device capability, and is refused for one vendor on Vulkan once
// more than one monitor is attached. With that vendor, one monitor gives true and two give false;
// for other vendors the monitor count does not matter.
bool presentWaitUsable(bool capable, bool vulkan, uint32_t vendor, uint32_t monitorCount) {
    constexpr uint32_t UnreliableVendor = 0x10DE;
    return capable && !(vulkan && vendor == UnreliableVendor && monitorCount > 1);
}

// Null shared resources mean `setup` never supplied them, so there is nothing to stop or drain.
// The threads stop first because their callbacks capture this object and use the swap chain that
// is drained next.
PresentQueue::~PresentQueue() {
    if (ext.sharedResources == nullptr) return;
    ext.sharedResources->threads.stop();
    releaseSwapChain();
}

// Acquiring one more image waits for the display to let go of an earlier present and so of the semaphores it
// waited on; the image only changes layout and is never presented.
void PresentQueue::releaseSwapChain() {
    uint32_t index = 0;
    if (ext.swapChain->isEmpty() || !ext.swapChain->acquireTexture(acquireSemaphore.get(), &index)) return;
    RenderWorker* worker = ext.presentGraphicsWorker;
    RenderCommandList* list = worker->commandList.get();
    list->begin();
    const RenderTextureBarrier barrier{ext.swapChain->getTexture(index), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list->end();
    const RenderCommandList* lists[] = {list};
    RenderCommandSemaphore* wait[] = {acquireSemaphore.get()};
    // The submission consumes the acquire semaphore's signal and signals nothing, since no present
    // follows. Waiting on the worker then keeps the semaphore alive until the GPU has finished
    // with it.
    worker->commandQueue->executeCommandLists(lists, 1, wait, 1, nullptr, 0, worker->commandFence.get());
    worker->wait();
}

// Call this before the threads start using the callbacks of `work`. The swap chain counts as valid
// only if it needs no resize yet; otherwise the first `maintainSwapChain` resizes it.
void PresentQueue::setup(const External& external) {
    ext = external;
    viRenderer = std::make_unique<VIRenderer>();
    hifps = std::make_unique<HifpsDebug>(ext.hifps, ext.clock.now());
    acquireSemaphore = ext.device->createCommandSemaphore();
    drawSemaphore = ext.device->createCommandSemaphore();
    swapChainValid = !ext.swapChain->needsResize();
    presentWait = detectPresentWait();
}

// The render interfaces of this program are Vulkan's.
bool PresentQueue::detectPresentWait() const {
    // Without a window a single monitor is assumed. The answer can change with the monitor setup,
    // so `maintainSwapChain` asks again whenever it resizes.
    return presentWaitUsable(ext.device->getCapabilities().presentWait, true, ext.device->getDescription().vendor,
                             ext.window != nullptr ? ext.window->monitorCount() : 1);
}

// The callbacks hold a plain `this`, so the queue must outlive the threads that run them; the
// destructor keeps that rule by stopping the threads first. The ticket passed to `present` is
// ignored because `threadPresent` reads the record itself.
FrameQueueThreads::PresentWork PresentQueue::work() {
    FrameQueueThreads::PresentWork presentWork;
    presentWork.ticket = [this](int32_t slot) { return ticket(slot); };
    presentWork.swapChainEmpty = [this] { return beforeRecord(); };
    presentWork.present = [this](int32_t slot, const PresentTicket&) { threadPresent(slot); };
    presentWork.release = [this](int32_t slot) { releaseOperations(slot); };
    return presentWork;
}

// The returned slot is the one under the write cursor. Fill it before calling
// `advanceToNextPresent`, and fetch the reference again afterwards, because the cursor then names
// another slot.
PresentRecord& PresentQueue::currentPresent() {
    return presents[size_t(ext.sharedResources->threads.presentRing.currentWriteCursor())];
}

bool PresentQueue::advanceToNextPresent() { return ext.sharedResources->threads.presentRing.advanceToNext(); }

// The id is published from the `mainShown` hook, which runs after the first sub-frame's draw step
// even when that step drew nothing. A failed acquire therefore does not leave the waiter stuck.
void PresentQueue::waitForPresentId(uint64_t id) { ext.sharedResources->threads.presentedId.waitFor(id); }

void PresentQueue::waitForIdle() { ext.sharedResources->threads.waitForPresentIdle(); }

PresentRecord& PresentQueue::previousPresent() {
    return presents[size_t(ext.sharedResources->threads.presentRing.previousWriteCursor())];
}

void PresentQueue::repeatLastPresent() { ext.sharedResources->threads.presentRing.repeatLast(); }

// The three fields are copied under the mutex that `threadPresent` writes them under, so present
// id, workload id and address come from the same present.
ShownPicture PresentQueue::lastShown() const {
    std::lock_guard guard(shownMutex);
    return shown;
}

PresentTicket PresentQueue::ticket(int32_t slot) const {
    const PresentRecord& record = presents[size_t(slot)];
    return {record.presentId, record.workloadId, record.paused};
}

// Runs on the present thread before each record: the swap chain is kept in shape whether or not the record is
// drawn, and an empty swap chain (a minimised window) skips it.
bool PresentQueue::beforeRecord() {
    maintainSwapChain();
    return ext.swapChain->isEmpty();
}

void PresentQueue::maintainSwapChain() {
    SharedConfiguration& configuration = ext.sharedResources->configuration;
    ext.swapChain->setVsyncEnabled(vsyncEnabled(configuration.inputs()));
    // A resize is also forced after a failed acquire or present, which clears `swapChainValid`.
    // The worker is drained first so that no GPU work still uses the old images, and the
    // framebuffers are dropped because they refer to those images; `threadPresent` builds new
    // ones. The configuration learns the new size only when the resize succeeded.
    if (ext.swapChain->needsResize() || !swapChainValid) {
        { RenderWorkerExecution drain(ext.presentGraphicsWorker); }
        swapChainValid = ext.swapChain->resize();
        swapChainFramebuffers.clear();
        presentWait = detectPresentWait();
        if (swapChainValid) configuration.setSwapChainSize(ext.swapChain->getWidth(), ext.swapChain->getHeight());
        updateRefreshRate();
    } else if (ext.window != nullptr && ext.window->detectWindowMoved()) {
        updateRefreshRate();
    } else if (!started) {
        // On the first pass nothing has been resized or moved, yet the display rate still has to
        // be set once.
        updateRefreshRate();
    }
    started = true;
}

// The display rate is the lower of the swap chain's rate and the window's. With 120 and 144 the
// result is 120; a missing window or a reported rate of 0 counts as 60.
void PresentQueue::updateRefreshRate() {
    uint32_t windowRate = 60;
    if (ext.window != nullptr) {
        ext.window->detectRefreshRate();
        windowRate = ext.window->getRefreshRate() != 0 ? ext.window->getRefreshRate() : 60;
    }
    ext.sharedResources->configuration.setDisplayRate(std::min(lastSwapChainRate, windowRate));
}

// Builds a picture from the bytes copied into the record, for when no framebuffer record covers
// the VI's address. The caller holds the render target lock, since a managed target is fetched,
// resized and overwritten here. Returns null when no complete row can be shown or the pixel size
// is below 16 bits.
RenderTarget* PresentQueue::pictureFromRAM(const PresentRecord& record) {
    SharedQueueResources& shared = *ext.sharedResources;
    const VISize size = record.vi.fbSize();
    const uint8_t siz = record.vi.fbSiz();
    const uint32_t address = record.vi.fbAddress();
    // The picture is sized from the game's registers: never past the render targets' limits, never more rows than
    // the record copied.
    const uint32_t width = std::min(size.width, RenderTarget::MaxDimension);
    // A pixel of size code `siz` takes `(1 << siz) / 2` bytes: 320 pixels make 640 bytes a row at
    // code 2 and 1280 at code 3.
    const uint32_t rowBytes = (width << siz) >> 1;
    // The copied bytes start at the 4-byte boundary below the address, so the low two bits say
    // where the picture begins. With an offset of 2, 153602 copied bytes and 640-byte rows,
    // (153602 - 2) / 640 gives 240 rows. The test for a zero row size comes first to avoid
    // dividing by zero.
    const uint64_t offset = address & 3u;
    const uint64_t rowsCopied = rowBytes == 0 || record.framebufferBytes.size() <= offset
                                    ? 0
                                    : (record.framebufferBytes.size() - offset) / rowBytes;
    const uint32_t height = uint32_t(std::min<uint64_t>({size.height, RenderTarget::MaxDimension, rowsCopied}));
    if (width == 0 || height == 0 || siz < 2) return nullptr;

    RenderTarget* target =
        shared.renderTargetManager.get(RenderTargetKey{address, width, siz, FramebufferType::Color}, true);
    target->resize(ext.presentGraphicsWorker, width, height);
    // The RAM picture is at native size, so a scale or downsampling factor left from earlier use
    // of this target must not carry over into `drawSubFrame`.
    target->resolutionScale = {1.0f, 1.0f};
    target->downsampleMultiplier = 1;
    ramFramebuffer.record.addressStart = uint32_t(offset);
    ramFramebuffer.record.width = width;
    ramFramebuffer.record.height = height;
    ramFramebuffer.record.siz = siz;
    ramFramebuffer.nativeTarget.resetBufferHistory();
    // The view needs a mutable pointer, hence the cast; the bytes belong to the record and must
    // stay in place until the upload below is done.
    const RdramView bytes(const_cast<uint8_t*>(record.framebufferBytes.data()), record.framebufferBytes.size());
    {
        RenderWorkerExecution execution(ext.presentGraphicsWorker);
        target->clearColorTarget(ext.presentGraphicsWorker);
        FramebufferChange* change = ramFramebuffer.readChangeFromBytes(
            ext.presentGraphicsWorker, ramChangePool, Framebuffer::Type::Color, 0, bytes, 0, height, ext.shaderLibrary);
        if (change != nullptr) {
            target->copyFromChanges(ext.presentGraphicsWorker, *change, width, height, 0, ext.shaderLibrary);
        }
    }
    // The pool is reset only after the execution scope has closed, because the change taken from
    // it is used by the commands recorded inside.
    ramChangePool.reset();
    return target;
}

// Among the framebuffers the latest workload drew, the one the VI points at is shown through the interpolated
// sequence; skipping buffering also takes one the VI showed recently with the same geometry, so the newest
// drawn picture is shown without waiting for the game to flip to it.
EmulatedFramebuffer* PresentQueue::pickCandidate(const PresentRecord& record, EmulatedFramebuffer* chosen) {
    // Works on copies of the candidates so that the choice itself needs no framebuffer objects.
    // `found` and `values` run in parallel: index i names the same framebuffer in both, and
    // addresses without a framebuffer enter neither. The tracking mutex covers the candidate list
    // and the match flags.
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard tracking(shared.framebufferTrackingMutex);
    std::vector<EmulatedFramebuffer*> found;
    std::vector<PresentCandidate> values;
    for (uint32_t address : shared.earlyPresentCandidates) {
        EmulatedFramebuffer* f = shared.framebufferManager->find(address);
        if (f == nullptr) continue;
        found.push_back(f);
        values.push_back({f->record.addressStart, f->record.width, f->record.siz, f->presentMatch});
    }
    // Stands in for the chosen framebuffer when it is not among the candidates. If it is,
    // `chosenValue` points at its entry in `values` instead, so that the pick can recognise it by
    // pointer.
    PresentCandidate outside{chosen->record.addressStart, chosen->record.width, chosen->record.siz,
                             chosen->presentMatch};
    std::vector<PresentCandidate*> walk;
    PresentCandidate* chosenValue = &outside;
    for (size_t i = 0; i < values.size(); ++i) {
        // Pointers into `values` stay valid because the vector has finished growing by now; adding
        // elements after this point would break them.
        walk.push_back(&values[i]);
        if (found[i] == chosen) chosenValue = &values[i];
    }
    const PresentCandidate* taken = pickEarlyPresent(walk, chosenValue, shared.presentationMode.load(),
                                                     record.debugFramebufferSelected, viHistory, record.vi);
    // The pick may change the match flags of the copies, so they are written back; `choosePicture`
    // reads the flag to decide whether the interpolated sequence is used.
    for (size_t i = 0; i < values.size(); ++i) found[i]->presentMatch = values[i].presentMatch;
    for (size_t i = 0; i < values.size(); ++i) {
        if (taken == &values[i]) return found[i];
    }
    return chosen;
}

void PresentQueue::flipPresentSwitch() {
    // A failed exchange reloads `hidden` with the current value, so the retry inverts what is
    // really there. Two flips at the same time therefore both count and cancel out.
    bool hidden = hideGamePicture.load();
    while (!hideGamePicture.compare_exchange_weak(hidden, !hidden)) {
    }
}

// Decides what a record shows and how many sub-frames it gets. An invisible VI or a hidden picture
// returns early with no target and no lock. Otherwise the framebuffer at the VI's address, or the
// one the debugger selected, is preferred, and the record's own bytes are used when there is none.
// On return `targetLock` may be held, and `threadPresent` must see that it is released.
PresentQueue::Picture PresentQueue::choosePicture(const PresentRecord& record, uint32_t totalCount) {
    SharedQueueResources& shared = *ext.sharedResources;
    Picture picture;
    if (!record.vi.visible() || hideGamePicture.load()) return picture;
    // The render thread inserts and resizes framebuffer records, and writes the targets and last-write records,
    // under the target lock: everything read of them here is read under it too.
    std::unique_lock targets(shared.renderTargetMutex);
    picture.multisampled = pictureTargets().multisampling.sampleCount >= 2;
    EmulatedFramebuffer* const shownByVI =
        shared.framebufferManager != nullptr ? shared.framebufferManager->find(record.vi.fbAddress()) : nullptr;
    EmulatedFramebuffer* chosen = shownByVI;
    if (record.debugFramebufferSelected && shared.framebufferManager != nullptr) {
        if (EmulatedFramebuffer* viewed = shared.framebufferManager->find(record.debugFramebufferAddress))
            chosen = viewed;
    }
    if (chosen != nullptr) {
        // The history keeps what the video interface showed, whatever the debugger views instead.
        const uint32_t viFramebufferWidth = shownByVI != nullptr ? shownByVI->record.width : chosen->record.width;
        chosen = pickCandidate(record, chosen);
        const Framebuffer& fb = chosen->record;
        picture.framebufferAddress = fb.addressStart;
        const RenderTargetKey key{fb.addressStart, fb.width, fb.siz, FramebufferType::Color};
        picture.target = pictureTargets().find(key, true);
        // A target without textures counts as no target, which leaves the present without a
        // picture.
        if (picture.target != nullptr && picture.target->isEmpty()) picture.target = nullptr;
        if (picture.target != nullptr) {
            copyLastWriteForShowing(ext.presentGraphicsWorker, *chosen, picture.target, pictureTargets(),
                                    ext.shaderLibrary);
        }
        // Only a matching framebuffer plays the interpolated sequence. A total of 0 still gives
        // one present, and a total of 4 gives four.
        if (chosen->presentMatch) picture.count = std::max(totalCount, 1u);
        if (picture.count >= 2 && picture.multisampled) {
            // Every present of the sequence is an interpolated target, which the render thread keeps making
            // under the lock meanwhile.
            targets.unlock();
        } else {
            // Here the first sub-frame reads the chosen target itself, so the lock moves into the
            // member and lives on until the `releaseTarget` hook runs after that draw.
            targetLock = std::move(targets);
            picture.holdsTargetLock = true;
        }
        // Only a change of VI state enters the history, so repeated presents of the same state do
        // not push older entries out. Paused records leave it untouched.
        if (!record.paused && viHistory.top().vi != record.vi) viHistory.pushVI(record.vi, viFramebufferWidth);
        return picture;
    }
    targetLock = std::move(targets);
    picture.holdsTargetLock = true;
    picture.target = pictureFromRAM(record);
    picture.framebufferAddress = record.vi.fbAddress();
    if (!record.paused && viHistory.top().vi != record.vi) viHistory.pushVI(record.vi, record.vi.fbSize().width);
    return picture;
}

// Runs one record from start to end on the present thread. The CPU's writes are applied before
// choosing, so the chosen target already contains them. The interpolation record index is read
// once and used both for the count and for the sequence, which keeps the two on the same record.
void PresentQueue::threadPresent(int32_t slot) {
    SharedQueueResources& shared = *ext.sharedResources;
    const PresentRecord& record = presents[size_t(slot)];
    InterpolationRecords& records = shared.threads.interpolation;
    hifps->pollTrigger(&shared.interp2D);
    const uint32_t recordIndex = records.currentIndex();
    performOperations(record);
    const Picture picture = choosePicture(record, records.get(recordIndex).totalCount);
    // Empty at the first present and after each resize. There is one framebuffer for each
    // swap-chain image, indexed by the acquired image index.
    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < ext.swapChain->getTextureCount(); ++i) {
            const RenderTexture* texture = ext.swapChain->getTexture(i);
            RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(ext.device->createFramebuffer(desc));
        }
    }
    uint32_t imageIndex = 0;
    PresentSequenceHooks hooks;
    // An acquired image holds the acquire semaphore's signal and can only be given back by presenting it: the last
    // present's GPU work is waited for before acquiring, and an image once acquired is always submitted and presented.
    hooks.draw = [&](const PresentSource& source) {
        // Returning false before the acquire leaves the semaphore unsignalled and no image held. A
        // failed acquire marks the swap chain invalid, so `maintainSwapChain` resizes it before
        // the next record.
        if (!swapChainValid || !retireLastPresent()) return false;
        swapChainValid = ext.swapChain->acquireTexture(acquireSemaphore.get(), &imageIndex);
        if (!swapChainValid) return false;
        RenderTarget* texture = source.interpolated ? shared.interpolatedTarget(source.targetIndex) : picture.target;
        drawSubFrame(record, texture, imageIndex, source.subFrame, picture.count);
        return true;
    };
    hooks.releaseTarget = [&] {
        if (targetLock.owns_lock()) targetLock.unlock();
    };
    hooks.mainShown = [&] { shared.threads.presentedId.publish(record.presentId); };
    hooks.present = [&](const PresentSource& source) {
        if (!swapChainValid) return;
        presentImage(imageIndex, source.subFrame);
        // Only the first sub-frame updates what `lastShown` reports; the later ones belong to the
        // same record.
        if (source.subFrame != 0) return;
        std::lock_guard guard(shownMutex);
        shown = {record.presentId, record.workloadId, picture.framebufferAddress};
    };
    runPresentSequence(records, recordIndex, picture.count, picture.multisampled, hooks);
    // Covers a sequence with a count of 0, where the loop never runs and so never calls
    // `releaseTarget`.
    if (targetLock.owns_lock()) targetLock.unlock();
}

// A present whose wait gave up is waited for again before anything is recorded over its objects.
bool PresentQueue::retireLastPresent() {
    if (!lastPresentRetired) lastPresentRetired = ext.presentGraphicsWorker->wait();
    return lastPresentRetired;
}

// Records, submits and waits for one sub-frame. The image goes from colour writing to the present
// layout within a single command list, and the submission waits for the acquire and signals the
// semaphore that `presentImage` waits on. A null or empty source leaves `params.texture` unset,
// and the image is then drawn without a picture.
void PresentQueue::drawSubFrame(const PresentRecord& record, RenderTarget* source, uint32_t imageIndex,
                                uint32_t subFrame, uint32_t count) {
    SharedQueueResources& shared = *ext.sharedResources;
    RenderWorker* worker = ext.presentGraphicsWorker;
    RenderCommandList* list = worker->commandList.get();
    RenderTexture* image = ext.swapChain->getTexture(imageIndex);
    assert(lastPresentRetired && "the present list is recorded only after its last submission has finished");
    list->begin();
    const RenderTextureBarrier toColor{image, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);

    VIRenderer::RenderParams params;
    params.device = ext.device;
    params.commandList = list;
    params.swapChain = ext.swapChain;
    params.shaderLibrary = ext.shaderLibrary;
    params.filtering = shared.filtering.load();
    params.vi = record.vi;
    if (source != nullptr && !source->isEmpty()) {
        params.textureFormat = source->format;
        params.resolutionScale = {source->resolutionScale.x, source->resolutionScale.y};
        const uint32_t m = source->downsampleMultiplier;
        // A target drawn at a multiple of the output size is shown through its reduced copy: 1280
        // pixels with a multiplier of 2 are passed on as 640. Otherwise the resolved texture is
        // used at full size.
        if (m >= 2) {
            source->downsampleTarget(worker, ext.shaderLibrary);
            params.texture = source->downsampledTexture.get();
            params.textureWidth = source->width / m;
            params.textureHeight = source->height / m;
            params.downsamplingScale = m;
        } else {
            source->resolveTarget(worker, ext.shaderLibrary);
            params.texture = source->getResolvedTexture();
            params.textureWidth = source->width;
            params.textureHeight = source->height;
        }
        hifps->recordCopy(ext.device, list, params.texture, params.textureFormat, params.textureWidth,
                          params.textureHeight);
    }
    if (params.texture != nullptr) {
        const RenderTextureBarrier toRead{params.texture, RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    PresentDrawing drawing{ext.device,      list,        swapChainFramebuffers[imageIndex].get(),
                           ext.postProcess, ext.borders, viRenderer.get()};
    drawPictureAndBorders(drawing, params);
    // The overlay lock is taken before its drawing is recorded and kept until the list is
    // submitted, so whatever else takes this lock cannot run between the two.
    std::unique_lock<std::recursive_mutex> overlayHeld;
    if (ext.overlay) {
        if (ext.overlayLock != nullptr) overlayHeld = std::unique_lock(*ext.overlayLock);
        ext.overlay(list, swapChainFramebuffers[imageIndex].get());
    }
    const RenderTextureBarrier toPresent{image, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    const RenderCommandList* lists[] = {list};
    RenderCommandSemaphore* wait[] = {acquireSemaphore.get()};
    RenderCommandSemaphore* signal[] = {drawSemaphore.get()};
    worker->commandQueue->executeCommandLists(lists, 1, wait, 1, signal, 1, worker->commandFence.get());
    if (overlayHeld.owns_lock()) overlayHeld.unlock();
    // A wait that gives up (a lost device) still leaves the image submitted: it is presented, and the next draw
    // waits again before acquiring.
    lastPresentRetired = worker->wait();
    // The capture is written only once the fence has been reached, because before that the copy
    // recorded above may not have finished on the GPU.
    if (lastPresentRetired) hifps->writeCapture(record.presentId, int(subFrame), int(count));
}

// Targets supplied from outside take precedence over the shared manager.
RenderTargetManager& PresentQueue::pictureTargets() const {
    return ext.renderTargets != nullptr ? *ext.renderTargets : ext.sharedResources->renderTargetManager;
}

// Called after `drawSubFrame` has submitted the image. Pacing comes first, then the optional wait
// on the swap chain, and the time is taken after both, so the next deadline counts from when this
// present was really issued. A failed present clears `swapChainValid`, and later sub-frames of the
// record are then neither acquired nor presented.
void PresentQueue::presentImage(uint32_t imageIndex, uint32_t subFrame) {
    SharedQueueResources& shared = *ext.sharedResources;
    if (const std::optional<uint64_t> deadline =
            pacingDeadline(lastPresentTime, shared.targetRate.load(), shared.gameFrameRate.load())) {
        ext.clock.sleepUntil(*deadline);
    }
    if (presentWait) ext.swapChain->wait();
    lastPresentTime = ext.clock.now();
    RenderCommandSemaphore* wait[] = {drawSemaphore.get()};
    swapChainValid = ext.swapChain->present(imageIndex, wait, 1);
    HifpsPresentLog::Rates rates;
    rates.target = shared.targetRate.load();
    rates.display = shared.configuration.inputs().displayRate;
    rates.vi = shared.gameFrameRate.load();
    rates.vsync = ext.swapChain->isVsyncEnabled();
    hifps->countPresent(subFrame != 0, subFrame == 0, shared.interp2D.getStats(), rates, lastPresentTime);
}

// The CPU's writes into framebuffers, drawn over their render targets before the picture is chosen.
void PresentQueue::performOperations(const PresentRecord& record) {
    SharedQueueResources& shared = *ext.sharedResources;
    if (record.framebufferOperations.empty() || shared.framebufferManager == nullptr) return;
    // The pool is shared with `releaseOperations`, and the mutex keeps one record's changes from
    // being released while another's are being used.
    std::lock_guard lock(changePoolMutex);
    RenderWorkerExecution execution(ext.presentGraphicsWorker);
    std::vector<RenderTarget*> created;
    const TargetScale scale{shared.resolutionScaleX.load(), shared.resolutionScaleY.load()};
    shared.framebufferManager->performOperations(ext.presentGraphicsWorker, operationsChangePool, TileCopySources{},
                                                 record.framebufferOperations, scale, pictureTargets(), created,
                                                 ext.shaderLibrary);
}

// Gives the pool back what the record's operations held, found by the id of the first one, and
// empties the list so that a second call for the slot does nothing.
void PresentQueue::releaseOperations(int32_t slot) {
    std::vector<FramebufferOperation>& operations = presents[size_t(slot)].framebufferOperations;
    if (operations.empty()) return;
    std::lock_guard lock(changePoolMutex);
    operationsChangePool.release(operations.front().id);
    operations.clear();
}

}  // namespace PRISMO
