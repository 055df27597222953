/*
 * Tracks the area last written to an emulated framebuffer and copies it between color and depth
 * targets when the last write was of the other kind. mergeLastWrite grows the area in scaled
 * target pixels, copyLastWrite has wholePixelRegion clip it before copying, and discardLastWrite
 * forgets it.
 */
#include "renderer/frame_pipeline/last_write.h"

#include <algorithm>

#include "renderer/frame_pipeline/framebuffer_ram.h"
#include "renderer/interface/prismo_values.h"

namespace PRISMO {

// Clamping happens before the unsigned cast, so a left edge of -3 becomes 0 instead of a huge
// number. With a width of 320, edges 310 and 400 give left 310 and width 10, while a rectangle
// wholly outside collapses to an empty region.
TargetRegion wholePixelRegion(const WriteRect& rect, uint32_t targetWidth, uint32_t targetHeight) {
    if (rect.isNull()) return {};
    const FixedRect r(rect.x0, rect.y0, rect.x1, rect.y1);
    auto clip = [](int32_t value, uint32_t limit) { return uint32_t(std::clamp<int64_t>(value, 0, limit)); };
    const uint32_t left = clip(r.left(false), targetWidth), right = clip(r.right(true), targetWidth);
    const uint32_t top = clip(r.top(false), targetHeight), bottom = clip(r.bottom(true), targetHeight);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

void discardLastWrite(EmulatedFramebuffer& fb) {
    fb.record.lastWriteType = Framebuffer::Type::None;
    fb.lastWriteRect = WriteRect{};
}

void mergeLastWrite(EmulatedFramebuffer& fb, const FixedRect& drawn, TargetScale scale) {
    // A null rectangle must not reach the min and max below, or its coordinates would stretch the
    // area.
    if (drawn.isNull()) return;
    const FixedRect r = drawn.scaled(scale.x, scale.y);
    WriteRect& w = fb.lastWriteRect;
    w = {std::min(w.x0, r.x0), std::min(w.y0, r.y0), std::max(w.x1, r.x1), std::max(w.y1, r.y1)};
}

bool copyLastWrite(RenderWorker* worker, const EmulatedFramebuffer& fb, RenderTarget* target,
                   const RenderTargetManager& targets, bool ignoreOverrides, const ShaderLibrary* library) {
    const Framebuffer& record = fb.record;
    const Framebuffer::Type wanted =
        target->type == FramebufferType::Depth ? Framebuffer::Type::Depth : Framebuffer::Type::Color;
    if (!isLastWriteDifferent(record, wanted) || target->isEmpty()) return false;
    const FramebufferType sourceType =
        record.lastWriteType == Framebuffer::Type::Depth ? FramebufferType::Depth : FramebufferType::Color;
    RenderTarget* source = targets.find({record.addressStart, record.width, record.siz, sourceType}, ignoreOverrides);
    if (source == nullptr || source->isEmpty()) return false;
    // Clipping to the smaller of both targets keeps the copy inside source and destination alike.
    const TargetRegion region = wholePixelRegion(fb.lastWriteRect, std::min(target->width, source->width),
                                                 std::min(target->height, source->height));
    if (region.isEmpty()) return false;
    return target->copyFromTarget(worker, source, region.x, region.y, region.width, region.height, library);
}

bool copyLastWriteForShowing(RenderWorker* worker, const EmulatedFramebuffer& fb, RenderTarget* target,
                             const RenderTargetManager& targets, const ShaderLibrary* library) {
    if (!isLastWriteDifferent(fb.record, Framebuffer::Type::Color)) return false;
    // Opened after the early return, so no worker execution is started when there is nothing to
    // copy, and it stays open while the copy is recorded.
    RenderWorkerExecution execution(worker);
    return copyLastWrite(worker, fb, target, targets, true, library);
}

}  // namespace PRISMO
