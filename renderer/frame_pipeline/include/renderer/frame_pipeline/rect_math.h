#pragma once
// Quarter-pixel rectangles from the game turned into pixel regions of targets. Their edges are game-controlled,
// so these saturate instead of overflowing and never reach outside the target they address.
#include <cstdint>

#include "renderer/display_lists/rdp_rect.h"

namespace PRISMO {

struct PixelRect {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// An edge in whole pixels, (v + (roundUp ? 3 : 0)) >> 2, without overflow near the int32 limits.
int32_t pixelEdge(int32_t quarterPixels, bool roundUp);
// Left and top become floor(pixel edge x scale), right and bottom ceil(rounded-up pixel edge x scale), back in
// quarter pixels and saturated to the representable range; a null or empty rectangle is returned as it is.
RdpRect scaledRect(const RdpRect& r, float scaleX, float scaleY);
// The pixels of r (left and top rounded down, right and bottom rounded up) that lie within a width x height
// target; empty when none does.
PixelRect clampedPixelRect(const RdpRect& r, uint32_t width, uint32_t height);

}  // namespace PRISMO
