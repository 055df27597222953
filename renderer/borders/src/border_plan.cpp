/*
 * Works out in screen pixels where the border canvas goes around the picture, and converts such
 * areas to the pixel grid of an offscreen target. planBorderCanvas yields the canvas scissor,
 * composeSizeFor turns its extent into a target size, and the two scale functions subtract an
 * offset before they scale. It is plain arithmetic that keeps no state between calls.
 */
#include "renderer/borders/border_plan.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace PRISMO {

BorderPlan planBorderCanvas(const BorderCanvasSize& canvas, const RenderViewport& pictureViewport,
                            const RenderRect& pictureScissor, uint32_t targetWidth, uint32_t targetHeight) {
    assert(canvas.width > 0 && canvas.height > 0 && canvas.innerWidth > 0);
    BorderPlan plan;
    plan.pictureViewport = pictureViewport;
    plan.pictureScissor = pictureScissor;
    const float vx = pictureViewport.x;
    const float vy = pictureViewport.y;
    const float vw = pictureViewport.width;
    const float vh = pictureViewport.height;
    // An empty picture returns early with visible still false and the canvas viewport and scissor
    // at their defaults.
    if (vw <= 0.0f || vh <= 0.0f) return plan;

    const float scaleX = vw / float(canvas.innerWidth);
    const float scaleY = vh / float(canvas.height);
    RenderViewport& out = plan.canvasViewport;
    out.width = float(canvas.width) * scaleX;
    out.height = float(canvas.height) * scaleY;
    out.x = vx + vw * 0.5f - out.width * 0.5f;
    out.y = vy;
    out.minDepth = 0.0f;
    out.maxDepth = 1.0f;

    RenderRect& scissor = plan.canvasScissor;
    // Rounded outwards so that partly covered pixels stay inside, then cut to the target: a canvas
    // from -120 to 2040 on a target 1920 wide gives 0 to 1920.
    scissor.left = std::max(int32_t(std::floor(out.x)), 0);
    scissor.top = std::max(int32_t(std::floor(out.y)), 0);
    scissor.right = std::min(int32_t(std::ceil(out.x + out.width)), int32_t(targetWidth));
    scissor.bottom = std::min(int32_t(std::ceil(out.y + out.height)), int32_t(targetHeight));
    // Only the sides are compared, because the canvas shares the picture's top and height. The
    // picture's edges round outwards like the scissor's, so with no side columns a picture at x =
    // 10.5 compares 10 with 10 and no border is reported.
    plan.visible = scissor.left < int32_t(std::floor(vx)) || scissor.right > int32_t(std::ceil(vx + vw));
    return plan;
}

ComposeSize composeSizeFor(const RenderRect& canvasScissor, float texelsPerPixel) {
    const auto side = [&](int32_t pixels) {
        return uint32_t(std::max(1.0f, std::round(float(pixels) * texelsPerPixel)));
    };
    return {side(canvasScissor.right - canvasScissor.left), side(canvasScissor.bottom - canvasScissor.top)};
}

RenderRect scaleRectInto(const RenderRect& rect, int32_t dx, int32_t dy, float scale, const ComposeSize& limit) {
    const auto at = [&](int32_t value, int32_t offset) { return int32_t(std::round(float(value - offset) * scale)); };
    RenderRect out;
    out.left = std::max(at(rect.left, dx), 0);
    out.top = std::max(at(rect.top, dy), 0);
    out.right = std::min(at(rect.right, dx), int32_t(limit.width));
    out.bottom = std::min(at(rect.bottom, dy), int32_t(limit.height));
    return out;
}

RenderViewport scaleViewport(const RenderViewport& viewport, int32_t dx, int32_t dy, float scale) {
    RenderViewport out;
    out.x = (viewport.x - float(dx)) * scale;
    out.y = (viewport.y - float(dy)) * scale;
    out.width = viewport.width * scale;
    out.height = viewport.height * scale;
    out.minDepth = 0.0f;
    out.maxDepth = 1.0f;
    return out;
}

}  // namespace PRISMO
