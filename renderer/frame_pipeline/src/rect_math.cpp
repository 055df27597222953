/*
 * Converts rectangles held in quarter pixels to whole pixels, rounding outwards so that partly
 * covered pixels are kept. Scaling and clamping both build on the same edge rounding.
 */
#include "renderer/frame_pipeline/rect_math.h"

#include <algorithm>
#include <cmath>

namespace PRISMO {

namespace {

int32_t toQuarterPixels(double pixels) {
    // The negated test also catches NaN, which ends up at the lower limit; converting it or an
    // out-of-range value to an integer would be undefined.
    const double q = pixels * 4.0;
    if (!(q > double(INT32_MIN))) return INT32_MIN;
    if (q >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(q);
}

}  // namespace

// An edge of 5 (1.25 pixels) becomes 1 rounded down and 2 rounded up. Adding in 64 bits avoids
// overflow near the top of the range.
int32_t pixelEdge(int32_t v, bool roundUp) { return int32_t((int64_t(v) + (roundUp ? 3 : 0)) >> 2); }

RdpRect scaledRect(const RdpRect& r, float scaleX, float scaleY) {
    if (r.isNull()) return r;
    // Edges are rounded outwards before and after scaling. At 1.5, edges 5 and 9 become pixels 1
    // and 3, then 1 and 5, stored as 4 and 20.
    return RdpRect::of(toQuarterPixels(std::floor(double(pixelEdge(r.ulx, false)) * scaleX)),
                       toQuarterPixels(std::floor(double(pixelEdge(r.uly, false)) * scaleY)),
                       toQuarterPixels(std::ceil(double(pixelEdge(r.lrx, true)) * scaleX)),
                       toQuarterPixels(std::ceil(double(pixelEdge(r.lry, true)) * scaleY)));
}

PixelRect clampedPixelRect(const RdpRect& r, uint32_t width, uint32_t height) {
    const int64_t left = std::clamp<int64_t>(pixelEdge(r.ulx, false), 0, width);
    const int64_t top = std::clamp<int64_t>(pixelEdge(r.uly, false), 0, height);
    const int64_t right = std::clamp<int64_t>(pixelEdge(r.lrx, true), 0, width);
    const int64_t bottom = std::clamp<int64_t>(pixelEdge(r.lry, true), 0, height);
    // A rectangle wholly outside or inverted would make the unsigned sizes below wrap around, so
    // it becomes the empty rectangle.
    if (right <= left || bottom <= top) return {};
    return {uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

}  // namespace PRISMO
