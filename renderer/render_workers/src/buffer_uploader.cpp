/*
 * Moves CPU arrays into GPU buffers using a background thread for the copy into mapped memory.
 * submit stores a batch, creates or enlarges the buffers on the calling thread and wakes the
 * worker thread, which fills the upload buffers. Meanwhile the caller can record the barriers and
 * the upload-to-default copies, since these need only the buffers and the ranges. wait has to
 * return before that list is executed, because the GPU reads what the thread writes. The batch and
 * its pending flag are shared under uploadMutex, with one condition for each direction.
 */
#include "renderer/render_workers/buffer_uploader.h"

#include <algorithm>
#include <cstring>

#include "base/platform/thread.h"

namespace PRISMO {

BufferUploader::BufferUploader(RenderDevice* device) : device(device) {
    // Set before the thread starts, because threadLoop returns as soon as it reads false.
    running = true;
    thread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Changing the flag under the mutex keeps it from falling between the thread's check of
        // its condition and its sleep, where the notification would be lost and join would hang.
        std::lock_guard lock(uploadMutex);
        running.exchange(false);
    }
    uploadCondition.notify_all();
    if (thread.joinable()) thread.join();
    uploads.clear();
}

// Adds half as headroom so that a slowly growing array does not recreate its buffers each time,
// then rounds up to 256. For 172 bytes, 172 * 3 / 2 is 258, which becomes 512; 171 gives exactly
// 256.
uint64_t BufferUploader::grownSize(uint64_t required) {
    const uint64_t size = std::max<uint64_t>(256, required * 3 / 2);
    return (size + 255) / 256 * 256;
}

void BufferUploader::submit(RenderWorker* worker, const std::vector<Upload>& batch) {
    {
        std::unique_lock lock(uploadMutex);
        // Replacing a batch the thread has not copied yet would lose its records: its caller still expects them.
        completionCondition.wait(lock, [this] { return !uploadsPending || !running; });
        // The copy is what updateResources edits, so the caller's records keep their ranges.
        if (&batch != &uploads) uploads = batch;
        updateResources(worker, uploads);
        uploadsPending = true;
    }
    uploadCondition.notify_all();
}

void BufferUploader::updateResources(RenderWorker* worker, std::vector<Upload>& batch) {
    RenderDevice* creator = worker != nullptr ? worker->device : device;
    for (Upload& upload : batch) {
        BufferPair* pair = upload.bufferPair;
        if (pair == nullptr) continue;
        // The range counts elements with an exclusive end. The buffer mirrors the array from
        // element 0, so the end alone decides the size.
        const uint64_t required = upload.range.second * upload.stride;
        const bool grow = upload.valid() && pair->allocatedSize < required;
        // Missing buffers are created even for a record that is not valid; existing ones are
        // replaced only when too small.
        if (pair->defaultBuffer != nullptr && !grow) continue;
        // The views belong to the buffer about to be replaced, so they go first.
        pair->formattedViews.clear();
        pair->allocatedSize = grownSize(required);
        RenderBufferDesc uploadDesc;
        uploadDesc.size = pair->allocatedSize;
        uploadDesc.heapType = RenderHeapType::UPLOAD;
        RenderBufferDesc defaultDesc;
        defaultDesc.size = pair->allocatedSize;
        defaultDesc.heapType = RenderHeapType::DEFAULT;
        defaultDesc.flags = upload.bufferFlags;
        pair->uploadBuffer = creator->createBuffer(uploadDesc);
        pair->defaultBuffer = creator->createBuffer(defaultDesc);
        for (RenderFormat format : upload.formats) {
            pair->formattedViews.push_back(pair->defaultBuffer->createBufferFormattedView(format));
        }
        // The new buffers hold nothing: the whole prefix is copied again.
        upload.range.first = 0;
    }
}

void BufferUploader::threadLoop() {
    platform::set_current_thread_name("PRISMO Buffer");
    while (running) {
        std::unique_lock lock(uploadMutex);
        uploadCondition.wait(lock, [this] { return !running || uploadsPending; });
        // When stopping, the pending batch is dropped without being copied.
        if (running) {
            for (const Upload& upload : uploads) {
                if (upload.valid() && upload.bufferPair != nullptr) threadUpload(upload);
            }
        }
        // Also when stopping, so that a caller blocked in wait is released.
        uploadsPending = false;
        lock.unlock();
        completionCondition.notify_all();
    }
}

void BufferUploader::threadUpload(const Upload& upload) {
    // Source and destination use the same byte offset: elements 50 to 51 with stride 2 are bytes
    // 100 to 102 in both.
    const uint64_t begin = upload.range.first * upload.stride;
    const uint64_t end = upload.range.second * upload.stride;
    auto* mapped = static_cast<uint8_t*>(upload.bufferPair->uploadBuffer->map());
    std::memcpy(mapped + begin, static_cast<const uint8_t*>(upload.data) + begin, end - begin);
    const RenderRange written{begin, end};
    upload.bufferPair->uploadBuffer->unmap(0, &written);
}

void BufferUploader::recordBarriers(RenderWorker* worker, RenderBufferAccessBits access, RenderBarrierStages stages) {
    // Kept per thread so that its capacity is reused between calls.
    thread_local std::vector<RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload& upload : uploads) {
        if (upload.valid() && upload.bufferPair != nullptr) {
            barriers.push_back({upload.bufferPair->defaultBuffer.get(), access});
        }
    }
    if (barriers.empty()) return;
    worker->commandList->barriers(stages, barriers.data(), static_cast<uint32_t>(barriers.size()), nullptr, 0);
}

void BufferUploader::commandListBeforeBarriers(RenderWorker* worker) {
    recordBarriers(worker, RenderBufferAccess::WRITE, RenderBarrierStage::COPY);
}

void BufferUploader::commandListCopyResources(RenderWorker* worker) {
    for (const Upload& upload : uploads) {
        if (!upload.valid() || upload.bufferPair == nullptr) continue;
        // Reads the range after updateResources may have reset its start to 0, so a recreated
        // buffer receives the whole prefix and matches what threadUpload wrote.
        const uint64_t offset = upload.range.first * upload.stride;
        worker->commandList->copyBufferRegion({upload.bufferPair->defaultBuffer.get(), offset},
                                              {upload.bufferPair->uploadBuffer.get(), offset},
                                              (upload.range.second - upload.range.first) * upload.stride);
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker* worker) {
    recordBarriers(worker, RenderBufferAccess::READ,
                   RenderBarrierStage::GRAPHICS_AND_COMPUTE | RenderBarrierStage::COPY);
}

void BufferUploader::wait() {
    std::unique_lock lock(uploadMutex);
    completionCondition.wait(lock, [this] { return !uploadsPending; });
}

}  // namespace PRISMO
