/*
 * Turns unscaled sizes into scaled texture sizes, held between 1 and RenderTargetMaxDimension.
 */
#include "renderer/frame_pipeline/target_size.h"

#include <cmath>

namespace PRISMO {

uint32_t clampScaledDimension(float value) {
    const float r = std::round(value);
    // Written as a negation so that NaN also ends up as 1.
    if (!(r > 0.0f)) return 1;
    if (r >= float(RenderTargetMaxDimension)) return RenderTargetMaxDimension;
    return uint32_t(r);
}

ScaledSize computeScaledSize(uint32_t width, uint32_t height, TargetScale scale) {
    ScaledSize size;
    size.width = clampScaledDimension(scale.x * float(width));
    size.height = clampScaledDimension(scale.y * float(height));
    const uint32_t widthAtVerticalScale = clampScaledDimension(scale.y * float(width));
    const uint32_t d =
        (size.width > widthAtVerticalScale ? size.width - widthAtVerticalScale : widthAtVerticalScale - size.width) / 2;
    const uint32_t g = clampScaledDimension(scale.y);
    // With width 320 and scale 4 by 3, d is (1280 - 960) / 2 = 160 and g is 3, giving 2. The outer
    // remainder turns g into 0.
    size.misalignX = (g - d % g) % g;
    return size;
}

TargetScale computeFixedResolutionScale(uint32_t width, TargetScale scale) {
    if (width == 0) return scale;
    uint32_t w = clampScaledDimension(scale.x * float(width));
    // An even width is forced: 100 at scale 1.33 gives 133, then 134, so the scale returned is
    // 1.34.
    if (w & 1u) w += 1;
    return {float(w) / float(width), scale.y};
}

}  // namespace PRISMO
