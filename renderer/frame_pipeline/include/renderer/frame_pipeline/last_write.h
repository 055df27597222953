#pragma once
// A framebuffer drawn last as a depth image holds its newest picture in the depth target (and one drawn last as a
// colour image in the colour target). Before the other target is drawn over or shown, the rectangle of that last
// write is copied across.
#include <cstdint>

#include "renderer/frame_pipeline/emulated_framebuffer.h"
#include "renderer/frame_pipeline/render_target_manager.h"
#include "renderer/frame_pipeline/target_size.h"

namespace PRISMO {

struct FixedRect;

// Whole target pixels.
struct TargetRegion {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width == 0 || height == 0; }
};

// The whole target pixels a rectangle in quarter target pixels touches (left and top rounded down, right and
// bottom up), clipped to a target of `targetWidth` x `targetHeight`; empty for a null rectangle.
TargetRegion wholePixelRegion(const WriteRect& rect, uint32_t targetWidth, uint32_t targetHeight);

void discardLastWrite(EmulatedFramebuffer& fb);
// Widens the last write's rectangle by `drawn` (quarter console pixels) at the pair's scale.
void mergeLastWrite(EmulatedFramebuffer& fb, const FixedRect& drawn, TargetScale scale);

// When `fb` was last written as the other type of target than `target`, copies the last write's rectangle from
// that target into `target`. False (nothing recorded) when there is nothing to copy or either target is empty.
bool copyLastWrite(RenderWorker* worker, const EmulatedFramebuffer& fb, RenderTarget* target,
                   const RenderTargetManager& targets, bool ignoreOverrides, const ShaderLibrary* library);
// The same in an execution of its own on `worker`, waited for, as the picture is about to be shown (overrides
// ignored). Nothing runs when there is nothing to copy.
bool copyLastWriteForShowing(RenderWorker* worker, const EmulatedFramebuffer& fb, RenderTarget* target,
                             const RenderTargetManager& targets, const ShaderLibrary* library);

}  // namespace PRISMO
