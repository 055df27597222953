/*
 * Carries a framebuffer's pixels between RDRAM and the GPU through a copy in the console's own
 * pixel format. Inwards, rows are read into nativeBytes and handed to the native target, which
 * fills a change and returns a count; a count of 0 means there is nothing to apply. Outwards, the
 * render target is first copied to the native target and only then written to RDRAM. The methods
 * share nativeBytes as scratch space, so calls on one object must not overlap.
 */
#include "renderer/frame_pipeline/emulated_framebuffer.h"

#include "renderer/frame_pipeline/framebuffer_ram.h"

namespace PRISMO {

// The scratch array only grows, so bytes beyond the current size may be left over from a larger
// read. The rows lie from its start whatever rowStart is.
uint32_t EmulatedFramebuffer::copyRAMToNativeAndChanges(RenderWorker* worker, FramebufferChange* change,
                                                        const RdramView& rdram, uint32_t rowStart, uint32_t rowCount,
                                                        uint8_t fmt, bool fullRead, const ShaderLibrary* library) {
    const uint32_t n = NativeTarget::getNativeSize(record.width, rowCount, record.siz);
    if (nativeBytes.size() < n) nativeBytes.resize(n);
    readFramebufferRows(rdram, record, rowStart, rowStart + rowCount, nativeBytes);
    return nativeTarget.copyFromRAM(worker, change, record.width, rowCount, record.siz, fmt, nativeBytes.data(),
                                    fullRead, library);
}

// Returns a change taken from the pool, which stays in use until it is released by its id, or null
// if the rows gave nothing to apply.
FramebufferChange* EmulatedFramebuffer::readChangeFromBytes(RenderWorker* worker, FramebufferChangePool& pool,
                                                            Framebuffer::Type type, uint8_t fmt, const RdramView& rdram,
                                                            uint32_t rowStart, uint32_t rowCount,
                                                            const ShaderLibrary* library) {
    const auto changeType =
        type == Framebuffer::Type::Depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
    FramebufferChange* change = pool.use(worker, changeType, record.width, rowCount, library->usesHDR);
    const uint32_t count = copyRAMToNativeAndChanges(worker, change, rdram, rowStart, rowCount, fmt, true, library);
    if (count > 0) return change;
    // No one else learns of this change's id, so it has to go back to the pool here or it would
    // stay occupied.
    pool.release(change->id);
    return nullptr;
}

FramebufferChange* EmulatedFramebuffer::readChangeFromStorage(RenderWorker* worker, const FramebufferStorage& storage,
                                                              FramebufferChangePool& pool, Framebuffer::Type type,
                                                              uint8_t fmt, uint32_t id, uint32_t rowStart,
                                                              uint32_t rowCount, const ShaderLibrary* library) {
    // The lookup goes by the address of the first wanted row: start 0x100000, row 10 and rows of
    // 640 bytes give 0x101900.
    const uint64_t address = uint64_t(record.addressStart) + uint64_t(rowStart) * record.imageRowBytes(record.width);
    const auto handle = storage.get(id, uint32_t(address));
    // The stored copy keeps RDRAM's host word order, which only lines up with console bytes from a word start.
    if (!handle || address % 4 != 0) return nullptr;
    // The view takes a mutable pointer, hence the cast; the stored bytes are only read.
    const RdramView stored(const_cast<uint8_t*>(storage.getRDRAM(*handle)), handle->size);
    Framebuffer rows = record;
    // The view begins at the first wanted row, so a copy of the record is moved to address 0 and
    // its rows count from 0. The real record keeps its place in RDRAM.
    rows.addressStart = 0;
    if (nativeBytes.size() < NativeTarget::getNativeSize(record.width, rowCount, record.siz)) {
        nativeBytes.resize(NativeTarget::getNativeSize(record.width, rowCount, record.siz));
    }
    readFramebufferRows(stored, rows, 0, rowCount, nativeBytes);
    const auto changeType =
        type == Framebuffer::Type::Depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
    FramebufferChange* change = pool.use(worker, changeType, record.width, rowCount, library->usesHDR);
    const uint32_t count = nativeTarget.copyFromRAM(worker, change, record.width, rowCount, record.siz, fmt,
                                                    nativeBytes.data(), true, library);
    if (count > 0) return change;
    pool.release(change->id);
    return nullptr;
}

// Only fills the native target; RDRAM is unchanged until copyNativeToRAM is called for these rows.
// The pixel size and the dither pattern come from the record, the width and the rows from the
// caller.
void EmulatedFramebuffer::copyRenderTargetToNative(RenderWorker* worker, RenderTarget* target, uint32_t width,
                                                   uint32_t rowStart, uint32_t rowEnd, uint8_t fmt,
                                                   uint32_t ditherRandomSeed, const ShaderLibrary* library) {
    nativeTarget.copyToNative(worker, target, width, rowStart, rowEnd, record.siz, fmt, bestDitherPattern(record),
                              ditherRandomSeed, library);
}

bool EmulatedFramebuffer::copyNativeToRAM(const RdramView& rdram, uint32_t width, uint32_t rowStart, uint32_t rowEnd) {
    if (rowEnd <= rowStart) return false;
    const uint64_t bytes = uint64_t(record.imageRowBytes(width)) * (rowEnd - rowStart);
    if (nativeBytes.size() < bytes) nativeBytes.resize(bytes);
    // RDRAM is not touched when the native target cannot deliver the rows.
    if (!nativeTarget.copyToRAM(rowStart, rowEnd, width, record.siz, nativeBytes.data())) return false;
    // The row length must be that of the width which was copied, so it is set on a copy and the
    // record keeps its own width.
    Framebuffer rows = record;
    rows.width = width;
    writeFramebufferRows(rdram, rows, rowStart, rowEnd, nativeBytes.data());
    return true;
}

}  // namespace PRISMO
