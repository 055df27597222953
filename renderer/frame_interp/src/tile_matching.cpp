/*
 * Decides whether two tiles can be the same one in successive frames and tracks how far its
 * coordinates move per frame. The TileMap passed to updateTileMap must still hold the previous
 * frame's step.
 */
#include "renderer/frame_interp/tile_matching.h"

#include <cmath>

namespace PRISMO {

bool tilesAgree(const interop::RDPTile& t, const interop::RDPTile& u) {
    return t.fmt == u.fmt && t.siz == u.siz && t.stride == u.stride && t.masks == u.masks && t.maskt == u.maskt &&
           t.shifts == u.shifts && t.shiftt == u.shiftt && t.cms == u.cms && t.cmt == u.cmt;
}

namespace {

long wrapped(long v, long period) {
    if (period == 0) return v;
    // The remainder takes the sign of v: -4 with period 128 gives -4, moved to 124.
    long r = v % period;
    return r < 0 ? r + period : r;
}

// The step the tile keeps on one coordinate: the new step when it is plausible, else the previous one.
float coordinateStep(float cur, float prev, float old, uint32_t mask, uint32_t clampMirror) {
    float step = cur - prev;
    bool wraps = false;
    if (clampMirror == 0) {
        long period = long(mask) * 4;
        // With mask 32 the period is 128: from 124 with step 4, a new coordinate of 0 is the
        // expected one, so 4 is kept.
        wraps = wrapped(std::lround(cur), period) == wrapped(std::lround(prev + old), period);
    }
    return !wraps && std::abs(step) < 2.0f * float(mask) ? step : old;
}

}  // namespace

bool updateTileMap(TileMap& r, const interop::RDPTile& t, const interop::RDPTile& u) {
    glm::vec4 old = r.delta;
    glm::vec4 cur(t.uls, t.ult, t.lrs, t.lrt), prev(u.uls, u.ult, u.lrs, u.lrt);
    // Uses the step from before this update, so it must precede the loop.
    r.origin = cur - old;
    const uint32_t masks[4] = {t.masks, t.maskt, t.masks, t.maskt};
    const uint32_t modes[4] = {t.cms, t.cmt, t.cms, t.cmt};
    for (int n = 0; n < 4; n++) r.delta[n] = coordinateStep(cur[n], prev[n], old[n], masks[n], modes[n]);
    r.matched = true;
    return cur != prev;
}

}  // namespace PRISMO
