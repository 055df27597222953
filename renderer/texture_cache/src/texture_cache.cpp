/*
 * Turns queued TMEM images into GPU textures on a background thread and makes them available by
 * hash. Each batch passes through four steps: takeBatch collects the work, recordCopies submits
 * uploads on the copy queue, recordDecodes runs the compute decode on the direct queue after a
 * semaphore wait, and publish enters the results in textureMap. Uploads stay queued until
 * published, which is what waitForGPUUploads relies on. Where both mutexes are held,
 * textureMapMutex is taken before uploadQueueMutex. A lock count delays the deletion of evicted
 * textures until the last holder lets go.
 */
#include "renderer/texture_cache/texture_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/platform/log.h"
#include "base/platform/thread.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {

namespace {

// Names of GPU objects are numbered across every cache of the process.
std::atomic<uint64_t> TMEMGlobalCounter{0};
// Raised only when a decoded texture was really created, so it serves both as the number in the
// name and as a total.
std::atomic<uint64_t> TextureGlobalCounter{0};

// Both the size of each pooled TMEM upload buffer and the cap on the bytes an upload keeps. The
// two must agree, because recordCopies copies an upload's bytes into its buffer without another
// check.
constexpr uint64_t kTmemUploadBytes = 4096;

// Translates one upload into the constants its decode reads. The tile counts tmem and line in
// 8-byte words while the TMEM texture has one texel per byte, hence the factors of 8: tmem 256
// becomes address 2048, the middle of the 4096-byte image.
interop::TextureDecodeCB decodeParameters(const TextureUpload& upload) {
    const TextureTile& tile = upload.loadTile;
    interop::TextureDecodeCB parameters{};
    parameters.Resolution[0] = static_cast<uint32_t>(upload.width);
    parameters.Resolution[1] = static_cast<uint32_t>(upload.height);
    parameters.fmt = tile.fmt;
    parameters.siz = tile.siz;
    parameters.address = uint32_t{tile.tmem} * 8;
    parameters.stride = uint32_t{tile.line} * 8;
    parameters.tlut = upload.tlut;
    parameters.palette = tile.palette;
    return parameters;
}

// A run of neighbouring textures decoded together: first is the slot of the first one within its
// group, count the number of textures, and groupsX and groupsY the largest extent among them.
struct DecodeDispatch {
    uint32_t first, count, groupsX, groupsY;
};

// Consecutive decodes [begin, end) of one slot group share a dispatch while the workgroups it runs stay within
// twice those its textures need, so one large texture does not make many small ones run empty groups.
std::vector<DecodeDispatch> decodeDispatches(const std::vector<interop::TextureDecodeCB>& decodes, size_t begin,
                                             size_t end) {
    std::vector<DecodeDispatch> dispatches;
    // Workgroups needed by the textures of the last dispatch alone; it restarts whenever a new
    // dispatch is opened.
    uint64_t needed = 0;
    for (size_t i = begin; i < end; i++) {
        // Workgroups cover 8 texels a side, rounded up so that a partial one still runs: 9 texels
        // need 2.
        const uint32_t x = (decodes[i].Resolution[0] + 7) / 8;
        const uint32_t y = (decodes[i].Resolution[1] + 7) / 8;
        if (!dispatches.empty()) {
            DecodeDispatch& last = dispatches.back();
            // Two 32x32 textures need 16 groups each; joined they run 4 * 4 * 2 = 32, within the
            // limit of 64. Adding a 256x256 one would run 32 * 32 * 3 = 3072 against a limit of 2
            // * (32 + 1024) = 2112, so it opens a dispatch of its own.
            const uint64_t joined = uint64_t{std::max(last.groupsX, x)} * std::max(last.groupsY, y) * (last.count + 1);
            if (joined <= 2 * (needed + uint64_t{x} * y)) {
                last.groupsX = std::max(last.groupsX, x);
                last.groupsY = std::max(last.groupsY, y);
                last.count++;
                needed += uint64_t{x} * y;
                continue;
            }
        }
        // The index within the slot group, matching the slot where recordCopies bound the texture.
        // This holds because both count decodes in the same order.
        dispatches.push_back({static_cast<uint32_t>(i % TextureDecodeBatchSize), 1, x, y});
        needed = uint64_t{x} * y;
    }
    return dispatches;
}

}  // namespace

// Both totals cover the whole process, not this cache alone, and can run ahead of what is
// published because recordCopies counts at creation.
uint64_t TextureCache::tmemTexturesCreated() { return TMEMGlobalCounter.load(); }
uint64_t TextureCache::decodedTexturesCreated() { return TextureGlobalCounter.load(); }

// Builds the GPU objects first and starts the threads last, since the upload thread may use the
// semaphore and the pool as soon as it runs.
TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t threadCount,
                           const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    loaderCommandList = copyWorker->commandQueue->createCommandList(RenderCommandListType::COPY);
    loaderCommandFence = copyWorker->device->createCommandFence();
    uploadSemaphore = directWorker->device->createCommandSemaphore();
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadResourcePool = directWorker->device->createPool(poolDesc);
    // Must be set before the thread starts: with empty queues and a false flag, takeBatch would
    // return false and the thread would end at once.
    uploadThreadRunning = true;
    uploadThread = std::thread(&TextureCache::uploadThreadLoop, this);
    // Without a stream thread a preload or a streamed file would wait forever.
    threadCount = std::max(threadCount, 1u);
    streamDescQueueActiveCount = static_cast<int32_t>(threadCount);
    for (uint32_t i = 0; i < threadCount; i++) streamThreads.push_back(std::make_unique<StreamThread>(this));
}

// Stops the producers before the consumer: stream threads go first, then the upload thread, which
// still works off whatever is queued before it ends. GPU objects follow once no thread uses them,
// with the pooled buffers released before their pool.
TextureCache::~TextureCache() {
    waitForAllStreamThreads(true);
    streamThreads.clear();
    {
        // Changing the flag under the mutex keeps the upload thread from missing it between
        // testing its condition and going to sleep.
        std::lock_guard lock(uploadQueueMutex);
        uploadThreadRunning = false;
    }
    uploadQueueChanged.notify_all();
    if (uploadThread.joinable()) uploadThread.join();
    for (StreamResult& result : streamResultQueue) freeTexture(result.texture);
    streamResultQueue.clear();
    decodeSlots.clear();
    tmemUploadBuffers.clear();
    replacementUploadBuffers.clear();
    uploadResourcePool.reset();
    uploadSemaphore.reset();
    loaderCommandFence.reset();
    loaderCommandList.reset();
}

// The one place that deletes textures here, so each Texture given to the cache must come from new.
// Null is allowed.
void TextureCache::freeTexture(Texture* texture) { delete texture; }

// Copies the bytes, so the caller may reuse its memory on return. An upload without bytes is still
// queued and gets a texture, but neither a copy nor a decode.
void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                                      int32_t width, int32_t height, uint32_t tlut, const TextureTile& loadTile,
                                      bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    // The TMEM image is 4096 bytes; a larger count would overrun the upload buffer.
    if (bytes != nullptr && byteCount > 0) {
        upload.bytes.assign(bytes, bytes + std::min<int64_t>(byteCount, kTmemUploadBytes));
    }
    // A decode needs bytes and a size the GPU can create.
    upload.decodeTMEM =
        decodeTMEM && !upload.bytes.empty() && width > 0 && height > 0 && width <= 16384 && height <= 16384;
    {
        // The bytes were copied before locking, so the mutex is held just for the push.
        std::lock_guard lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

// Waits until the queue is empty, not merely until the caller's own uploads are done, so uploads
// queued meanwhile prolong it. The caller must not hold textureMapMutex, which publish needs
// before it can empty the queue, and must not be the upload thread itself.
void TextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
}

// publish adds a hash under this same mutex, after recordDecodes has waited for the GPU, so a
// texture found here already has its decoded content.
bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex, Float2& textureScale,
                              Float3& textureDimensions, bool& replaced, bool& hasMipmaps, bool& shiftedByHalf) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, frame, textureIndex, textureScale, textureDimensions, replaced, hasMipmaps,
                          shiftedByHalf);
}

// For callers that need just the index; the remaining results are discarded. The mutex is taken
// inside the other overload.
bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex) {
    Float2 scale;
    Float3 size;
    bool replaced = false, mipmaps = false, half = false;
    return useTexture(hash, frame, textureIndex, scale, size, replaced, mipmaps, half);
}

// The pointer outlives the mutex held here. A caller that keeps it while evictions may happen
// should hold a count from incrementLock, because evicted textures are deleted when that count
// reaches zero.
Texture* TextureCache::getTexture(uint32_t textureIndex) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.get(textureIndex);
}

bool TextureCache::evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(frame, evictedHashes);
}

// Counts holders, so calls may nest or come from several threads; each needs one matching
// decrementLock.
void TextureCache::incrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::lock_guard lock(textureMapMutex);
    decrementLockLocked();
}

// Expects textureMapMutex to be held already. It is split from decrementLock because publish gives
// its count back while holding that mutex. Going from 2 to 1 frees nothing; going from 1 to 0
// deletes all evicted textures.
void TextureCache::decrementLockLocked() {
    QVC_ASSERT(lockCounter > 0, "decrementLock without incrementLock");
    if (--lockCounter > 0) return;
    for (Texture* texture : textureMap.evictedTextures) freeTexture(texture);
    textureMap.evictedTextures.clear();
}

// An index beyond the end of the replacement list gives null, just as a caller would expect for a
// texture without a replacement.
Texture* TextureCache::getReplacementTexture(uint32_t textureIndex) {
    std::lock_guard lock(textureMapMutex);
    return textureIndex < textureMap.replacementTextures.size() ? textureMap.replacementTextures[textureIndex]
                                                                : nullptr;
}

// Batches run strictly one after another. The pooled buffers and descriptor sets can be reused
// each time because recordDecodes waits for the GPU before the next batch starts.
void TextureCache::uploadThreadLoop() {
    platform::set_current_thread_name("PRISMO Texture");
    Batch batch;
    while (takeBatch(batch)) {
        recordCopies(batch);
        recordDecodes(batch);
        publish(batch);
    }
}

// Copies the queue (it stays until publication, so waitForGPUUploads keeps waiting) and grows the pooled buffers
// and descriptor sets. False when the thread must stop.
bool TextureCache::takeBatch(Batch& batch) {
    {
        std::unique_lock lock(uploadQueueMutex);
        uploadQueueChanged.wait(lock, [this] {
            return !uploadThreadRunning || !uploadQueue.empty() || !resolvedPathQueue.empty() ||
                   !streamResultQueue.empty();
        });
        // Reached with nothing queued only when stopping, so work queued before shutdown is still
        // carried out.
        if (uploadQueue.empty() && resolvedPathQueue.empty() && streamResultQueue.empty()) return false;
        batch.uploads = uploadQueue;
        batch.resolvedPaths = std::move(resolvedPathQueue);
        resolvedPathQueue.clear();
        batch.streamResults = std::move(streamResultQueue);
        streamResultQueue.clear();
        // Read together with the queues; publish compares it with the current value to find out
        // whether the packs changed while the batch was running.
        batch.packGeneration = packGeneration.load();
    }
    const size_t n = batch.uploads.size();
    std::lock_guard poolLock(uploadResourcePoolMutex);
    // One buffer for each upload, matched by index. The pool of buffers only grows, so a later
    // batch of the same size creates none.
    while (tmemUploadBuffers.size() < n) {
        RenderBufferDesc desc;
        desc.size = kTmemUploadBytes;
        desc.heapType = RenderHeapType::UPLOAD;
        tmemUploadBuffers.push_back(uploadResourcePool->createBuffer(desc));
    }
    size_t decodes = 0;
    for (const TextureUpload& upload : batch.uploads) decodes += upload.decodeTMEM ? 1 : 0;
    // Adds groups until they hold all decodes of the batch; one decode more than a full group adds
    // another whole group.
    while (decodeSlots.size() * TextureDecodeBatchSize < decodes) {
        DecodeSlots slots;
        slots.input = std::make_unique<TextureDecodeBatchInputSet>(directWorker->device);
        slots.output = std::make_unique<TextureDecodeBatchOutputSet>(directWorker->device);
        RenderBufferDesc desc;
        desc.size = sizeof(interop::TextureDecodeCB) * TextureDecodeBatchSize;
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = RenderBufferFlag::STORAGE;
        slots.parameters = uploadResourcePool->createBuffer(desc);
        const RenderBufferStructuredView view{sizeof(interop::TextureDecodeCB), 0};
        // Bound once when the group is created: later batches rewrite the buffer's contents, not
        // the binding.
        slots.input->descriptorSet->setBuffer(slots.input->gDecodes, slots.parameters.get(), desc.size, &view);
        decodeSlots.push_back(std::move(slots));
    }
    return true;
}

// Works in two passes so that a single barrier call can cover all textures: the first creates them
// and fills the upload buffers, the second records the copies and prepares the decodes.
void TextureCache::recordCopies(Batch& batch) {
    RenderCommandList* list = copyWorker->commandList.get();
    list->begin();
    std::vector<RenderTextureBarrier> toCopy;
    for (size_t i = 0; i < batch.uploads.size(); i++) {
        const TextureUpload& upload = batch.uploads[i];
        auto* texture = new Texture;
        texture->creationFrame = upload.creationFrame;
        texture->format = static_cast<uint32_t>(RenderFormat::R8_UINT);
        texture->width = static_cast<uint32_t>(std::max(upload.width, 0));
        texture->height = static_cast<uint32_t>(std::max(upload.height, 0));
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        // An upload without bytes still gets a texture one texel wide, since a width of zero
        // cannot be created.
        desc.width = upload.bytes.empty() ? 1 : static_cast<uint32_t>(upload.bytes.size());
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        texture->tmem = copyWorker->device->createTexture(desc);
        if (texture->tmem != nullptr)
            texture->tmem->setName("Texture Cache TMEM #" + std::to_string(TMEMGlobalCounter++));
        texture->bytesTMEM = upload.bytes;
        texture->tlut = upload.tlut;
        texture->loadTile = upload.loadTile;
        texture->decodeTMEM = upload.decodeTMEM;
        if (!upload.bytes.empty()) {
            void* mapped = tmemUploadBuffers[i]->map();
            std::memcpy(mapped, upload.bytes.data(), upload.bytes.size());
            tmemUploadBuffers[i]->unmap();
        }
        toCopy.push_back({texture->tmem.get(), RenderTextureLayout::COPY_DEST});
        batch.textures.push_back(texture);
    }
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy.data(), static_cast<uint32_t>(toCopy.size()));
    for (size_t i = 0; i < batch.uploads.size(); i++) {
        const TextureUpload& upload = batch.uploads[i];
        Texture* texture = batch.textures[i];
        if (!upload.bytes.empty()) {
            const auto width = static_cast<uint32_t>(upload.bytes.size());
            list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture->tmem.get()),
                                    RenderTextureCopyLocation::PlacedFootprint(
                                        tmemUploadBuffers[i].get(), RenderFormat::R8_UINT, width, 1, 1, width));
        }
        // Collected here but recorded by recordDecodes on the direct list, after the copies. Each
        // TMEM texture gets one, even without bytes or decode.
        batch.decodeBarriers.push_back({texture->tmem.get(), RenderTextureLayout::SHADER_READ});
        if (!upload.decodeTMEM) continue;
        texture->format = static_cast<uint32_t>(RenderFormat::R8G8B8A8_UNORM);
        RenderTextureDesc desc =
            RenderTextureDesc::Texture2D(texture->width, texture->height, 1, RenderFormat::R8G8B8A8_UNORM,
                                         RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
        texture->texture = directWorker->device->createTexture(desc);
        if (texture->texture != nullptr) {
            texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(TextureGlobalCounter++));
        }
        // Counts only uploads that decode, so it can lag behind i: if upload 0 is not decoded,
        // upload 1 takes decode 0. The parameters pushed below must keep this order, as slot and
        // parameters are matched by it.
        const size_t decode = batch.decodes.size();
        const DecodeSlots& slots = decodeSlots[decode / TextureDecodeBatchSize];
        const auto slot = static_cast<uint32_t>(decode % TextureDecodeBatchSize);
        slots.input->descriptorSet->setTexture(slots.input->TMEMs + slot, texture->tmem.get(),
                                               RenderTextureLayout::SHADER_READ);
        slots.output->descriptorSet->setTexture(slots.output->RGBA32s + slot, texture->texture.get(),
                                                RenderTextureLayout::GENERAL);
        batch.decodes.push_back(decodeParameters(upload));
        batch.decodeBarriers.push_back({texture->texture.get(), RenderTextureLayout::GENERAL});
    }
    // Must run while the list is still open. It also takes the lock count that publish gives back.
    applyReplacements(batch);
    list->end();
    const RenderCommandList* lists[] = {list};
    RenderCommandSemaphore* signal[] = {uploadSemaphore.get()};
    // Signals the semaphore without a fence, so the CPU goes on at once; completion is covered by
    // the wait in recordDecodes.
    copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, 1, nullptr);
}

// Spreads the parameters over the groups in the order recordCopies assigned slots. The last group
// may be filled partly; its older entries are left in place because no dispatch covers them.
void TextureCache::writeDecodeParameters(const Batch& batch) {
    for (size_t begin = 0; begin < batch.decodes.size(); begin += TextureDecodeBatchSize) {
        const size_t count = std::min<size_t>(TextureDecodeBatchSize, batch.decodes.size() - begin);
        RenderBuffer* parameters = decodeSlots[begin / TextureDecodeBatchSize].parameters.get();
        std::memcpy(parameters->map(), batch.decodes.data() + begin, count * sizeof(interop::TextureDecodeCB));
        parameters->unmap();
    }
}

// Submits a list even when the batch has no decodes: the signal from recordCopies must be
// consumed, and the TMEM textures still need their move to SHADER_READ.
void TextureCache::recordDecodes(Batch& batch) {
    writeDecodeParameters(batch);
    RenderCommandList* list = directWorker->commandList.get();
    list->begin();
    // Many textures per dispatch: the driver's cost of a dispatch is far above one small texture's work.
    const ShaderRecord& program = shaderLibrary->textureDecodeBatch;
    list->setPipeline(program.pipeline.get());
    list->setComputePipelineLayout(program.pipelineLayout.get());
    list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, batch.decodeBarriers.data(),
                   static_cast<uint32_t>(batch.decodeBarriers.size()));
    for (size_t begin = 0; begin < batch.decodes.size(); begin += TextureDecodeBatchSize) {
        const DecodeSlots& slots = decodeSlots[begin / TextureDecodeBatchSize];
        list->setComputeDescriptorSet(slots.input->descriptorSet.get(), 0);
        list->setComputeDescriptorSet(slots.output->descriptorSet.get(), 1);
        const size_t end = std::min<size_t>(batch.decodes.size(), begin + TextureDecodeBatchSize);
        for (const DecodeDispatch& dispatch : decodeDispatches(batch.decodes, begin, end)) {
            // Each texture is one Z layer of workgroups, and the constant tells the shader at
            // which slot the run starts.
            const interop::TextureDecodeBatchCB constants{dispatch.first};
            list->setComputePushConstants(0, &constants);
            list->dispatch(dispatch.groupsX, dispatch.groupsY, dispatch.count);
        }
    }
    // Decoded textures were written in GENERAL and become readable by shaders only after all
    // dispatches. Uploads without a decode have no such texture.
    for (size_t i = 0; i < batch.uploads.size(); i++) {
        if (!batch.uploads[i].decodeTMEM) continue;
        batch.finalBarriers.push_back({batch.textures[i]->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (!batch.finalBarriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, batch.finalBarriers.data(),
                       static_cast<uint32_t>(batch.finalBarriers.size()));
    }
    list->end();
    const RenderCommandList* lists[] = {list};
    RenderCommandSemaphore* wait[] = {uploadSemaphore.get()};
    directWorker->commandQueue->executeCommandLists(lists, 1, wait, 1, nullptr, 0, directWorker->commandFence.get());
    // Since this submission waited for the copies, its fence covers both queues. From here on,
    // upload buffers may be released or overwritten and the textures published.
    directWorker->wait();
}

// Makes the batch visible in one step under textureMapMutex, then takes its uploads off the queue.
// That order means a thread returning from waitForGPUUploads finds its textures in the map.
void TextureCache::publish(Batch& batch) {
    {
        std::lock_guard lock(textureMapMutex);
        for (size_t i = 0; i < batch.uploads.size(); i++) {
            textureMap.add(batch.uploads[i].hash, batch.uploads[i].creationFrame, batch.textures[i]);
        }
        // Textures are added above before replacements are applied to their hashes. Replacements
        // looked up under an older pack generation are not applied.
        if (batch.packGeneration == packGeneration.load()) {
            for (const AppliedReplacement& r : batch.replacements) {
                textureMap.replace(r.hash, r.texture, r.shiftedByHalf, r.held);
            }
        } else {
            // The packs changed after this batch looked its textures up, and the change's own lookup ran before
            // they were in the map: look them up again in the next batch.
            std::lock_guard queueLock(uploadQueueMutex);
            for (const TextureUpload& upload : batch.uploads) {
                addResolvedPaths(upload.hash, static_cast<uint32_t>(std::max(upload.width, 0)),
                                 static_cast<uint32_t>(std::max(upload.height, 0)), upload.tlut, upload.loadTile,
                                 upload.bytes, upload.decodeTMEM, resolvedPathQueue, 0);
            }
        }
        // Runs before the count is given back, so textures it moves to the evicted list can be
        // deleted right away if this was the last holder.
        textureMap.replacementMap.evict(textureMap.evictedTextures);
        decrementLockLocked();  // taken in applyReplacements
    }
    replacementUploadBuffers.clear();
    {
        std::lock_guard lock(uploadQueueMutex);
        // New uploads are pushed at the back, so the first entries are exactly those of this
        // batch: with 3 taken and 2 added since, the 2 remain and waiters keep waiting.
        uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + static_cast<std::ptrdiff_t>(batch.uploads.size()));
    }
    // The record steps append to the batch's lists, so each round must start with empty ones.
    batch = Batch{};
    uploadQueueFinished.notify_all();
}

}  // namespace PRISMO
