#pragma once
// A framebuffer's pixels in the console's own format on the GPU, moved both ways: RDRAM bytes decoded into a change
// image (all pixels, or only those that differ from the picture the GPU last knew), and render-target rows encoded
// into native pixels and read back for RDRAM. The native pictures form a short history so a later upload is
// compared against what the GPU itself last wrote.
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/render_target.h"
#include "renderer/interface/render_interface.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"

namespace PRISMO {

class NativeTarget {
public:
    struct ReadBuffer {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<RenderBuffer> uploadBuffer;
        std::unique_ptr<RenderBufferFormattedView> readView;
        std::unique_ptr<RenderBufferFormattedView> compareView;
        std::unique_ptr<RenderBufferFormattedView> writeView;
        std::unique_ptr<FramebufferReadChangesDescriptorBufferSet> readChangesSet;
        uint32_t size = 0;
        uint8_t readViewSiz = 0, compareViewSiz = 0, writeViewSiz = 0;
    };
    struct WriteBuffer {
        std::unique_ptr<FramebufferWriteDescriptorBufferSet> writeSet;
        std::unique_ptr<RenderBuffer> buffer;
        uint32_t size = 0;
    };

    static RenderFormat getBufferFormat(uint8_t siz);
    static uint32_t getNativeSize(uint32_t width, uint32_t height, uint8_t siz);

    // Number of changed pixels; a read with no history is always full and counts every pixel without waiting.
    // A compared read executes the worker's list, waits and begins it again.
    uint32_t copyFromRAM(RenderWorker* worker, FramebufferChange* change, uint32_t width, uint32_t height, uint8_t siz,
                         uint8_t fmt, const uint8_t* bytes, bool fullRead, const ShaderLibrary* library);
    // Records the encoding of rows [rowStart, rowEnd) and their copy into the next read-back buffer; the caller
    // executes and waits before copyToRAM.
    void copyToNative(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                      uint8_t siz, uint8_t fmt, uint32_t ditherPattern, uint32_t ditherRandomSeed,
                      const ShaderLibrary* library);
    // Console-order bytes of the next read-back buffer; false (nothing copied) when every buffer was consumed.
    bool copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t* destination);
    void createReadBuffer(RenderWorker* worker, ReadBuffer& readBuffer, uint32_t size);
    void resetBufferHistory();

    uint32_t readBufferCount = 0;
    uint32_t writeBufferCount = 0;
    uint32_t writeBufferIndex = 0;
    std::vector<ReadBuffer> readBuffers;
    std::vector<WriteBuffer> writeBuffers;

private:
    void makeCountObjects(RenderDevice* device);
    void bindReadInputs(RenderWorker* worker, uint32_t k, bool full, uint8_t siz, uint32_t n);
    uint32_t readCount(RenderWorker* worker);
    // Index of the newest read buffer, grown to n bytes; `oldIndex` is the entry whose contents must be carried
    // over, or -1.
    uint32_t prepareWriteTarget(RenderWorker* worker, uint32_t n, uint8_t siz, int64_t& oldIndex);

    std::unique_ptr<RenderBuffer> changesCountBuffer;
    std::unique_ptr<RenderBuffer> changesCountReadback;
    std::unique_ptr<FramebufferClearChangesDescriptorSet> clearChangesSet;
};

}  // namespace PRISMO
