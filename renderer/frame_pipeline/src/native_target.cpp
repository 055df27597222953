/*
 * Moves framebuffer pixels between their packed layout in RAM and GPU textures, using compute
 * shaders in both directions. copyFromRAM uploads bytes into the next buffer of a history and
 * writes change textures, either for the full picture or for the differences from the previous
 * buffer. copyToNative encodes target rows into the newest history buffer and queues a readback,
 * which copyToRAM later fetches in the same order. The commands of copyToNative must have finished
 * executing before copyToRAM reads their result. resetBufferHistory then keeps the newest picture
 * as the base for the next comparison.
 */
#include "renderer/frame_pipeline/native_target.h"

#include <cstring>

#include "renderer/shaders/shader_records.h"

namespace PRISMO {
namespace {

std::unique_ptr<RenderBuffer> makeBuffer(RenderDevice* device, uint64_t size, RenderHeapType heap,
                                         RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    return device->createBuffer(desc);
}

void bufferBarrier(RenderCommandList* list, RenderBarrierStages stages, const RenderBuffer* buffer,
                   RenderBufferAccessBits access) {
    const RenderBufferBarrier barrier{buffer, access};
    list->barriers(stages, &barrier, 1, nullptr, 0);
}

void bufferBarriers(RenderCommandList* list, RenderBarrierStages stages, RenderBufferBarrier first,
                    RenderBufferBarrier second) {
    const RenderBufferBarrier barriers[] = {first, second};
    list->barriers(stages, barriers, 2, nullptr, 0);
}

// History buffers are written by compute and also viewed as typed integers, so they need both the
// unordered access and the formatted flag.
constexpr RenderBufferFlags FormattedStorage =
    RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS;

// The initializer puts fmt before siz, the reverse of the parameter order; both are uint8_t, so a
// mix-up would compile silently.
interop::FbCommonCB commonConstants(uint32_t y, uint32_t width, uint32_t rows, uint8_t siz, uint8_t fmt,
                                    uint32_t ditherPattern, uint32_t ditherRandomSeed, bool usesHDR) {
    return {{0, y}, {width, rows}, fmt, siz, ditherPattern, ditherRandomSeed, usesHDR ? 1u : 0u};
}

}  // namespace

// Sizes 0 and 1 share a byte format, since at size 0 one byte holds two pixels. UNKNOWN is how the
// copy functions recognize a size they must reject.
RenderFormat NativeTarget::getBufferFormat(uint8_t siz) {
    switch (siz) {
        case 0:
        case 1:
            return RenderFormat::R8_UINT;
        case 2:
            return RenderFormat::R16_UINT;
        case 3:
            return RenderFormat::R32_UINT;
        default:
            return RenderFormat::UNKNOWN;
    }
}

// Bytes per row are width shifted left by siz, then halved: 320 pixels at siz 2 give 1280 / 2 =
// 640 bytes, and 240 rows give 153600. At siz 0 an odd width loses its last half byte in each row,
// because the halving comes before the multiplication.
uint32_t NativeTarget::getNativeSize(uint32_t width, uint32_t height, uint8_t siz) {
    return ((width << siz) >> 1) * height;
}

// The views and the descriptor set refer to the old buffer, so they are released before it is
// replaced. The upload buffer goes too, as it must match the new size, and bindReadInputs makes
// another on demand. The old contents are lost; a caller that needs them has to copy from a
// different entry.
void NativeTarget::createReadBuffer(RenderWorker* worker, ReadBuffer& readBuffer, uint32_t size) {
    readBuffer.readChangesSet.reset();
    readBuffer.readView.reset();
    readBuffer.compareView.reset();
    readBuffer.writeView.reset();
    readBuffer.uploadBuffer.reset();
    readBuffer.buffer = makeBuffer(worker->device, size, RenderHeapType::DEFAULT, FormattedStorage);
    readBuffer.size = size;
}

void NativeTarget::makeCountObjects(RenderDevice* device) {
    // Buffers and descriptor set are made once and reused. The shader counts in GPU memory, and
    // the CPU reads a copy through the readback buffer.
    if (changesCountBuffer && changesCountReadback) return;
    changesCountBuffer =
        makeBuffer(device, 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS);
    changesCountReadback = makeBuffer(device, 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    clearChangesSet = std::make_unique<FramebufferClearChangesDescriptorSet>(device);
    const RenderBufferStructuredView view{4, 0};
    clearChangesSet->descriptorSet->setBuffer(clearChangesSet->gOutputCount, changesCountBuffer.get(), 4, &view);
}

// Prepares entry k as the new picture and binds what it is compared with. When full is false, k
// must be at least 1, because the entry before it is used.
void NativeTarget::bindReadInputs(RenderWorker* worker, uint32_t k, bool full, uint8_t siz, uint32_t n) {
    ReadBuffer& entry = readBuffers[k];
    if (entry.size < n) createReadBuffer(worker, entry, n);
    // The upload buffer can be missing even when the entry is large enough, because
    // prepareWriteTarget creates entries without one.
    if (!entry.uploadBuffer) {
        entry.uploadBuffer = makeBuffer(worker->device, entry.size, RenderHeapType::UPLOAD, RenderBufferFlag::NONE);
    }
    if (!entry.readView || entry.readViewSiz != siz) {
        entry.readView = entry.buffer->createBufferFormattedView(getBufferFormat(siz));
        entry.readViewSiz = siz;
    }
    if (!entry.readChangesSet) {
        entry.readChangesSet = std::make_unique<FramebufferReadChangesDescriptorBufferSet>(worker->device);
    }
    RenderDescriptorSet* set = entry.readChangesSet->descriptorSet.get();
    const RenderBufferStructuredView countView{4, 0};
    set->setBuffer(entry.readChangesSet->gNewInput, entry.buffer.get(), entry.size, nullptr, entry.readView.get());
    set->setBuffer(entry.readChangesSet->gOutputCount, changesCountBuffer.get(), 4, &countView);
    // Without a previous picture the compare input still needs a valid binding: the new picture itself.
    ReadBuffer& previous = full ? entry : readBuffers[k - 1];
    // The previous buffer must be viewed in this read's format, though it may have been read at
    // another size or filled by copyToNative without a read view. An existing view that fits is
    // reused; otherwise a separate compareView is made, leaving the readView that the entry's own
    // descriptor set refers to untouched.
    const RenderBufferFormattedView* view = nullptr;
    if (previous.readView && previous.readViewSiz == siz) {
        view = previous.readView.get();
    } else if (previous.compareView && previous.compareViewSiz == siz) {
        view = previous.compareView.get();
    } else {
        previous.compareView = previous.buffer->createBufferFormattedView(getBufferFormat(siz));
        previous.compareViewSiz = siz;
        view = previous.compareView.get();
    }
    set->setBuffer(entry.readChangesSet->gCurInput, previous.buffer.get(), previous.size, nullptr, view);
}

// Returns the number of changed pixels, or 0 when the input is rejected. A full read reports width
// times height without waiting for the GPU, while a comparison submits the list and blocks in
// readCount.
uint32_t NativeTarget::copyFromRAM(RenderWorker* worker, FramebufferChange* change, uint32_t width, uint32_t height,
                                   uint8_t siz, uint8_t fmt, const uint8_t* bytes, bool fullRead,
                                   const ShaderLibrary* library) {
    const uint32_t n = getNativeSize(width, height, siz);
    if (n == 0 || change == nullptr || !change->readSet || getBufferFormat(siz) == RenderFormat::UNKNOWN) return 0;
    makeCountObjects(worker->device);
    // The first picture of a history has nothing before it, so it is read in full whatever the
    // caller asked for. With two entries in use, k is 2 and the comparison is against entry 1.
    const bool full = fullRead || readBufferCount == 0;
    const uint32_t k = readBufferCount;
    if (readBuffers.size() <= k) readBuffers.resize(k + 1);
    readBufferCount = k + 1;
    bindReadInputs(worker, k, full, siz, n);
    // Taken after the resize above, which can move the entries and would leave an earlier
    // reference dangling.
    ReadBuffer& entry = readBuffers[k];
    void* mapped = entry.uploadBuffer->map();
    std::memcpy(mapped, bytes, n);
    const RenderRange written{0, n};
    entry.uploadBuffer->unmap(0, &written);

    RenderCommandList* list = worker->commandList.get();
    // The counter keeps its value between dispatches, so it is cleared before a comparison. A full
    // read skips this because its count is never fetched.
    if (!full) {
        bufferBarrier(list, RenderBarrierStage::COMPUTE, changesCountBuffer.get(), RenderBufferAccess::WRITE);
        list->setPipeline(library->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(clearChangesSet->descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
    }
    bufferBarrier(list, RenderBarrierStage::COPY, entry.buffer.get(), RenderBufferAccess::WRITE);
    list->copyBufferRegion(entry.buffer.get(), entry.uploadBuffer.get(), n);
    // The optional barriers come last so that a smaller count drops them. For a full read the
    // third buffer would be the same as the first, so two are passed; the depth placeholder is
    // likewise left out when there is none.
    const RenderBufferBarrier buffers[] = {
        {entry.buffer.get(), RenderBufferAccess::READ},
        {changesCountBuffer.get(), RenderBufferAccess::WRITE},
        {full ? entry.buffer.get() : readBuffers[k - 1].buffer.get(), RenderBufferAccess::READ}};
    const RenderTextureBarrier textures[] = {{change->pixelTexture.get(), RenderTextureLayout::GENERAL},
                                             {change->booleanTexture.get(), RenderTextureLayout::GENERAL},
                                             {change->depthPlaceholder.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, buffers, full ? 2 : 3, textures, change->depthPlaceholder ? 3 : 2);
    const ShaderRecord& record = full ? library->fbReadAnyFull : library->fbReadAnyChanges;
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputeDescriptorSet(entry.readChangesSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(change->readSet->descriptorSet.get(), 1);
    const interop::FbCommonCB constants = commonConstants(0, width, height, siz, fmt, 0, 0, library->usesHDR);
    list->setComputePushConstants(0, &constants);
    // Rounds up to whole groups of 8 by 8 pixels: a width of 320 gives 40 groups and 321 gives 41,
    // so the right and bottom edges are covered.
    list->dispatch((width + 7) / 8, (height + 7) / 8, 1);
    const RenderTextureBarrier toRead[] = {{change->pixelTexture.get(), RenderTextureLayout::SHADER_READ},
                                           {change->booleanTexture.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, toRead, 2);
    return full ? width * height : readCount(worker);
}

// Submits everything recorded so far and blocks until the GPU is done, since the count is needed
// on the CPU right away. The list is then begun again, so callers must set pipelines and
// descriptor sets anew before recording more work.
uint32_t NativeTarget::readCount(RenderWorker* worker) {
    RenderCommandList* list = worker->commandList.get();
    bufferBarriers(list, RenderBarrierStage::COPY, {changesCountBuffer.get(), RenderBufferAccess::READ},
                   {changesCountReadback.get(), RenderBufferAccess::WRITE});
    list->copyBufferRegion(changesCountReadback.get(), changesCountBuffer.get(), 4);
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    const RenderRange range{0, 4};
    uint32_t count = 0;
    std::memcpy(&count, changesCountReadback->map(0, &range), 4);
    // An empty range tells the driver that the CPU wrote nothing to the mapped memory.
    const RenderRange nothing{0, 0};
    changesCountReadback->unmap(0, &nothing);
    return count;
}

// Returns the index of the history entry to write into, at least n bytes large and with a view for
// siz. If the newest entry is too small, a new one is appended and oldIndex names the old one,
// whose contents the caller must carry over. With one entry of 1000 bytes and n at 2000, oldIndex
// becomes 0, the result is 1 and the count is 2.
uint32_t NativeTarget::prepareWriteTarget(RenderWorker* worker, uint32_t n, uint8_t siz, int64_t& oldIndex) {
    oldIndex = -1;
    if (readBuffers.empty()) readBuffers.resize(1);
    if (readBufferCount == 0) readBufferCount = 1;
    uint32_t last = readBufferCount - 1;
    if (readBuffers[last].size < n) {
        // An entry that has no buffer yet holds nothing worth keeping, so it is created in place
        // and oldIndex stays -1.
        if (readBuffers[last].buffer) {
            oldIndex = last;
            last = readBufferCount++;
            if (readBuffers.size() <= last) readBuffers.resize(last + 1);
        }
        createReadBuffer(worker, readBuffers[last], n);
    }
    ReadBuffer& entry = readBuffers[last];
    if (!entry.writeView || entry.writeViewSiz != siz) {
        entry.writeView = entry.buffer->createBufferFormattedView(getBufferFormat(siz));
        entry.writeViewSiz = siz;
    }
    return last;
}

void NativeTarget::copyToNative(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart,
                                uint32_t rowEnd, uint8_t siz, uint8_t fmt, uint32_t ditherPattern,
                                uint32_t ditherRandomSeed, const ShaderLibrary* library) {
    const uint32_t rowBytes = (width << siz) >> 1;
    // The size covers everything from row 0 to rowEnd, because rows are stored at their absolute
    // offsets. For width 320, siz 2 and rows 10 to 20, a row takes 640 bytes, n is 12800, and the
    // 6400 bytes from offset 6400 are read back.
    const uint32_t n = rowEnd * rowBytes;
    if (target == nullptr || target->isEmpty() || rowEnd <= rowStart || n == 0 ||
        getBufferFormat(siz) == RenderFormat::UNKNOWN) {
        return;
    }
    // The shader reads the resolved texture, so the resolve has to be recorded before the
    // dispatch.
    target->resolveTarget(worker, library);
    if (!target->fbWriteDescSet) {
        target->fbWriteDescSet = std::make_unique<FramebufferWriteDescriptorTextureSet>(worker->device);
        target->fbWriteDescSet->descriptorSet->setTexture(target->fbWriteDescSet->gInput, target->getResolvedTexture(),
                                                          RenderTextureLayout::SHADER_READ,
                                                          target->getResolvedTextureView());
    }
    // A fmt of 5 selects a depth shader, with its own variant for multisampled targets; color uses
    // one shader for both cases.
    const bool depth = fmt == 5;
    const ShaderRecord& record = !depth                     ? library->fbWriteColor
                                 : target->isMultisampled() ? library->fbWriteDepthMS
                                                            : library->fbWriteDepth;
    // Claims the next place in the readback queue. copyToRAM walks the queue in the same order, so
    // its calls must match these one for one; a call that returned early above has claimed
    // nothing.
    const uint32_t w = writeBufferCount++;
    if (writeBuffers.size() <= w) writeBuffers.resize(w + 1);
    int64_t oldIndex;
    const uint32_t last = prepareWriteTarget(worker, n, siz, oldIndex);
    // This reference must be taken after prepareWriteTarget, which may resize readBuffers.
    ReadBuffer& entry = readBuffers[last];
    WriteBuffer& out = writeBuffers[w];
    if (out.size < n) {
        out.buffer = makeBuffer(worker->device, n, RenderHeapType::READBACK, RenderBufferFlag::NONE);
        out.size = n;
    }
    if (!out.writeSet) out.writeSet = std::make_unique<FramebufferWriteDescriptorBufferSet>(worker->device);
    // Bound again on each call, because the newest history entry or its view may have changed
    // since this write set was last used.
    out.writeSet->descriptorSet->setBuffer(out.writeSet->gOutput, entry.buffer.get(), n, nullptr,
                                           entry.writeView.get());
    RenderCommandList* list = worker->commandList.get();
    // Copies the smaller buffer's contents forward, so rows outside this write survive in the
    // newest entry, which the next read is compared with. The old size is below n, so the copy
    // fits.
    if (oldIndex >= 0) {
        ReadBuffer& old = readBuffers[size_t(oldIndex)];
        bufferBarriers(list, RenderBarrierStage::COPY, {old.buffer.get(), RenderBufferAccess::READ},
                       {entry.buffer.get(), RenderBufferAccess::WRITE});
        list->copyBufferRegion(entry.buffer.get(), old.buffer.get(), old.size);
    }
    const RenderBufferBarrier toWrite{entry.buffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier toRead{target->getResolvedTexture(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, &toRead, 1);
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    const interop::FbCommonCB constants = commonConstants(rowStart, width, rowEnd - rowStart, siz, fmt, ditherPattern,
                                                          ditherRandomSeed, library->usesHDR);
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(out.writeSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(target->fbWriteDescSet->descriptorSet.get(), 1);
    list->dispatch((width + 7) / 8, (rowEnd - rowStart + 7) / 8, 1);
    bufferBarriers(list, RenderBarrierStage::COPY, {entry.buffer.get(), RenderBufferAccess::READ},
                   {out.buffer.get(), RenderBufferAccess::WRITE});
    // Source and readback use the same absolute offset, which copyToRAM computes again from its
    // own row range. Bytes outside the range are not refreshed in the readback buffer.
    const uint64_t offset = uint64_t(rowStart) * rowBytes;
    list->copyBufferRegion({out.buffer.get(), offset}, {entry.buffer.get(), offset},
                           uint64_t(rowEnd - rowStart) * rowBytes);
}

// Pass the same rows, width and siz as the matching copyToNative, or the bytes fetched will not be
// the ones it wrote. The first row lands at the start of destination, not at an offset for
// rowStart.
bool NativeTarget::copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t* destination) {
    if (writeBufferIndex >= writeBufferCount || rowEnd <= rowStart) return false;
    WriteBuffer& out = writeBuffers[writeBufferIndex++];
    const uint64_t rowBytes = (width << siz) >> 1;
    const uint64_t begin = rowStart * rowBytes, end = rowEnd * rowBytes;
    // The queue position has already advanced here, so a request that does not fit still uses up
    // its entry.
    if (!out.buffer || end > out.size) return false;
    const RenderRange range{begin, end};
    const uint8_t* mapped = static_cast<const uint8_t*>(out.buffer->map(0, &range));
    // The mapped pointer refers to the start of the buffer even though a range was requested,
    // hence the added begin.
    std::memcpy(destination, mapped + begin, end - begin);
    const RenderRange nothing{0, 0};
    out.buffer->unmap(0, &nothing);
    return true;
}

// With three entries in use, entry 2 trades places with entry 0 and the count drops to 1, so the
// next read fills entry 1 and compares it with the newest picture. The other buffers stay
// allocated for reuse. Call this after the GPU has finished with them, since the next read
// overwrites an upload buffer directly. Readbacks not yet fetched are dropped from the queue.
void NativeTarget::resetBufferHistory() {
    if (readBufferCount >= 2) {
        std::swap(readBuffers[0], readBuffers[readBufferCount - 1]);
        readBufferCount = 1;
    }
    writeBufferCount = 0;
    writeBufferIndex = 0;
}

}  // namespace PRISMO
