#pragma once
// The GPU side of one emulated framebuffer: the interpreter's record plus the native-format picture and the
// bookkeeping that ties the render target to the RDRAM bytes. Every RDRAM access is clipped to the window.
#include <cstdint>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"
#include "renderer/display_lists/rdram.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/native_target.h"

namespace PRISMO {

// A rectangle in quarter target pixels, as the fixed-point rectangles of the draws; null (x0 > x1) when empty.
struct WriteRect {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    bool isNull() const { return x0 > x1 || y0 > y1; }
    bool operator==(const WriteRect& other) const = default;
};

struct EmulatedFramebuffer {
    Framebuffer record;
    uint32_t maxHeight = 0;
    uint32_t readHeight = 0;
    NativeTarget nativeTarget;
    std::vector<uint8_t> nativeBytes;
    uint32_t rewrittenBytes = 0;
    uint32_t ramBytes = 0;
    bool widthChanged = false, sizChanged = false, ramChanged = false;
    bool presentMatch = false, usedAsDepth = false;
    // The GPU writes since the last discard; null when there are none.
    WriteRect lastWriteRect;

    // Rows [rowStart, rowStart + rowCount) of RDRAM into the change; the number of changed pixels.
    uint32_t copyRAMToNativeAndChanges(RenderWorker* worker, FramebufferChange* change, const RdramView& rdram,
                                       uint32_t rowStart, uint32_t rowCount, uint8_t fmt, bool fullRead,
                                       const ShaderLibrary* library);
    // A change filled from RDRAM rows, or null when no pixel was read.
    FramebufferChange* readChangeFromBytes(RenderWorker* worker, FramebufferChangePool& pool, Framebuffer::Type type,
                                           uint8_t fmt, const RdramView& rdram, uint32_t rowStart, uint32_t rowCount,
                                           const ShaderLibrary* library);
    // The same from the copy of the rows stored under an id at most `id`; null when none was stored.
    FramebufferChange* readChangeFromStorage(RenderWorker* worker, const FramebufferStorage& storage,
                                             FramebufferChangePool& pool, Framebuffer::Type type, uint8_t fmt,
                                             uint32_t id, uint32_t rowStart, uint32_t rowCount,
                                             const ShaderLibrary* library);
    void copyRenderTargetToNative(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart,
                                  uint32_t rowEnd, uint8_t fmt, uint32_t ditherRandomSeed,
                                  const ShaderLibrary* library);
    // Rows [rowStart, rowEnd) of the read-back native picture into RDRAM; false when nothing was read back.
    bool copyNativeToRAM(const RdramView& rdram, uint32_t width, uint32_t rowStart, uint32_t rowEnd);
    void clearChanged() { widthChanged = sizChanged = ramChanged = false; }
};

}  // namespace PRISMO
