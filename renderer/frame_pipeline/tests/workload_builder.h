#pragma once
// Fills a workload by hand the way the interpreter would for simple scenes: framebuffer pairs with their scissor,
// and fill-rectangle calls, in console pixels.
#include <cstdint>

#include "PRISMO/display_lists/workload.h"

namespace prismo_test {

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
};

}  // namespace prismo_test
