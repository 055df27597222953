#pragma once
// The backgrounds' fast path, shared by the copied and the scaled background.
#include "renderer/display_lists/s2dex_background.h"

namespace PRISMO::S2DEXBg::detail {

struct FastRect {
    uint16_t uls, ult, lrs, lrt;
    int32_t ulx, uly, lrx, lry;
    int16_t s, t, dsdx, dtdy;
    // The scaled background sizes tile 0 before asking; the copied one only when it draws.
    bool sizeTileFirst;
};

// Replaces the whole image with one load and one rectangle; false when neither a replacement nor an emulated
// framebuffer can supply it (the sprite command is open either way).
bool fastPath(Target& target, const Background& bg, const FastRect& r);

}  // namespace PRISMO::S2DEXBg::detail
