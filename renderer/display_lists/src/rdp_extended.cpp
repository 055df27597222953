// The display processor's extended state: edge-anchored scissors, forced filtering and upscaling, and the
// save-and-restore levels of scissor, combiner and colours.
#include <algorithm>

#include "renderer/display_lists/rdp.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// Lower bound first, then upper; corners are never reordered.
int32_t clampToBounds(int32_t v, int32_t low, int32_t high) {
    // The two tests give a defined result even when low exceeds high: with bounds 100 and 50, 70
    // becomes 100 and 120 becomes 50.
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

}  // namespace

void RDP::clearExtended() {
    // From 0x800 upwards movedFromOrigin returns x unchanged, so this value means that the edge is
    // not anchored.
    scissorLeftOrigin = scissorRightOrigin = 0x800;
    extendedFlags = 0;
    rectAlign = ExtendedAlignment{};
    scissorAlign = ExtendedAlignment{};
}

int32_t RDP::movedFromOrigin(int32_t x, uint16_t origin) const {
    if (origin >= 0x800) return x;
    // The result is in quarter pixels, so origin 0x400 is the image's full width and 0x200 its
    // middle: at width 320 they add 1280 and 640. The unsigned sum wraps where a signed one could
    // overflow.
    return int32_t(uint32_t(x) + ((uint32_t(colorImage.width) * origin) >> 8));
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a) {
    // Each x edge is offset, moved by its own origin and only then clamped, so the bounds apply to
    // final positions. The y edges have no origin.
    const int32_t x0 = clampToBounds(movedFromOrigin(ulx + a.leftOffset, a.leftOrigin), a.leftBound, a.rightBound);
    const int32_t y0 = clampToBounds(uly + a.topOffset, a.topBound, a.bottomBound);
    const int32_t x1 = clampToBounds(movedFromOrigin(lrx + a.rightOffset, a.rightOrigin), a.leftBound, a.rightBound);
    const int32_t y1 = clampToBounds(lry + a.bottomOffset, a.topBound, a.bottomBound);
    scissorRect = RdpRect::of(x0, y0, x1, y1);
    scissorMode = mode;
    scissorLeftOrigin = a.leftOrigin;
    scissorRightOrigin = a.rightOrigin;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

void RDP::forceUpscale2D(bool on) {
    extendedFlags = (extendedFlags & ~uint32_t(ForceUpscale2D)) | (on ? uint32_t(ForceUpscale2D) : 0u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
}

void RDP::forceTrueBilerp(uint8_t mode) {
    // The two-bit field is cleared before the new mode goes in, and the mask keeps a larger mode
    // out of neighbouring flags: 5 is stored as 1.
    extendedFlags = (extendedFlags & ~(3u << TrueBilerpShift)) | (uint32_t(mode & 3) << TrueBilerpShift);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
}

void RDP::forceScaleLOD(bool on) {
    extendedFlags = (extendedFlags & ~uint32_t(ForceScaleLOD)) | (on ? uint32_t(ForceScaleLOD) : 0u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
}

void RDP::popScissor() {
    ScissorLevel level{scissorRect, scissorMode};
    // When pop reports false, the current scissor stays and no attribute is marked, so no state
    // reload is caused.
    if (!scissorLevels.pop(level)) return;
    scissorRect = level.rect;
    scissorMode = level.mode;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

void RDP::popCombine() {
    if (combineLevels.pop(combine)) state->updateDrawStatusAttribute(DrawAttribute::Combine);
}
void RDP::popEnvColor() {
    if (envLevels.pop(envColor)) state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
}
void RDP::popBlendColor() {
    if (blendLevels.pop(blendColor)) state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
}
void RDP::popFogColor() {
    if (fogLevels.pop(fogColor)) state->updateDrawStatusAttribute(DrawAttribute::FogColor);
}
void RDP::popFillColor() {
    if (fillLevels.pop(fillColor)) state->updateDrawStatusAttribute(DrawAttribute::FillColor);
}
void RDP::popPrimColor() {
    // Colour and LOD share one level and one attribute, so they are restored together.
    PrimLevel level{primColor, primLOD};
    if (!primLevels.pop(level)) return;
    primColor = level.color;
    primLOD = level.lod;
    state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
}

}  // namespace PRISMO
