#pragma once
// Where the border canvas lands for one present: its middle `innerWidth` columns cover the game picture, scaled
// by the picture's own factors and centred on it, so the outer columns fill the space beside a narrower picture.
#include <cstdint>

#include "renderer/interface/render_types.h"

namespace PRISMO {

struct BorderCanvasSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t innerWidth = 0;
};

struct BorderPlan {
    // The canvas reaches beyond the picture on at least one side.
    bool visible = false;
    RenderViewport pictureViewport;
    RenderRect pictureScissor;
    RenderViewport canvasViewport;
    // Clamped to the swap chain.
    RenderRect canvasScissor;
};

// The picture's viewport and scissor in a swap chain of `targetWidth` x `targetHeight`; the canvas has a non-zero
// size and inner width.
BorderPlan planBorderCanvas(const BorderCanvasSize& canvas, const RenderViewport& pictureViewport,
                            const RenderRect& pictureScissor, uint32_t targetWidth, uint32_t targetHeight);

// The size of the offscreen target in which canvas and picture are composed: the canvas scissor in source texels
// (`texelsPerPixel` of them to a screen pixel), at least 1 x 1.
struct ComposeSize {
    uint32_t width = 1;
    uint32_t height = 1;
};
ComposeSize composeSizeFor(const RenderRect& canvasScissor, float texelsPerPixel);

// `rect` moved by (-dx, -dy), scaled, rounded (halves away from zero) and clamped to `limit`.
RenderRect scaleRectInto(const RenderRect& rect, int32_t dx, int32_t dy, float scale, const ComposeSize& limit);
RenderViewport scaleViewport(const RenderViewport& viewport, int32_t dx, int32_t dy, float scale);

}  // namespace PRISMO

namespace PRISMO {

// Picture and borders are composed and post-processed as one image only when the canvas shows beside the picture,
// post-processing is on and the player chose to let it cover the borders; otherwise the picture alone is processed.
inline bool composeBordersWithPicture(bool planVisible, bool postProcessing, bool scopeCoversBorders) {
    return planVisible && postProcessing && scopeCoversBorders;
}

}  // namespace PRISMO
