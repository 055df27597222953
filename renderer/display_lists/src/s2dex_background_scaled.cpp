// The scaled background: visible part against the scissor, texture start and slice geometry, then slice by slice
// loads that wrap at the image's bottom (and right edge) and one rectangle per slice of screen lines.
#include <algorithm>

#include "renderer/display_lists/s2dex_background.h"
#include "s2dex_background_fast.h"
#include "s2dex_words.h"

namespace PRISMO::S2DEXBg {
namespace {

using namespace S2DEXWords;

// Draws a scaled, scrolling background whose image wraps around. bg1Cyc fills one Scaled in a
// fixed order: visible clips the frame and finds the texture start, the filter choice sets bilerp,
// and geometry derives slice size, start line and load address from both. If the fast path
// declines, slices walks down the screen and calls sliceLoad before each rectangle. The load
// address and the count of lines left before the image's bottom move together, and both must
// advance even for slices that draw nothing.
uint32_t wrapAddress(uint32_t address, uint32_t base) { return (address & 0xFFFFFF) | (base & 0xFF000000); }

// Working values of one draw. Screen positions are in quarter pixels, s, t and uls in 1/32 texel,
// scales in 1/1024 texel per pixel, and P, rem and step describe slices in 1/1024 screen line.
struct Scaled {
    Target& target;
    const Background& bg;
    int32_t sW = 1, sH = 1, vX = 0, vY = 0, vW = 0, vH = 0, vLRX = 0;
    int32_t bilerp = 0, s = 0, t = 0, uls = 0, lineFrac = 0, lineOff = 0, startLine = 0;
    int32_t tmemLine = 0, sliceLines = 1, step = 1, lines = 0;
    int64_t P = 0, rem = 0;
    bool wrapS = false;
    uint8_t loadSiz = 2;
    uint32_t base = 0, lineBytes = 0, sBytes = 0, lineStart = 0, loadAddr = 0;
};

// Steps 1 and 2: the drawn and visible rectangle; false when nothing is visible.
bool visible(Scaled& c, const S2DEXObj::Scissor& sc) {
    const Background& bg = c.bg;
    c.sW = bg.scaleW != 0 ? bg.scaleW : 1;
    c.sH = bg.scaleH != 0 ? bg.scaleH : 1;
    // Size of the whole image on screen, cut to whole pixels: imageW 1280 at scale 512 gives 2559
    // & ~3 = 2556. Frame beyond that is trimmed as eW and eH.
    const int32_t fullW = (int32_t(int64_t(bg.imageW) * 1024 / c.sW) - 1) & ~3;
    const int32_t fullH = (int32_t(int64_t(bg.imageH) * 1024 / c.sH) - 1) & ~3;
    const int32_t eW = std::max(int32_t(bg.frameW) - fullW, 0), eH = std::max(int32_t(bg.frameH) - fullH, 0);
    const int32_t dW = bg.frameW - eW, dH = bg.frameH - eH;
    // A flipped image keeps its right edge, so the trimmed width comes off the left.
    const int32_t x0 = wrap16(bg.frameX + ((bg.imageFlip & 1) ? eW : 0));
    const int32_t cL = std::max(sc.ulx - x0, 0), cT = std::max(sc.uly - bg.frameY, 0);
    const int32_t cR = std::max(x0 + dW - sc.lrx, 0), cB = std::max(dH + bg.frameY - sc.lry, 0);
    c.vW = dW - cL - cR;
    c.vH = dH - cT - cB;
    // Besides empty rectangles this rejects zero image sizes, on which the subtraction loops in
    // geometry would never end.
    if (c.vW <= 0 || c.vH <= 0 || wrap16(bg.imageW * 8) <= 0 || wrap16(bg.imageH * 8) <= 0) return false;
    c.vX = x0 + cL;
    c.vY = bg.frameY + cT;
    c.vLRX = c.vX + c.vW;
    // When flipped, the image's left edge lies at the right of the screen, so the right-hand cut
    // is what moves the texture start.
    const int32_t cS = (bg.imageFlip & 1) ? cR : cL;
    c.s = wrap16(bg.imageX + ((int64_t(cS) * c.sW) >> 7));
    c.t = wrap16(bg.imageY + ((int64_t(cT) * c.sH) >> 7));
    return true;
}

// Steps 4 to 8: texture start, slice geometry, the first line loaded and its address.
void geometry(Scaled& c, uint32_t imageAddress) {
    const Background& bg = c.bg;
    // Image size in 1/32 texel. Passing the right edge continues one line further down, so t and
    // the origin both gain 32 below and their difference, which selects the slice, is kept.
    const int32_t W5 = bg.imageW * 8, H5 = bg.imageH * 8;
    int64_t s = c.s, t = c.t, y0 = c.bg.imageYorig;
    while (s >= W5) s -= W5, t += 32, y0 += 32;
    while (t >= H5) t -= H5, y0 -= H5;
    c.s = int32_t(s), c.t = int32_t(t);
    const int32_t spanS = int32_t((int64_t(c.sW) * c.vW * 512) >> 16);
    // True when the visible span, plus one texel for the filter, reaches the right edge. A
    // 320-texel image starting at 0 and drawn 319 pixels wide at scale 1024 spans 10208; the
    // filter's 32 brings it to 10240 and it wraps.
    c.wrapS = wrap16(s + spanS + 32 * c.bilerp) >= W5;
    // 1/32 texels per 64-bit TMEM word: 128 for 16-bit texels, four to a word.
    const int32_t L = 512 >> (bg.imageSiz & 3);
    int32_t tmemWords = bg.imageFmt == 2 ? 256 : 512, loadW = 0x2800;
    if ((bg.imageSiz & 3) == 3)
        tmemWords = 480;
    else
        loadW = std::min<int32_t>(32 * c.bilerp + int32_t((int64_t(bg.frameW) * c.sW) >> 7), W5);
    // Rounded up, plus one word because the start may fall inside a word: 10240 at 128 a word
    // gives 80 + 1 = 81.
    c.tmemLine = (loadW + L - 1) / L + 1;
    c.step = bgSliceLines(tmemWords, c.tmemLine, c.bilerp, c.sH, c.sliceLines);
    // Distance from the image origin in whole screen lines, scaled by 1024. Starting 12 texels
    // down at sH 1024 with a step of 5120 gives O = 12288, P = 2 and rem = 2048, so drawing begins
    // two lines into the third slice.
    const int64_t O = floorDiv((t - y0) * 32, c.sH) * 1024;
    c.P = floorDiv(O, c.step);
    c.rem = O - ((c.P * c.step) & ~int64_t(0x3FF));
    // The part of the first slice already passed, split into whole texel lines (lineOff) and 1/32
    // texels: 3 screen lines at sH 512 are 1.5 texels, so lineOff is 1 and lineFrac 16.
    c.lineFrac = int32_t((((c.rem >> 10) * c.sH) >> 5) & 0x1F);
    c.lineOff = int32_t(((c.rem >> 10) * c.sH) >> 10);
    c.lines = bg.imageH / 4;
    int32_t start = wrap16((y0 >> 5) + c.P * c.sliceLines + c.lineOff);
    if (start < 0)
        start = wrap16(start + c.lines);
    else if (start >= c.lines)
        start = wrap16(start - c.lines);
    c.startLine = start;
    c.base = imageAddress;
    c.lineBytes = uint32_t(W5 >> (9 - (bg.imageSiz & 3))) * 8;
    c.sBytes = uint32_t(s / L) * 8;
    c.lineStart = c.base + c.sBytes;
    c.loadAddr = c.lineStart + uint32_t(c.startLine) * c.lineBytes;
    c.uls = int32_t(s & (L - 1));
    // Flipped, the coordinate still counts upwards but from the negative far end, which tile 0's
    // mirroring turns into a right-to-left read.
    if (bg.imageFlip & 1) c.uls = -(spanS + c.uls);
    c.loadSiz = (bg.imageSiz & 3) == 3 ? 3 : 2;
}

void loadLines(Scaled& c, uint32_t address, uint32_t tmem, int32_t lrs, int32_t lrt) {
    c.target.setTextureImage(0, c.loadSiz, uint16_t(c.lineBytes / 2), address);
    c.target.setTile(7, 0, c.loadSiz, uint16_t(c.tmemLine), uint16_t(tmem), 0, 0, 0, 0, 0);
    c.target.loadTile(7, 0, 0, uint16_t(lrs), uint16_t(lrt));
}
int32_t lineLrt(const Scaled& c, int32_t k) { return c.loadSiz == 3 ? 0 : k * 4 - 1; }

// One slice of n lines into TMEM, continuing at the image's top when it reaches the bottom.
void sliceLoad(Scaled& c, int32_t n, int32_t& R) {
    const int32_t lrs = c.tmemLine * 16 - 16, wrapS = c.wrapS ? 1 : 0;
    // The slice fits above the image's bottom. A right-edge wrap needs one line more, as it reads
    // on into the following line. Only n lines are consumed, so the filter's extra line is loaded
    // again by the next slice.
    if (R - wrapS >= n + c.bilerp) {
        loadLines(c, c.loadAddr, 0, lrs, lineLrt(c, n + c.bilerp));
        c.loadAddr += uint32_t(n) * c.lineBytes;
        R -= n;
        return;
    }
    // Odd TMEM rows are stored with their words swapped, so each load has to start on an even row.
    // With R = 3, n = 5 and the filter on, the three lines from the top go to row 3; the load
    // therefore starts at row 2, one image line early, and the final load overwrites that row.
    const int32_t odd = R & 1;
    const uint32_t first = odd ? wrapAddress(c.lineStart - c.lineBytes, c.base) : c.lineStart;
    if (n + c.bilerp - R > 0)
        loadLines(c, first, uint32_t(c.tmemLine * (R - odd)), lrs, lineLrt(c, n + c.bilerp + odd - R));
    if (c.wrapS) {
        // The image's last line is joined from two loads: B words up to its right edge, then the
        // rest from the image's first line. Its row is R - 1, so an even R is the case that starts
        // one row early.
        const int32_t odd2 = odd ^ 1;
        const int32_t B = int32_t((c.lineBytes - c.sBytes) >> 3), C = c.tmemLine * (R - wrapS - odd2);
        const int32_t lrt = c.loadSiz == 3 ? 0 : (odd2 ? 7 : 3);
        const uint32_t from = odd2 ? wrapAddress(c.base - c.lineBytes, c.base) : c.base;
        loadLines(c, from, uint32_t(B + C), (c.tmemLine - B) * 16 - 16, lrt);
        const uint32_t right = c.loadAddr + c.lineBytes * uint32_t(R - wrapS) - (odd2 ? c.lineBytes : 0);
        loadLines(c, right, uint32_t(C), B * 16 - 16, lrt);
    }
    c.target.setTile(7, 0, c.loadSiz, uint16_t(c.tmemLine), 0, 0, 0, 0, 0, 0);
    // This must come last, since it covers the filler row left by the loads above.
    if (R - wrapS > 0) loadLines(c, c.loadAddr, 0, lrs, lineLrt(c, R - wrapS));
    const int32_t oldR = R;
    R -= n;
    if (R > 0) {
        c.loadAddr += uint32_t(n) * c.lineBytes;
    } else {
        // With 240 lines, R = 3 and n = 5, the next slice starts two lines below the top with 238
        // left.
        R = c.lines + oldR - n;
        c.loadAddr = c.lineStart + c.lineBytes * uint32_t(n - oldR);
    }
}

// Step 11. Slices that cover no screen line are skipped; a bound on the slice count keeps degenerate scales, whose
// 16-bit line count never turns positive, from looping for ever.
void slices(Scaled& c) {
    int32_t remaining = c.lines - c.startLine;
    if (c.vH < 4) return;
    int32_t y = c.vY >> 2, rows = c.vH >> 2;
    // Screen lines left in the first slice, plus the fraction carried from earlier ones: 5120 -
    // 2048 leaves 3 lines, matching n = 5 - 2.
    int64_t frac = ((c.P * c.step) & 0x3FF) + c.step - c.rem;
    int32_t n = c.sliceLines - c.lineOff;
    const int64_t limit = int64_t(rows + 2) * 128 + c.lines;
    for (int64_t slice = 0; rows > 0 && slice < limit; slice++) {
        const int32_t covered = wrap16(frac >> 10);
        if (covered > 0) {
            int32_t load = n, drawn = covered;
            if (covered > rows) {
                // The last slice loads only what its remaining rows need: n = 5, covered = 5 and
                // rows = 2 at sH 1024 give 5 - 3 + 1 = 3 lines.
                load = std::min<int32_t>(c.sliceLines, n + int32_t(floorDiv(int64_t(rows - covered) * c.sH, 1024)) + 1);
                drawn = rows;
            }
            sliceLoad(c, load, remaining);
            c.target.texRect(c.vX, y * 4, c.vLRX, (y + drawn) * 4, 0, int16_t(c.uls),
                             int16_t(slice == 0 ? c.lineFrac : 0), int16_t(c.sW), int16_t(c.sH));
            y += drawn;
            rows -= drawn;
            frac &= 0x3FF;
        } else {
            // Too little has accumulated for a screen line, so the source advances alone and frac
            // is kept. At a step of 409 the sums run 409, 818, 1227, and the third slice draws one
            // line.
            remaining -= n;
            if (remaining > 0) {
                c.loadAddr += uint32_t(n) * c.lineBytes;
            } else {
                c.loadAddr = c.lineStart + uint32_t(-remaining) * c.lineBytes;
                remaining += c.lines;
            }
        }
        frac += c.step;
        n = c.sliceLines;
    }
}

}  // namespace

void bg1Cyc(Target& target, const Background& bg, uint32_t imageAddress, uint32_t objRenderMode, uint32_t otherModeH,
            const S2DEXObj::Scissor& scissor, const Settings& settings) {
    Scaled c{target, bg};
    if (!visible(c, scissor)) return;
    // The object mode asks for filtering, but the filter field in otherModeH (2 is bilinear) may
    // disagree; the setting then decides whether the extra texel and line are still reserved.
    if (objRenderMode & S2DEXObj::G_OBJRM_BILERP)
        c.bilerp = ((otherModeH >> 12) & 3) == 2 ? 1 : (settings.fixBilerpMismatch ? 0 : 1);
    geometry(c, imageAddress);
    target.setTile(7, 0, c.loadSiz, uint16_t(c.tmemLine), 0, 0, 0, 0, 0, 0);
    target.setTile(0, bg.imageFmt, bg.imageSiz, uint16_t(c.tmemLine), 0, uint8_t(bg.imagePal), 1, 1, 15, 15);
    if (settings.framebufferFastPath) {
        target.setTextureImage(0, c.loadSiz, uint16_t(c.lineBytes / 2), c.loadAddr);
        const int32_t top = c.vY & ~3;
        const detail::FastRect r{uint16_t(c.uls),
                                 uint16_t(c.lineFrac),
                                 uint16_t(bg.imageW + c.uls),
                                 uint16_t(bg.imageH + c.lineFrac),
                                 c.vX,
                                 top,
                                 c.vLRX,
                                 top + c.vH,
                                 int16_t(c.uls),
                                 int16_t(c.lineFrac),
                                 int16_t(c.sW),
                                 int16_t(c.sH),
                                 true};
        if (detail::fastPath(target, bg, r)) {
            target.endSpriteCommand();
            return;
        }
    }
    target.setTileSize(0, 0, 0, 0, 0);
    slices(c);
    target.endSpriteCommand();
}

}  // namespace PRISMO::S2DEXBg
