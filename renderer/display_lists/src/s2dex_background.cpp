// Background drawing of the 2D sprite microcodes, step for step as the microcode slices the image through TMEM.
// Quantities the microcode keeps in 16 bits wrap to that width here too.
#include "renderer/display_lists/s2dex_background.h"

#include <algorithm>

#include "s2dex_background_fast.h"
#include "s2dex_words.h"

namespace PRISMO::S2DEXBg {
namespace {

using namespace S2DEXWords;

// Decodes the background records and draws the unscaled kind. bgCopy sets up the image with tile 7
// for loading and tile 0 for drawing, tries fastPath, and falls back to copySlices, which
// alternates one TMEM load with one rectangle until the image is done. bgSliceLines and fastPath
// also serve the scaled background, so a change to either affects both kinds.
Background decodeCommon(const uint8_t* b) {
    Background bg;
    bg.imageX = u16(b, 0);
    bg.imageW = u16(b, 2);
    bg.frameX = int16_t(u16(b, 4));
    bg.frameW = u16(b, 6);
    bg.imageY = u16(b, 8);
    bg.imageH = u16(b, 10);
    bg.frameY = int16_t(u16(b, 12));
    bg.frameH = u16(b, 14);
    bg.imagePtr = u32(b, 16);
    bg.imageLoad = u16(b, 20);
    bg.imageFmt = b[22];
    bg.imageSiz = b[23];
    bg.imagePal = u16(b, 24);
    bg.imageFlip = u16(b, 26);
    return bg;
}

void copySlices(Target& target, const Background& bg, int32_t line) {
    // Rows that fit in TMEM at once; format 2 gets only half of it. With 80 words a line, 512 / 80
    // gives 6 rows, so 240 image lines take 40 slices. A line of 0 yields 0 rows and returns
    // below, because the loop would otherwise never advance.
    int32_t rows = line != 0 ? (bg.imageFmt == 2 ? 256 : 512) / line : 0;
    if (bg.tmemH >= 4) rows = std::min<int32_t>(rows, bg.tmemH >> 2);
    if (rows == 0 || bg.imageH < 4) return;
    const int32_t total = bg.imageH >> 2;
    const uint16_t lrs = uint16_t(bg.imageW - 4);
    for (int32_t done = 0, t0 = 0; done < total; done += rows, t0 += rows * 4) {
        const int32_t n = std::min(rows, total - done);
        const int32_t lrt = (done + n) * 4 - 4;
        target.setTileSize(0, 0, 0, lrs, uint16_t(n * 4 - 4));
        target.loadTile(7, 0, uint16_t(t0), lrs, uint16_t(lrt));
        target.texRect(bg.frameX, bg.frameY + t0, bg.frameX + bg.frameW - 4, bg.frameY + lrt, 0, 0, 0, 0x1000, 0x400);
    }
}

}  // namespace

Background decodeScaleBg(const uint8_t* b) {
    Background bg = decodeCommon(b);
    bg.scaleW = u16(b, 28);
    bg.scaleH = u16(b, 30);
    bg.imageYorig = int32_t(u32(b, 32));
    return bg;
}

Background decodeCopyBg(const uint8_t* b) {
    Background bg = decodeCommon(b);
    // Bytes 30 and 31 are tmemH here but scaleH in decodeScaleBg, so the decoder must match the
    // command.
    bg.tmemH = u16(b, 30);
    return bg;
}

void bgCopy(Target& target, const Background& bg, uint32_t imageAddress, const Settings& settings) {
    const uint32_t z = bg.imageSiz == 3 ? 2 : bg.imageSiz;
    // TMEM words per image line, rounded up: imageW 1280 is 320 texels, which at imageSiz 2 makes
    // 640 bytes or 80 words.
    const int32_t line = int32_t(((((uint32_t(bg.imageW) >> 2) << z) >> 1) + 7) >> 3);
    target.setTextureImage(bg.imageFmt, bg.imageSiz, uint16_t(bg.imageW >> 2), imageAddress);
    for (uint8_t tile : {uint8_t(7), uint8_t(0)})
        target.setTile(tile, bg.imageFmt, bg.imageSiz, uint16_t(line), 0, uint8_t(bg.imagePal), 0, 0, 0, 0);
    const uint16_t lrs = uint16_t(bg.imageW - 4), lrt = uint16_t(bg.imageH - 4);
    const detail::FastRect whole{
        0, 0, lrs,    lrt,   bg.frameX, bg.frameY, bg.frameX + bg.frameW - 4, bg.frameY + bg.frameH - 4,
        0, 0, 0x1000, 0x400, false};
    if (!settings.framebufferFastPath || !detail::fastPath(target, bg, whole)) copySlices(target, bg, line);
    target.endSpriteCommand();
}

int32_t bgSliceLines(int32_t tmemWords, int32_t tmemLine, int32_t bilerp, int32_t sH, int32_t& sliceLines) {
    // With 512 words, 81 a line and one line kept for the filter, this gives 6 - 1 = 5 lines; at
    // sH 1024 the step is then 5120, five screen lines in 1/1024 units. Both results are at least
    // 1, since geometry divides by the step.
    sliceLines = std::max(wrap16(tmemWords / (tmemLine != 0 ? tmemLine : 1) - bilerp), 1);
    const int64_t step = (int64_t(sliceLines) << 20) / (sH != 0 ? sH : 1);
    return int32_t(std::clamp<int64_t>(step, 1, 0x7FFFFFFF));
}

namespace detail {

bool fastPath(Target& target, const Background& bg, const FastRect& r) {
    if (r.sizeTileFirst) target.setTileSize(0, r.uls, r.ult, r.lrs, r.lrt);
    uint64_t hash = 0;
    if (target.replacementCheck(7, r.uls, r.ult, r.lrs, r.lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal,
                                hash)) {
        target.startSpriteCommand(hash);
    } else {
        const bool copied = target.copyCheck(7, r.uls, r.ult, r.lrs, r.lrt);
        // The check received hash by reference, so it is zeroed before it can reach tile 0.
        hash = 0;
        target.startSpriteCommand(0);
        if (!copied) return false;
    }
    target.setTileReplacementHash(0, hash);
    if (!r.sizeTileFirst) target.setTileSize(0, r.uls, r.ult, r.lrs, r.lrt);
    target.loadTile(7, r.uls, r.ult, r.lrs, r.lrt);
    target.texRect(r.ulx, r.uly, r.lrx, r.lry, 0, r.s, r.t, r.dsdx, r.dtdy);
    target.clearTileReplacementHash(0);
    return true;
}

}  // namespace detail
}  // namespace PRISMO::S2DEXBg
