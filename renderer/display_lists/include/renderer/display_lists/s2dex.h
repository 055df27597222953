#pragma once
// The 2D sprite microcodes' objects: sprite and matrix records as they lie in RDRAM, and the integer rectangle
// and double-precision sprite quad that the object commands draw.
#include <array>
#include <cstdint>

namespace PRISMO::S2DEXObj {

inline constexpr uint32_t G_OBJRM_NOTXCLAMP = 0x01, G_OBJRM_BILERP = 0x08, G_OBJRM_SHRINKSIZE_1 = 0x10,
                          G_OBJRM_SHRINKSIZE_2 = 0x20, G_OBJRM_WIDEN = 0x40;

struct Sprite {
    int16_t objX = 0;  // 10.2
    uint16_t scaleW = 0, imageW = 0;
    int16_t objY = 0;
    uint16_t scaleH = 0, imageH = 0;
    uint16_t imageStride = 0, imageAdrs = 0;
    uint8_t imageFmt = 0, imageSiz = 0, imagePal = 0, imageFlags = 0;
};

struct Matrix {
    int32_t A = 0x10000, B = 0, C = 0, D = 0x10000;   // 15.16
    int16_t X = 0, Y = 0;                             // 10.2
    uint16_t baseScaleX = 0x400, baseScaleY = 0x400;  // 5.10
};

struct Scissor {
    int32_t ulx = 0, uly = 0, lrx = 0, lry = 0;  // 10.2
};

struct Corner {
    float x = 0, y = 0, s = 0, t = 0;
};
// Top-left, top-right, bottom-left, bottom-right.
struct Quad {
    std::array<Corner, 4> corners;
};

struct Rectangle {
    bool valid = false;
    int32_t ulx = 0, uly = 0, lrx = 0, lry = 0, s = 0, t = 0, dsdx = 0, dtdy = 0;
};

// 24 bytes in console order.
Sprite decodeSprite(const uint8_t* bytes);
Matrix decodeMatrix(const uint8_t* bytes);
void resetMatrix(std::array<uint8_t, 24>& bytes);
int32_t shrink(uint32_t renderMode);
Rectangle objRectangle(const Sprite& sprite, uint32_t renderMode, bool copyMode, const Scissor& scissor,
                       const Matrix* matrix);
// False for degenerate sprites (nothing left after shrinking, a singular matrix).
bool objSprite(const Sprite& sprite, const Matrix& matrix, uint32_t renderMode, Quad& quad);

}  // namespace PRISMO::S2DEXObj
