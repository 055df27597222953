#pragma once
// The display processor's tile descriptor of one texture load: the interpreter records it with every load, and the
// texture cache keeps it with every texture it decodes.
#include <cstdint>

namespace PRISMO {

// The display processor's texture memory holds 4096 bytes.
inline constexpr uint32_t kTmemBytes = 4096;

struct LoadTile {
    uint8_t fmt = 0;      // texel format: 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;      // texel size: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t line = 0;    // row stride in 8-byte TMEM words
    uint16_t tmem = 0;    // first TMEM word
    uint8_t palette = 0;  // palette number of 4-bit textures
    uint8_t cms = 0, cmt = 0, masks = 0, maskt = 0, shifts = 0, shiftt = 0;
    uint16_t uls = 0, ult = 0, lrs = 0, lrt = 0;
};

}  // namespace PRISMO
