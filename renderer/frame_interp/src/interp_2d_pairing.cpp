/*
 * Turns the 2D draws of one framebuffer pair into items and links such items across two lists,
 * current and previous. collectItems records bounds, texture key and source address; pairByKey
 * then links the lists through their match fields, one pass per call, and decide classifies the
 * movement between two items. An item that already has a match takes no part in later passes, so
 * the order in which passes run decides which kind of key wins.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "renderer/frame_interp/interp_2d.h"

namespace PRISMO {

// The shifted seed makes the result depend on argument order, so a 16 by 32 size and a 32 by 16
// size get different keys.
uint64_t combineKey(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

namespace {

using Item = Interp2D::Item;

bool fillMode(const DrawCall& c) { return ((c.otherModeH >> 20) & 3) == 3; }

// The caller must have ruled out a triangle count of zero: with no vertices the size would come
// out as -2e9.
bool triangleBounds(const Workload& w, const GameCall& call, Item& item) {
    const std::vector<float>& raw = w.drawData.rawTrianglePositions;
    // Positions take four floats per vertex. Two triangles starting at vertex 6 need (6 + 6) * 4 =
    // 48 floats; the 64-bit sums keep large indices from wrapping past the check.
    uint64_t first = call.rdpIndexStart, count = uint64_t(call.callDesc.triangleCount) * 3;
    if (first * 4 + count * 4 > raw.size()) return false;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (uint64_t v = first; v < first + count; v++)
        for (int a = 0; a < 2; a++) {
            lo[a] = std::min(lo[a], raw[v * 4 + a]);
            hi[a] = std::max(hi[a], raw[v * 4 + a]);
        }
    for (int a = 0; a < 2; a++) {
        item.position[a] = lo[a];
        item.size[a] = hi[a] - lo[a];
    }
    return true;
}

void rectangleBounds(const DrawCall& c, Item& item) {
    // Rectangle coordinates are in quarter units: ulx 40 and lrx 168 give position 10 and size 32.
    item.position[0] = float(c.rect.ulx) * 0.25f;
    item.position[1] = float(c.rect.uly) * 0.25f;
    item.size[0] = float(int64_t(c.rect.lrx) - c.rect.ulx) * 0.25f;
    item.size[1] = float(int64_t(c.rect.lry) - c.rect.uly) * 0.25f;
    item.rect = c.rect;
    item.isRect = 1;
}

// Zero means no usable texture and keeps the item out of pass 6. The first tile alone stands for
// the call, mixed with two mode bits so that a change in them gives another key.
uint64_t textureKey(const Workload& w, const DrawCall& c) {
    if (!c.textureEnabled || c.tileCount == 0 || c.tileIndex >= w.drawData.callTiles.size()) return 0;
    return combineKey(w.drawData.callTiles[c.tileIndex].tmemHashOrID, c.otherModeH & 0xC000u);
}

}  // namespace

void Interp2D::collectItems(const Workload& w, uint32_t pairIndex, std::vector<Item>& items) {
    items.clear();
    if (pairIndex >= w.fbPairCount || pairIndex >= w.fbPairs.size()) return;
    const FramebufferPair& pair = w.fbPairs[pairIndex];
    // The recorded count and the vector size may differ; the smaller one bounds the loop. The same
    // holds for the calls below.
    uint32_t projections = std::min<size_t>(pair.projectionCount, pair.projections.size());
    for (uint32_t j = 0; j < projections; j++) {
        const Projection& p = pair.projections[j];
        if (p.type != Projection::Type::Rectangle && p.type != Projection::Type::Triangle) continue;
        uint32_t calls = std::min<size_t>(p.gameCallCount, p.gameCalls.size());
        for (uint32_t k = 0; k < calls; k++) {
            const DrawCall& c = p.gameCalls[k].callDesc;
            if (c.triangleCount == 0 || fillMode(c)) continue;
            Item item;
            if (p.type == Projection::Type::Rectangle)
                rectangleBounds(c, item);
            else if (!triangleBounds(w, p.gameCalls[k], item))
                continue;
            item.textureKey = textureKey(w, c);
            item.callIndex = c.callIndex;
            item.source = c.interpAddress;
            // Offset from the start of the pair's display list, signed. It stays the same when the
            // whole list moves: 0x1400 in a list at 0x1000 and 0x2400 in one at 0x2000 both give
            // 0x400.
            item.relative = int64_t(c.interpAddress) - int64_t(pair.displayListAddress);
            item.tag = c.interpTag;
            item.tagMode = Mode(c.interpTagMode);
            items.push_back(item);
        }
    }
}

namespace interp2d {

// Distance moved plus change of size: a move by (3, 4) with 2 more width scores 5 + 2 = 7.
float score(const Item& c, const Item& p) {
    return (std::hypot(c.position[0] - p.position[0], c.position[1] - p.position[1]) +
            std::abs(c.size[0] - p.size[0])) +
           std::abs(c.size[1] - p.size[1]);
}

namespace {

// Rounding to quarter units absorbs small float differences: widths 32.0 and 32.1 both become 128.
uint64_t sizeKey(const Item& i) {
    return combineKey(uint64_t(int64_t(std::lround(i.size[0] * 4.0f))),
                      uint64_t(int64_t(std::lround(i.size[1] * 4.0f))));
}

bool takesPart(int pass, const Item& i) {
    if (i.match != -1) return false;
    return pass == 1 ? i.tag != 0 : pass == 6 ? i.textureKey != 0 : i.source != 0;
}

uint64_t passKey(int pass, const Item& i) {
    // Passes 2 and 4 use the absolute address, 3 and 5 the offset in the list. Passes 2 and 3 also
    // demand equal size; 4 and 5 drop that, so a resized item can still pair.
    uint64_t where = pass == 2 || pass == 4 ? uint64_t(i.source) : uint64_t(i.relative);
    switch (pass) {
        case 1:
            return combineKey(1, i.tag);
        case 2:
        case 3:
            return combineKey(combineKey(combineKey(pass, where), i.isRect), sizeKey(i));
        case 4:
        case 5:
            return combineKey(combineKey(pass, where), i.isRect);
        default:
            return combineKey(combineKey(combineKey(6, i.textureKey), i.isRect), sizeKey(i));
    }
}

void pair(std::vector<Item>& cur, uint32_t c, std::vector<Item>& prev, uint32_t p) {
    cur[c].match = int32_t(p);
    prev[p].match = int32_t(c);
}

struct Candidate {
    float score;
    uint32_t current, previous;
};

void pairGroup(std::vector<Item>& cur, const std::vector<uint32_t>& cs, std::vector<Item>& prev,
               const std::vector<uint32_t>& ps, bool gated, float limit) {
    auto allowed = [&](uint32_t c, uint32_t p) { return !gated || score(cur[c], prev[p]) <= limit; };
    // Equal counts pair by position in the list, which is draw order. A pair over the limit stays
    // unmatched here, without trying other partners.
    if (cs.size() == ps.size()) {
        for (size_t k = 0; k < cs.size(); k++)
            if (allowed(cs[k], ps[k])) pair(cur, cs[k], prev, ps[k]);
        return;
    }
    std::vector<Candidate> candidates;
    for (uint32_t c : cs)
        for (uint32_t p : ps)
            if (allowed(c, p)) candidates.push_back({score(cur[c], prev[p]), c, p});
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    // Greedy choice from the lowest score up. With two current items scoring 8 and 1 against a
    // single previous one, the second takes it and the first stays unmatched.
    for (const Candidate& k : candidates)
        if (cur[k.current].match == -1 && prev[k.previous].match == -1) pair(cur, k.current, prev, k.previous);
}

}  // namespace

void pairByKey(int pass, std::vector<Item>& cur, std::vector<Item>& prev, float limit) {
    std::unordered_map<uint64_t, std::vector<uint32_t>> cmap, pmap;
    for (uint32_t i = 0; i < cur.size(); i++)
        if (takesPart(pass, cur[i])) cmap[passKey(pass, cur[i])].push_back(i);
    if (cmap.empty()) return;
    for (uint32_t i = 0; i < prev.size(); i++) {
        if (!takesPart(pass, prev[i])) continue;
        uint64_t key = passKey(pass, prev[i]);
        // Keeping just the keys known to cmap means that the lookup in the loop below finds an
        // existing group and never inserts an empty one.
        if (cmap.count(key)) pmap[key].push_back(i);
    }
    // Pass 1 pairs by tag and is exempt from the distance limit.
    for (const auto& [key, ps] : pmap) pairGroup(cur, cmap[key], prev, ps, pass != 1, limit);
}

Interp2D::Decision decide(const Interp2D::Settings& s, const Item& c, const Item& q) {
    float dx = c.position[0] - q.position[0], dy = c.position[1] - q.position[1];
    float dw = c.size[0] - q.size[0], dh = c.size[1] - q.size[1];
    Interp2D::Mode mode = c.tag != 0 ? c.tagMode : Interp2D::Mode::Auto;
    const float e = 0.01f;
    // Tested before the mode, so an unmoved item is Still even when its tag asks for a snap.
    if (!(std::abs(dx) > e || std::abs(dy) > e || std::abs(dw) > e || std::abs(dh) > e))
        return Interp2D::Decision::Still;
    // The allowed change is a quarter of the previous size, but at least 2: width 40 may change by
    // 10, width 4 by 2.
    bool sizeJump =
        std::abs(dw) > std::max(q.size[0] * 0.25f, 2.0f) || std::abs(dh) > std::max(q.size[1] * 0.25f, 2.0f);
    if (mode == Interp2D::Mode::Snap) return Interp2D::Decision::SnapTag;
    if (std::hypot(dx, dy) > s.teleportDistance || sizeJump) return Interp2D::Decision::SnapTeleport;
    if (mode == Interp2D::Mode::Auto && s.gridSnap && std::abs(dw) < e && std::abs(dh) < e) {
        // A grid step is a whole number of item sizes: at size 16 a move of 32 gives r = 2 and
        // passes, 24 gives 1.5 and fails. An axis without movement passes, so a move along one
        // axis can qualify.
        auto onGrid = [&](float d, float size) {
            if (std::abs(d) < e) return true;
            float r = std::abs(d) / size;
            return size >= float(s.minGridSize) && r >= 0.99f && std::abs(r - std::round(r)) < 0.02f;
        };
        if (onGrid(dx, c.size[0]) && onGrid(dy, c.size[1])) return Interp2D::Decision::SnapGrid;
    }
    return Interp2D::Decision::Lerp;
}

}  // namespace interp2d

const char* Interp2D::decisionName(Decision d) {
    // Indexed by the enum value, so the names must stay in the order of the Decision enumerators.
    static const char* const names[] = {"new", "still", "snap-tag", "snap-teleport", "snap-grid", "lerp"};
    return names[int(d)];
}

}  // namespace PRISMO
