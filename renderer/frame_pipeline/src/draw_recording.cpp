/*
 * Converts the console's rectangles, kept in quarter pixels, into scissors and viewports of the
 * scaled render target, and moves, blends or stretches viewports that are already placed.
 * Horizontally each edge is scaled by the aspect ratio around a pivot chosen by its origin and
 * then by the resolution scale; vertically only the resolution scale applies. Scissors round
 * outwards at the sides, while viewports round to the nearest pixel.
 */
#include "renderer/frame_pipeline/draw_recording.h"

#include <algorithm>
#include <cmath>

namespace PRISMO {

namespace {

// Where an edge anchored at `origin` sits on a framebuffer `width` pixels wide; the centre without an anchor.
float pivotFloat(int32_t width, float extPercentage, uint16_t origin) {
    // Origins count in 1024ths of the width: on 320 pixels 0 is the left edge and 512 the centre.
    // An extPercentage below 1 draws the pivot towards the centre, so origin 0 at 0.5 gives 0 +
    // 0.5 * 160 = 80.
    if (origin >= NoOrigin) return float(width) * 0.5f;
    return float(width) * float(origin) / 1024.0f * extPercentage + (1.0f - extPercentage) * float(width) * 0.5f;
}

// The whole-pixel pivot for scissors. The product is taken in 64 bits so that a large width cannot
// overflow it.
int32_t pivotInt(int32_t width, float extPercentage, uint16_t origin) {
    if (origin >= NoOrigin) return width / 2;
    const float p = float((int64_t(width) * origin) / 1024) * extPercentage + (1.0f - extPercentage) * float(width / 2);
    return int32_t(std::lround(p));
}

}  // namespace

// With a width of 320, a ratio of 0.75, a scale of 2 and no origins the pivot is 160: the left
// edge 0 moves to 40 and lands at 80, the right edge 320 moves to 280 and lands at 560. The left
// side rounds down and the right side up, so partly covered columns stay inside.
RenderRect convertFixedRect(const FixedRect& rect, ScaleXY scale, int32_t width, float ratio, float extPercentage,
                            int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isNull()) return {};
    const int32_t pL = pivotInt(width, extPercentage, leftOrigin);
    const int32_t pR = pivotInt(width, extPercentage, rightOrigin);
    RenderRect out;
    out.left = int32_t(std::floor((float(rect.left(true) - pL) * ratio + float(pL)) * scale.x));
    out.right = int32_t(std::ceil((float(rect.right(true) - pR) * ratio + float(pR)) * scale.x));
    out.top = int32_t(std::lround(float(rect.top(true)) * scale.y));
    out.bottom = int32_t(std::lround(float(rect.bottom(true)) * scale.y));
    // Anchored edges are cut back to a multiple of the whole scale before the misalignment is
    // taken off: 83 on a grid of 4 becomes 80. The lower limit of 1 keeps a scale under one half
    // from causing a division by zero.
    const int32_t grid = std::max(int32_t(1), int32_t(std::lround(scale.y)));
    if (leftOrigin < NoOrigin) out.left -= misalignment + out.left % grid;
    if (rightOrigin < NoOrigin) out.right -= misalignment + out.right % grid;
    return out;
}

// Follows the scissor's mapping in floating point. The width is the difference of the two rounded
// edges, so rectangles sharing an edge and its origin still meet after scaling.
RenderViewport convertViewportRect(const FixedRect& rect, ScaleXY scale, int32_t width, float ratio,
                                   float extPercentage, float misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    const float pL = pivotFloat(width, extPercentage, leftOrigin);
    const float pR = pivotFloat(width, extPercentage, rightOrigin);
    float x0 = std::round(((float(rect.left(true)) - pL) * ratio + pL) * scale.x);
    float x1 = std::round(((float(rect.right(true)) - pR) * ratio + pR) * scale.x);
    if (leftOrigin < NoOrigin) x0 -= std::fmod(x0, scale.y) + misalignment;
    if (rightOrigin < NoOrigin) x1 -= std::fmod(x1, scale.y) + misalignment;
    const float y0 = std::round(float(rect.top(true)) * scale.y);
    const float y1 = std::round(float(rect.bottom(true)) * scale.y);
    return {x0, y0, x1 - x0, y1 - y0, 0.0f, 1.0f};
}

// Without an anchor the viewport takes the full offset. With one, the origin is read as signed and
// 512 stands for the full offset: at an extPercentage of 1 and an offset of 40, origin 256 moves
// it by 20, less the misalignment.
void moveViewportRect(RenderViewport& viewport, float offset, float extPercentage, float misalignment,
                      uint16_t origin) {
    if (origin >= NoOrigin) {
        viewport.x += offset;
        return;
    }
    const float signedOrigin = float(int16_t(origin));
    viewport.x +=
        signedOrigin * offset * (1.0f / 512.0f) * extPercentage + (1.0f - extPercentage) * offset - misalignment;
}

RenderViewport blendViewport(const RenderViewport& previous, const RenderViewport& current, float weight) {
    RenderViewport out = current;
    out.x = previous.x + (current.x - previous.x) * weight;
    out.y = previous.y + (current.y - previous.y) * weight;
    out.width = previous.width + (current.width - previous.width) * weight;
    out.height = previous.height + (current.height - previous.height) * weight;
    return out;
}

RenderViewport spanViewport(const RenderViewport& placed, const FixedRect& span, float resolutionX, float resolutionY) {
    RenderViewport out = placed;
    const float x0 = float(span.x0) * 0.25f, y0 = float(span.y0) * 0.25f;
    const float w = float(span.x1 - span.x0) * 0.25f, h = float(span.y1 - span.y0) * 0.25f;
    // Tested before the divisions below, because an empty span has no width or height to divide
    // by.
    if (span.isEmpty() || resolutionX <= 0.0f || resolutionY <= 0.0f) {
        out.width = out.height = 0.0f;
        return out;
    }
    // A vertex at console x lands at out.x + x / resolutionX * out.width: x0 on placed.x, x0 + w on its far edge.
    out.width = placed.width * resolutionX / w;
    out.height = placed.height * resolutionY / h;
    out.x = placed.x - x0 * placed.width / w;
    out.y = placed.y - y0 * placed.height / h;
    // Past what every device accepts (a sliver of a rectangle stretched over a huge viewport): nothing is drawn.
    constexpr float MaxSize = 16384.0f, Bound = 32768.0f;
    // The condition is a negated whole, so a NaN, which fails each comparison, also ends up with
    // zero size.
    if (!(out.width <= MaxSize && out.height <= MaxSize && out.x >= -Bound && out.y >= -Bound &&
          out.x + out.width <= Bound - 1.0f && out.y + out.height <= Bound - 1.0f)) {
        out.width = out.height = 0.0f;
    }
    return out;
}

// Pulls a right or bottom edge at most 4 quarter pixels, one pixel, away from the reference onto
// it: 1276 becomes 1280. The other edge must lie before the reference, or the rectangle would turn
// empty or inverted.
FixedRect fixRect(FixedRect rect, const FixedRect& reference, bool enabled) {
    if (!enabled) return rect;
    if (std::abs(int64_t(rect.x1) - reference.x1) <= 4 && rect.x0 < reference.x1) rect.x1 = reference.x1;
    if (std::abs(int64_t(rect.y1) - reference.y1) <= 4 && rect.y0 < reference.y1) rect.y1 = reference.y1;
    return rect;
}

}  // namespace PRISMO
