// Rectangles and screen-space triangles: appended to the raw-triangle arrays under the Rectangle and Triangle
// projections of the current framebuffer pair.
#include <algorithm>
#include <cmath>

#include "renderer/display_lists/rdp.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {

// Appends rectangles and screen-space triangles to the workload's raw vertex arrays and adds their
// triangles to the current draw call. fillRect and drawTexRect reduce to drawRect, while drawTris
// takes ready vertices; both paths call beginDraw, which flushes pending work before it switches
// the framebuffer pair to the other projection type. They then reload changed draw state, let
// textured vertices widen the call's tile bounds, and merge the scissored area into the pair's
// colour and depth rectangles. Vertex positions are in pixels, but rectangle and scissor corners
// are in quarter pixels.
void RDP::beginDraw(Projection::Type type) {
    checkFramebufferPair();
    FramebufferPair& pair = state->workload().currentPair();
    if (!pair.inProjection(0, type)) {
        state->flush();
        pair.changeProjection(0, type);
        state->rsp->pairProjection = -1;
    }
}

void RDP::updateCallTexcoords(float s, float t) {
    DrawCall& call = state->drawCall;
    if (call.tileCount == 0) return;
    auto& tiles = state->workload().drawData.callTiles;
    for (uint32_t i = call.tileIndex; i < call.tileIndex + call.tileCount && i < tiles.size(); i++) {
        // Converting a NaN or infinity to an integer is undefined, so the whole pair is dropped
        // even if its other value is finite.
        if (!std::isfinite(s) || !std::isfinite(t)) continue;
        // The clamp keeps the value inside int32_t before the cast, which then drops the fraction:
        // 5.7 widens the range to 5.
        const int32_t si = int32_t(std::clamp(s, -1e9f, 1e9f)), ti = int32_t(std::clamp(t, -1e9f, 1e9f));
        tiles[i].minTexcoord[0] = std::min(tiles[i].minTexcoord[0], si);
        tiles[i].minTexcoord[1] = std::min(tiles[i].minTexcoord[1], ti);
        tiles[i].maxTexcoord[0] = std::max(tiles[i].maxTexcoord[0], si);
        tiles[i].maxTexcoord[1] = std::max(tiles[i].maxTexcoord[1], ti);
    }
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const float* texcoords, bool textured,
                   const ExtendedAlignment& a) {
    ulx = movedFromOrigin(ulx + a.leftOffset, a.leftOrigin);
    uly += a.topOffset;
    lrx = movedFromOrigin(lrx + a.rightOffset, a.rightOrigin);
    lry += a.bottomOffset;
    // An empty or reversed rectangle leaves before beginDraw, so it neither flushes pending work
    // nor changes the projection.
    if (ulx >= lrx || uly >= lry) return;
    beginDraw(Projection::Type::Rectangle);
    DrawCall& call = state->drawCall;
    state->updateDrawStatusAttribute(DrawAttribute::FramebufferPairOpened);
    if (state->checkDrawState()) state->loadDrawState();
    call.rect = RdpRect::of(ulx, uly, lrx, lry);
    call.rectLeftOrigin = a.leftOrigin;
    call.rectRightOrigin = a.rightOrigin;
    call.interpAddress = state->dlCurrentAddress;
    DrawData& d = state->workload().drawData;
    const float x0 = ulx / 4.0f, y0 = uly / 4.0f, x1 = lrx / 4.0f, y1 = lry / 4.0f;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    // Bit 0 of a corner index picks the right edge and bit 1 the bottom, so triangles 0-1-2 and
    // 2-1-3 share the diagonal from top right to bottom left.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int k : kOrder) {
        d.rawTrianglePositions.insert(d.rawTrianglePositions.end(), {corners[k][0], corners[k][1], 0.0f, 1.0f});
        // The array holds s and t of the upper-left corner, then of the lower-right; it may be
        // null when textured is false.
        const float s = textured ? texcoords[(k & 1) ? 2 : 0] : 0.0f;
        const float t = textured ? texcoords[(k & 2) ? 3 : 1] : 0.0f;
        d.rawTriangleTexcoords.insert(d.rawTriangleTexcoords.end(), {s, t});
        d.rawTriangleColors.insert(d.rawTriangleColors.end(), {0.0f, 0.0f, 0.0f, 0.0f});
        if (textured) updateCallTexcoords(s, t);
    }
    call.triangleCount += 2;
    FramebufferPair& pair = state->workload().currentPair();
    // With a null scissor the two triangles stay in the call, but no area of the pair grows.
    if (scissorRect.isNull()) return;
    pair.scissorRect.merge(scissorRect);
    const RdpRect r = scissorRect.intersection(call.rect);
    if (r.isNull()) return;
    pair.drawColorRect.merge(r);
    if (otherModeL & 0x20) pair.drawDepthRect.merge(r);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a) {
    // Fill and copy cycles include the lower-right pixel.
    const uint32_t cycle = (otherModeH >> 20) & 3;
    // Corners are in quarter pixels, so 4 adds one pixel: a fill from 0 to 1276 becomes 0 to 1280,
    // which is 320 pixels.
    if (cycle >= 2) {
        lrx += 4;
        lry += 4;
    }
    drawRect(ulx, uly, lrx, lry, nullptr, false, a);
}

void RDP::drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                      int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& a) {
    DrawCall& call = state->drawCall;
    // Marking the texture attribute only on a real change spares a state reload between rectangles
    // that share a tile.
    if (call.textureTile != tile || call.textureLevels != 0 || call.textureEnabled != 1) {
        call.textureTile = tile;
        // Rectangles store 0 levels while drawTris stores levels + 1, so switching between the two
        // is seen as a change.
        call.textureLevels = 0;
        call.textureEnabled = 1;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    const uint32_t cycle = (otherModeH >> 20) & 3;
    if (cycle >= 2) {
        lrx += 4;
        lry += 4;
        // In cycle 2 the given step covers four pixels: 4096 becomes 1024, one texel per pixel.
        if (cycle == 2) dsdx /= 4;
    }
    // s, t in s10.5 texels; steps in s5.10 texels per pixel.
    const float s0 = s / 32.0f, t0 = t / 32.0f;
    // The size includes the pixel added above but not the alignment, which drawRect applies later.
    // With s = 64, a width of 32 pixels and dsdx = 1024, s runs from 2 to 34.
    const float w = (lrx - ulx) / 4.0f, h = (lry - uly) / 4.0f;
    float tc[4];
    if (!flip) {
        tc[0] = s0, tc[1] = t0, tc[2] = s0 + w * dsdx / 1024.0f, tc[3] = t0 + h * dtdy / 1024.0f;
    } else {
        tc[0] = s0, tc[1] = t0, tc[2] = s0 + h * dsdx / 1024.0f, tc[3] = t0 + w * dtdy / 1024.0f;
    }
    call.rectDsdx = dsdx;
    call.rectDtdy = dtdy;
    drawRect(ulx, uly, lrx, lry, tc, true, a);
}

void RDP::drawTris(uint32_t triCount, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                   uint8_t levels) {
    DrawCall& call = state->drawCall;
    if (call.textureTile != tile || call.textureLevels != levels + 1 || call.textureEnabled != 1) {
        call.textureTile = tile;
        call.textureLevels = uint8_t(levels + 1);
        call.textureEnabled = 1;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    beginDraw(Projection::Type::Triangle);
    if (state->checkDrawState()) state->loadDrawState();
    call.interpAddress = state->dlCurrentAddress;
    call.minWorldMatrix = call.maxWorldMatrix = 0;
    DrawData& d = state->workload().drawData;
    FramebufferPair& pair = state->workload().currentPair();
    // Each vertex takes four position floats, two texcoords and four colours. Every vertex is
    // appended, even one the bounds loop below skips, so the three arrays stay in step with
    // triangleCount.
    for (uint32_t v = 0; v < triCount * 3; v++) {
        d.rawTrianglePositions.insert(d.rawTrianglePositions.end(), positions + v * 4, positions + v * 4 + 4);
        d.rawTriangleTexcoords.insert(d.rawTriangleTexcoords.end(), texcoords + v * 2, texcoords + v * 2 + 2);
        d.rawTriangleColors.insert(d.rawTriangleColors.end(), colors + v * 4, colors + v * 4 + 4);
        updateCallTexcoords(texcoords[v * 2], texcoords[v * 2 + 1]);
    }
    for (uint32_t tri = 0; tri < triCount && !scissorRect.isNull(); tri++) {
        const float* p = positions + tri * 12;
        bool finite = true;
        // Only x and y feed the bounds, so z and w are not tested.
        for (int k = 0; k < 3; k++) finite &= std::isfinite(p[k * 4]) && std::isfinite(p[k * 4 + 1]);
        pair.scissorRect.merge(scissorRect);
        if (!finite) continue;
        RdpRect bounds;
        // Bounds go to quarter pixels, and the far edges are first rounded up to a whole pixel: x
        // from 10.3 to 20.1 gives ulx 41 and lrx 84.
        bounds.ulx = int32_t(std::trunc(std::min({p[0], p[4], p[8]}) * 4.0f));
        bounds.uly = int32_t(std::trunc(std::min({p[1], p[5], p[9]}) * 4.0f));
        bounds.lrx = int32_t(std::ceil(std::max({p[0], p[4], p[8]})) * 4.0f);
        bounds.lry = int32_t(std::ceil(std::max({p[1], p[5], p[9]})) * 4.0f);
        const RdpRect r = scissorRect.intersection(bounds);
        if (r.isNull()) continue;
        pair.drawColorRect.merge(r);
        if (otherModeL & 0x20) pair.drawDepthRect.merge(r);
    }
    call.triangleCount += triCount;
}

}  // namespace PRISMO
