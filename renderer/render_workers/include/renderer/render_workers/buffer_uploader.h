#pragma once
// Streams CPU arrays into GPU buffers. The caller submits a batch of records; the uploader (re)creates each target's
// upload and default buffers on the calling thread, its "PRISMO Buffer" thread copies the new elements into the
// mapped upload buffers at their final offsets, and the caller records the buffer-to-buffer copies into its own
// list and waits for the thread before executing it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "renderer/interface/render_interface.h"
#include "renderer/render_workers/render_worker.h"

namespace PRISMO {

// A GPU array: the upload-heap buffer the thread writes and the default-heap buffer the GPU reads.
struct BufferPair {
    std::unique_ptr<RenderBuffer> uploadBuffer;
    std::unique_ptr<RenderBuffer> defaultBuffer;
    std::vector<std::unique_ptr<RenderBufferFormattedView>> formattedViews;
    uint64_t allocatedSize = 0;
};

class BufferUploader {
public:
    struct Upload {
        const void* data = nullptr;           // first element; null: nothing to copy
        std::pair<uint64_t, uint64_t> range;  // element indices [first, second)
        uint64_t stride = 0;
        RenderBufferFlags bufferFlags = 0;
        std::vector<RenderFormat> formats;  // formatted views on the default buffer, in order
        BufferPair* bufferPair = nullptr;
        bool valid() const { return data != nullptr && range.first < range.second; }
    };

    explicit BufferUploader(RenderDevice* device);
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Waits for a batch still being copied, then takes this one. The arrays must stay put until wait returns.
    void submit(RenderWorker* worker, const std::vector<Upload>& uploads);
    // Recorded after the submit of the batch they copy and before the next submit.
    void commandListBeforeBarriers(RenderWorker* worker);
    void commandListCopyResources(RenderWorker* worker);
    void commandListAfterBarriers(RenderWorker* worker);
    // Returns once the submitted batch is in the upload buffers.
    void wait();

    // The size a pair grows to for `required` bytes: 1.5 times, in 256-byte steps, at least 256.
    static uint64_t grownSize(uint64_t required);

private:
    void updateResources(RenderWorker* worker, std::vector<Upload>& uploads);
    void threadLoop();
    static void threadUpload(const Upload& upload);
    void recordBarriers(RenderWorker* worker, RenderBufferAccessBits access, RenderBarrierStages stages);

    std::thread thread;
    std::atomic<bool> running{false};
    bool uploadsPending = false;  // under uploadMutex
    std::mutex uploadMutex;
    std::condition_variable uploadCondition;
    std::condition_variable completionCondition;
    RenderDevice* device;
    std::vector<Upload> uploads;
};

}  // namespace PRISMO
