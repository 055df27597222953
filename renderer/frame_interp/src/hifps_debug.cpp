/*
 * Connects the capture and the present log to the renderer. recordCopy() adds a copy of a texture
 * to a command list, and writeCapture() later maps the buffer and passes the pixels on to the
 * capture. The list must have finished on the GPU between the two calls; copyPending links them,
 * so writeCapture() does nothing without a recorded copy.
 */
#include "renderer/frame_interp/hifps_debug.h"

#include <cstdlib>

namespace PRISMO {

HifpsDebug::Environment HifpsDebug::Environment::fromProcess() {
    Environment env;
    env.logEnabled = hifpsLogEnabled(std::getenv("PRISMO_HIFPS_LOG"));
    if (const char* directory = std::getenv("PRISMO_HIFPS_CAPTURE")) env.captureDirectory = directory;
    return env;
}

HifpsDebug::HifpsDebug(const Environment& environment, uint64_t nowNs)
    : capture(environment.captureDirectory), log(environment.logEnabled, nowNs) {}

void HifpsDebug::pollTrigger(Interp2D* interp) {
    // Without an interpolator the capture still runs, but no dump lines are requested.
    capture.pollTrigger(interp != nullptr ? &interp->captureDumpRequests : nullptr);
}

bool HifpsDebug::recordCopy(RenderDevice* device, RenderCommandList* list, RenderTexture* texture, RenderFormat format,
                            uint32_t width, uint32_t height) {
    if (device == nullptr || list == nullptr || texture == nullptr || width == 0 || height == 0 || !capturing()) {
        return false;
    }
    const uint32_t pitch = captureRowPitch(width, uint32_t(format));
    if (pitch == 0) return false;
    const uint64_t size = uint64_t(height) * pitch;
    // The buffer only grows, so a smaller image reuses the larger one.
    if (!readbackBuffer || readbackSize < size) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::READBACK;
        auto buffer = device->createBuffer(desc);
        if (!buffer) return false;
        // A copy recorded earlier into the old buffer may still be in this list.
        if (copyPending && readbackBuffer) retiredBuffers.push_back(std::move(readbackBuffer));
        readbackBuffer = std::move(buffer);
        readbackSize = size;
    }
    // Kept for writeCapture(), which runs later and has to read the buffer with the layout used
    // here.
    copyWidth = width;
    copyHeight = height;
    copyRowPitch = pitch;
    copyFormat = format;

    const RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // The footprint wants its row length in pixels, not bytes: a pitch of 512 with 4-byte pixels
    // gives 128.
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readbackBuffer.get(), format, width, height, 1,
                                                                       pitch / RenderFormatSize(format)),
                            RenderTextureCopyLocation::Subresource(texture, 0));
    // The host reads the buffer once the list has run.
    const RenderBufferBarrier toHost{readbackBuffer.get(), RenderBufferAccess::READ};
    // The texture is left in the shader-read layout, which is the state that later commands have
    // to expect.
    const RenderTextureBarrier toShader{texture, RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toShader, 1);
    copyPending = true;
    return true;
}

void HifpsDebug::writeCapture(uint64_t presentId, int subFrame, int subFrameCount) {
    if (!copyPending) return;
    copyPending = false;
    // By now the list has run, so buffers replaced while it was being recorded are no longer in
    // use.
    retiredBuffers.clear();
    const uint64_t size = uint64_t(copyHeight) * copyRowPitch;
    const RenderRange readRange{0, size};
    const auto* pixels = static_cast<const uint8_t*>(readbackBuffer->map(0, &readRange));
    capture.writeCapture(presentId, subFrame, subFrameCount, copyWidth, copyHeight, uint32_t(copyFormat), pixels);
    // The empty range says that the host wrote nothing to the buffer.
    const RenderRange nothing{0, 0};
    readbackBuffer->unmap(0, &nothing);
}

bool HifpsDebug::countPresent(bool interpolated, bool gameFrame, const Interp2D::Stats& stats,
                              const HifpsPresentLog::Rates& rates, uint64_t nowNs) {
    return log.countPresent(interpolated, gameFrame, stats, rates, nowNs);
}

}  // namespace PRISMO
