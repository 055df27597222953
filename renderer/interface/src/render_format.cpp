/*
 * Gives the byte size of a texel or compressed block from the format's numeric value, and works
 * out row layouts from it.
 */
#include "renderer/interface/render_types.h"

namespace PRISMO {

// The ranges follow the enum's numbering, so renumbering it means changing them too. For values 53
// to 73 the size is that of a 4x4 block; 0 and values above 73 give 1.
uint32_t RenderFormatSize(RenderFormat format) {
    const uint32_t value = uint32_t(format);
    if (value >= 1 && value <= 4) return 16;
    if (value >= 5 && value <= 8) return 12;
    if (value >= 9 && value <= 18) return 8;
    if (value >= 19 && value <= 35) return 4;
    if (value >= 36 && value <= 47) return 2;
    if (value >= 48 && value <= 52) return 1;
    if ((value >= 53 && value <= 55) || (value >= 62 && value <= 64)) return 8;
    if ((value >= 56 && value <= 61) || (value >= 65 && value <= 73)) return 16;
    return 1;
}

bool RenderFormatIsBlockCompressed(RenderFormat format) {
    const uint32_t value = uint32_t(format);
    return value >= 53 && value <= 73;
}

bool RenderFormatIsDepth(RenderFormat format) {
    return format == RenderFormat::D32_FLOAT || format == RenderFormat::D16_UNORM;
}

RenderFootprintLayout RenderFootprintRowLayout(RenderFormat format, uint32_t width, uint32_t height,
                                               uint32_t rowWidth) {
    RenderFootprintLayout layout;
    if (RenderFormatIsBlockCompressed(format)) {
        // Partial blocks count as whole ones: a row of 10 texels takes 3 blocks, at 8 bytes each
        // 24 bytes.
        layout.rowPitch = ((rowWidth + 3) / 4) * RenderFormatSize(format);
        layout.width = (width + 3) & ~3u;
        layout.height = (height + 3) & ~3u;
    } else {
        layout.rowPitch = rowWidth * RenderFormatSize(format);
        layout.width = width;
        layout.height = height;
    }
    return layout;
}

}  // namespace PRISMO
