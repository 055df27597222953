#pragma once
// The 2D sprite microcodes' backgrounds: a copied image at one texel per pixel and a scaled, flipped and
// scissor-clipped image, both drawn as the microcode issues them (slice loads through TMEM and texture
// rectangles), or as one load and one rectangle when a replacement or an emulated framebuffer supplies the image.
#include <cstdint>

#include "renderer/display_lists/s2dex.h"

namespace PRISMO::S2DEXBg {

// Both record kinds in one: the scaled background's fields, and tmemH of the copied one.
struct Background {
    uint16_t imageX = 0, imageW = 0;  // 10.5, 10.2
    int16_t frameX = 0;               // 10.2
    uint16_t frameW = 0;
    uint16_t imageY = 0, imageH = 0;
    int16_t frameY = 0;
    uint16_t frameH = 0;
    uint32_t imagePtr = 0;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0, imageSiz = 0;
    uint16_t imagePal = 0, imageFlip = 0;
    uint16_t scaleW = 0, scaleH = 0;  // 5.10
    int32_t imageYorig = 0;           // 20.5
    uint16_t tmemH = 0;
};

// 40 bytes in console order.
Background decodeScaleBg(const uint8_t* bytes);
Background decodeCopyBg(const uint8_t* bytes);

// What a background asks of the display processor and the state hub.
class Target {
public:
    virtual ~Target() = default;
    virtual void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) = 0;
    virtual void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette,
                         uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks) = 0;
    virtual void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) = 0;
    virtual void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) = 0;
    virtual void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                         int16_t dsdx, int16_t dtdy) = 0;
    virtual bool replacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                                  uint8_t fmt, uint16_t load, uint16_t pal, uint64_t& hash) = 0;
    virtual bool copyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) = 0;
    virtual void setTileReplacementHash(uint8_t tile, uint64_t hash) = 0;
    virtual void clearTileReplacementHash(uint8_t tile) = 0;
    virtual void startSpriteCommand(uint64_t hash) = 0;
    virtual void endSpriteCommand() = 0;
};

struct Settings {
    bool framebufferFastPath = true;
    bool fixBilerpMismatch = true;
};

// imageAddress is the record's imagePtr already translated from its segment.
void bgCopy(Target& target, const Background& bg, uint32_t imageAddress, const Settings& settings);
void bg1Cyc(Target& target, const Background& bg, uint32_t imageAddress, uint32_t objRenderMode, uint32_t otherModeH,
            const S2DEXObj::Scissor& scissor, const Settings& settings);

// Slice geometry of a scaled background: returns the screen lines per slice in 1/1024 units and sets the image
// lines one slice loads.
int32_t bgSliceLines(int32_t tmemWords, int32_t tmemLine, int32_t bilerp, int32_t sH, int32_t& sliceLines);

}  // namespace PRISMO::S2DEXBg
