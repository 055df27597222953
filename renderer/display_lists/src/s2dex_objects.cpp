// Object geometry of the 2D sprite microcodes: integer rectangles exactly as the microcode steps them, sprite
// quads in double precision.
#include <algorithm>
#include <cmath>

#include "renderer/display_lists/s2dex.h"
#include "s2dex_words.h"

namespace PRISMO::S2DEXObj {
namespace {

using namespace S2DEXWords;

}  // namespace

// Decodes sprite and matrix records and turns them into something drawable. objRectangle produces
// an axis-aligned rectangle in integer steps, optionally moved and scaled by a matrix, while
// objSprite passes the four corners through the full matrix in floating point. Both take their
// border trim from shrink and treat a zero scale as 1 so that it can be divided by.
Sprite decodeSprite(const uint8_t* b) {
    Sprite s;
    s.objX = int16_t(u16(b, 0));
    s.scaleW = u16(b, 2);
    s.imageW = u16(b, 4);
    s.objY = int16_t(u16(b, 8));
    s.scaleH = u16(b, 10);
    s.imageH = u16(b, 12);
    s.imageStride = u16(b, 16);
    s.imageAdrs = u16(b, 18);
    s.imageFmt = b[20];
    s.imageSiz = b[21];
    s.imagePal = b[22];
    s.imageFlags = b[23];
    return s;
}

Matrix decodeMatrix(const uint8_t* b) {
    Matrix m;
    m.A = s32(b, 0);
    m.B = s32(b, 4);
    m.C = s32(b, 8);
    m.D = s32(b, 12);
    m.X = int16_t(u16(b, 16));
    m.Y = int16_t(u16(b, 18));
    m.baseScaleX = u16(b, 20);
    m.baseScaleY = u16(b, 22);
    return m;
}

void resetMatrix(std::array<uint8_t, 24>& b) {
    b.fill(0);
    b[1] = 1;   // A = 1.0
    b[13] = 1;  // D = 1.0
    // Big-endian 0x0400, which is 1024 or a base scale of 1.0.
    b[20] = b[22] = 0x04;
}

// Trim per side in 1/32 texel, so 32 is a whole texel. SHRINKSIZE_2 wins when both bits are set.
int32_t shrink(uint32_t renderMode) {
    if (renderMode & G_OBJRM_SHRINKSIZE_2) return 32;
    if (renderMode & G_OBJRM_SHRINKSIZE_1) return 16;
    return 0;
}

Rectangle objRectangle(const Sprite& sp, uint32_t mode, bool copyMode, const Scissor& sc, const Matrix* m) {
    Rectangle r;
    const int32_t s = shrink(mode);
    if (!(int32_t(sp.imageW) > 2 * s && int32_t(sp.imageH) - 2 * s > 0)) return r;
    int64_t sw = sp.scaleW != 0 ? sp.scaleW : 1, sh = sp.scaleH != 0 ? sp.scaleH : 1;
    int64_t x = sp.objX, y = sp.objY;
    if (m != nullptr) {
        const int64_t bx = m->baseScaleX != 0 ? m->baseScaleX : 1, by = m->baseScaleY != 0 ? m->baseScaleY : 1;
        // Rounds towards minus infinity: objX -3 with a base scale of 2048 is -1.5 and becomes -2,
        // where plain division would give -1.
        x = m->X + floorDiv(int64_t(sp.objX) * 1024, bx);
        y = m->Y + floorDiv(int64_t(sp.objY) * 1024, by);
        sw = (sw * bx <= 1024 ? 1024 : sw * bx) >> 10;
        sh = (sh * by <= 1024 ? 1024 : sh * by) >> 10;
    }
    // The factor 128 makes w / sw come out in quarter pixels: 16 texels are 512, and 512 * 128 /
    // 1024 = 64, or 16 pixels. Anything under a quarter pixel is dropped.
    const int64_t w = int64_t(sp.imageW - 2 * s) * 128, h = int64_t(sp.imageH - 2 * s) * 128;
    if (w < sw || h < sh) return r;
    const bool flipS = sp.imageFlags & 0x01, flipT = sp.imageFlags & 0x10;
    // A flipped axis starts on its last texel: a width of 512 without trim starts at 480, texel
    // 15.
    int64_t u = flipS ? sp.imageW - s - 32 : s;
    int64_t v = flipT ? sp.imageH - s - 32 : s;
    int64_t lrx, lry, dsdx, dtdy, sStep;
    // Copy mode steps four pixels at a time and has inclusive edges, hence 4096 and the - 4. sStep
    // remains the step of a single pixel, because clipping below moves s by pixels.
    if (copyMode) {
        lrx = x + w / sw - 4;
        lry = y + h / sh - 4;
        dsdx = flipS ? -4096 : 4096;
        dtdy = flipT ? -1024 : 1024;
        sStep = flipS ? -1024 : 1024;
    } else {
        lrx = x + w / sw;
        lry = y + h / sh;
        const int64_t ds = (flipS ? -1 : 1) * std::min<int64_t>(sw, 0x7FFF);
        const int64_t dt = (flipT ? -1 : 1) * std::min<int64_t>(sh, 0x7FFF);
        dsdx = sStep = ds;
        dtdy = dt;
        if (mode & G_OBJRM_BILERP) {
            // Shifts sampling to pixel centres: a scale of 512 gives -8, a quarter texel back. The
            // fractions of x and y must be taken out of u and v before both are rounded down to
            // whole pixels.
            const int16_t fs = int16_t((std::abs(ds) - 1024) / 64), ft = int16_t((std::abs(dt) - 1024) / 64);
            u += (ds < 0 ? -fs : fs) - floorDiv(ds * (x & 3), 128);
            v += (dt < 0 ? -ft : ft) - floorDiv(dt * (y & 3), 128);
            x &= ~int64_t(3);
            y &= ~int64_t(3);
        }
    }
    // Cutting the left edge moves the texture start along with it: 8 quarter pixels at a step of
    // 1024 add 64, two texels. The lower right corner is left unclipped.
    if (x < sc.ulx) {
        u += floorDiv((sc.ulx - x) * sStep, 128);
        x = sc.ulx;
    }
    if (y < sc.uly) {
        v += floorDiv((sc.uly - y) * dtdy, 128);
        y = sc.uly;
    }
    if (x >= sc.lrx || y >= sc.lry) return r;
    // Inclusive copy edges may be equal and still cover one pixel.
    r.valid = copyMode ? (x <= lrx && y <= lry) : (x < lrx && y < lry);
    r.ulx = int32_t(x), r.uly = int32_t(y), r.lrx = int32_t(lrx), r.lry = int32_t(lry);
    r.s = int32_t(u), r.t = int32_t(v), r.dsdx = int32_t(dsdx), r.dtdy = int32_t(dtdy);
    return r;
}

bool objSprite(const Sprite& sp, const Matrix& m, uint32_t mode, Quad& quad) {
    const double c = shrink(mode) / 32.0;
    const double w = sp.imageW / 32.0 - 2 * c, h = sp.imageH / 32.0 - 2 * c;
    if (!(w > 0 && h > 0)) return false;
    const double scaleX = (sp.scaleW != 0 ? sp.scaleW : 1) / 1024.0, scaleY = (sp.scaleH != 0 ? sp.scaleH : 1) / 1024.0;
    double sizeW = w / scaleX, sizeH = h / scaleY;
    double endS = c + w, endT = c + h;
    // Size and texture end grow together, so the texels per pixel stay the same; only the right
    // and bottom edges move.
    if (mode & G_OBJRM_WIDEN) {
        sizeW += 0.375, sizeH += 0.375;
        endS += scaleX * 0.375, endT += scaleY * 0.375;
    }
    const double A = m.A / 65536.0, B = m.B / 65536.0, C = m.C / 65536.0, D = m.D / 65536.0;
    const double det = A * D - B * C;
    // A matrix that collapses the sprite is rejected here because the filter offset divides by
    // det.
    if (std::abs(det) <= 1e-12) return false;
    double s0 = c, s1 = endS, t0 = c, t1 = endT;
    if (sp.imageFlags & 0x01) std::swap(s0, s1);
    if (sp.imageFlags & 0x10) std::swap(t0, t1);
    double offS = 0, offT = 0;
    if (mode & G_OBJRM_BILERP) {
        // Taken after the flip swaps, so the sign follows the drawing direction. With an identity
        // matrix, one texel per pixel gives an offset of 0 and half a texel gives -0.25.
        const double ds = (s1 - s0) / sizeW, dt = (t1 - t0) / sizeH;
        offS = ((D - B) * ds / det) * 0.5 - 0.5;
        offT = ((A - C) * dt / det) * 0.5 - 0.5;
    }
    const double x0 = sp.objX / 4.0, y0 = sp.objY / 4.0, x1 = x0 + sizeW, y1 = y0 + sizeH;
    const double tx = m.X / 4.0, ty = m.Y / 4.0;
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const double ss[4] = {s0, s1, s0, s1}, ts[4] = {t0, t0, t1, t1};
    for (int i = 0; i < 4; i++)
        quad.corners[i] = {float(A * xs[i] + B * ys[i] + tx), float(C * xs[i] + D * ys[i] + ty), float(ss[i] + offS),
                           float(ts[i] + offT)};
    return true;
}

}  // namespace PRISMO::S2DEXObj
