#pragma once
// Fills a workload by hand the way the interpreter would for simple scenes: framebuffer pairs with their scissor,
// fill-rectangle calls and raw triangles of the display processor, in console pixels.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "renderer/display_lists/workload.h"

namespace prismo_test {

// One-cycle raster keys whose combiner gives (0 - 0) * 0 + d for colour and alpha: d = 4 the shade (vertex colour),
// d = 1 texel 0. The combine command's first word is ccL, its second ccH. No blending or depth unless `omH` or
// `flags` ask for them.
inline interop::RenderParams combinerKey(uint32_t d, uint32_t omH = 0, uint32_t flags = 0) {
    const uint32_t a = 15, b = 15, c = 31, aa = 7, ab = 7, ac = 7;
    return {(a << 5) | c, (b << 24) | (d << 6) | (aa << 21) | (ab << 3) | (ac << 18) | d, 0, omH, flags};
}
inline interop::RenderParams shadeKey(uint32_t omH = 0) { return combinerKey(4, omH); }

// Display-processor parameters with every colour black and opaque.
inline interop::RDPParams blankRDP() {
    interop::RDPParams rdp{};
    rdp.primColor = rdp.envColor = rdp.fogColor = rdp.blendColor = {0, 0, 0, 1};
    return rdp;
}

struct WorkloadBuilder {
    PRISMO::Workload& w;

    explicit WorkloadBuilder(PRISMO::Workload& workload, uint64_t frame = 1) : w(workload) { w.begin(frame); }

    // A colour image `width` x `height` pixels (scissor the whole image), marked changed so it starts cleared.
    PRISMO::FramebufferPair& pair(uint32_t address, uint8_t siz, uint16_t width, uint16_t height,
                                  uint32_t depthAddress = 0) {
        w.addFramebufferPair(address, 0, siz, width, depthAddress);
        PRISMO::FramebufferPair& p = w.currentPair();
        p.colorImage.changed = true;
        p.scissorRect = PRISMO::RdpRect::of(0, 0, width * 4, height * 4);
        return p;
    }
    // A fill-cycle rectangle [x0, x1) x [y0, y1) in pixels, in a rectangle projection.
    PRISMO::GameCall& fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fillColor) {
        PRISMO::FramebufferPair& p = w.currentPair();
        if (!p.inProjection(0, PRISMO::Projection::Type::Rectangle)) {
            p.changeProjection(0, PRISMO::Projection::Type::Rectangle);
        }
        PRISMO::GameCall call;
        call.callDesc.callIndex = w.gameCallCount;
        call.callDesc.otherModeH = 3u << 20;
        call.callDesc.fillColor = fillColor;
        call.callDesc.rect = PRISMO::RdpRect::of(x0 * 4, y0 * 4, x1 * 4, y1 * 4);
        call.callDesc.scissorRect = p.scissorRect;
        p.addGameCall(call);
        p.drawColorRect.merge(call.callDesc.rect.intersection(p.scissorRect));
        w.gameCallCount++;
        PRISMO::Projection& last = p.projections[p.projectionCount - 1];
        return last.gameCalls[last.gameCallCount - 1];
    }

    // A vertex as the interpreter gives raw triangles: position in console pixels (w 1), depth 0..1, texture
    // coordinate in texels, colour 0..1.
    struct Vertex {
        float x, y, z;
        float s, t;
        float r, g, b, a;
    };
    // One call of raw triangles (three vertices each) in a triangle projection, drawn with `key` and the
    // display-processor values `rdp` (its records at the call's index), clipped to `scissor` (whole-pixel
    // rectangle; the pair's scissor when empty). Its tiles are the next `tileCount` records of the tile arrays.
    PRISMO::GameCall& triangles(const std::vector<Vertex>& vertices, const interop::RenderParams& key,
                                const interop::RDPParams& rdp, PRISMO::RdpRect scissor = {}, uint32_t tileCount = 0) {
        PRISMO::FramebufferPair& p = w.currentPair();
        if (!p.inProjection(0, PRISMO::Projection::Type::Triangle)) {
            p.changeProjection(0, PRISMO::Projection::Type::Triangle);
        }
        PRISMO::DrawData& data = w.drawData;
        PRISMO::GameCall call;
        call.callDesc.callIndex = w.gameCallCount;
        call.callDesc.triangleCount = uint32_t(vertices.size() / 3);
        call.callDesc.scissorRect = scissor.isNull() ? p.scissorRect : scissor;
        call.callDesc.otherModeH = key.omH;
        call.callDesc.otherModeL = key.omL;
        call.callDesc.tileIndex = uint32_t(data.rdpTiles.size());
        call.callDesc.tileCount = tileCount;
        call.shaderDesc = key;
        call.rdpIndexStart = uint32_t(data.rawTrianglePositions.size() / 4);
        PRISMO::RdpRect bounds = PRISMO::RdpRect::of(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
        for (const Vertex& v : vertices) {
            data.rawTrianglePositions.insert(data.rawTrianglePositions.end(), {v.x, v.y, v.z, 1.0f});
            data.rawTriangleTexcoords.insert(data.rawTriangleTexcoords.end(), {v.s, v.t});
            data.rawTriangleColors.insert(data.rawTriangleColors.end(), {v.r, v.g, v.b, v.a});
            bounds.ulx = std::min(bounds.ulx, int32_t(v.x * 4));
            bounds.uly = std::min(bounds.uly, int32_t(v.y * 4));
            bounds.lrx = std::max(bounds.lrx, int32_t(v.x * 4 + 4));
            bounds.lry = std::max(bounds.lry, int32_t(v.y * 4 + 4));
        }
        data.rdpParams.resize(call.callDesc.callIndex + 1);
        data.renderParams.resize(call.callDesc.callIndex + 1);
        data.rdpParams[call.callDesc.callIndex] = rdp;
        data.renderParams[call.callDesc.callIndex] = key;
        data.rdpTiles.resize(data.rdpTiles.size() + tileCount);
        data.gpuTiles.resize(data.rdpTiles.size());
        data.callTiles.resize(data.rdpTiles.size());
        p.addGameCall(call);
        p.drawColorRect.merge(bounds.intersection(call.callDesc.scissorRect));
        w.gameCallCount++;
        PRISMO::Projection& last = p.projections[p.projectionCount - 1];
        return last.gameCalls[last.gameCallCount - 1];
    }
    // A rectangle [x0, x1) x [y0, y1) in console pixels as the interpreter records it: two triangles of its
    // corners in `colour` (r, g, b) in a rectangle projection, drawn with `key`, from display-list address `source`.
    PRISMO::GameCall& rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const float (&colour)[3],
                                const interop::RenderParams& key, uint32_t source) {
        PRISMO::FramebufferPair& p = w.currentPair();
        if (!p.inProjection(0, PRISMO::Projection::Type::Rectangle)) {
            p.changeProjection(0, PRISMO::Projection::Type::Rectangle);
        }
        PRISMO::DrawData& data = w.drawData;
        PRISMO::GameCall call;
        call.callDesc.callIndex = w.gameCallCount;
        call.callDesc.triangleCount = 2;
        call.callDesc.rect = PRISMO::RdpRect::of(x0 * 4, y0 * 4, x1 * 4, y1 * 4);
        call.callDesc.scissorRect = p.scissorRect;
        call.callDesc.otherModeH = key.omH;
        call.callDesc.otherModeL = key.omL;
        call.callDesc.interpAddress = source;
        call.shaderDesc = key;
        call.rdpIndexStart = uint32_t(data.rawTrianglePositions.size() / 4);
        const float xs[2] = {float(x0), float(x1)}, ys[2] = {float(y0), float(y1)};
        for (int k : {0, 1, 2, 2, 1, 3}) {
            data.rawTrianglePositions.insert(data.rawTrianglePositions.end(), {xs[k & 1], ys[k >> 1], 0.5f, 1.0f});
            data.rawTriangleTexcoords.insert(data.rawTriangleTexcoords.end(), {0.0f, 0.0f});
            data.rawTriangleColors.insert(data.rawTriangleColors.end(), {colour[0], colour[1], colour[2], 1.0f});
        }
        data.rdpParams.resize(call.callDesc.callIndex + 1);
        data.renderParams.resize(call.callDesc.callIndex + 1);
        data.renderParams[call.callDesc.callIndex] = key;
        p.addGameCall(call);
        p.drawColorRect.merge(call.callDesc.rect.intersection(p.scissorRect));
        w.gameCallCount++;
        PRISMO::Projection& last = p.projections[p.projectionCount - 1];
        return last.gameCalls[last.gameCallCount - 1];
    }
};

// A flat-coloured opaque triangle at depth 0.5 through the given corners.
inline std::vector<WorkloadBuilder::Vertex> flat(std::initializer_list<std::pair<float, float>> points, float r,
                                                 float g, float b) {
    std::vector<WorkloadBuilder::Vertex> vertices;
    for (const auto& [x, y] : points) vertices.push_back({x, y, 0.5f, 0, 0, r, g, b, 1});
    return vertices;
}

}  // namespace prismo_test
