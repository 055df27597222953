/*
 * Matches one scene of the current frame with a scene of the previous frame. matchScene pairs the
 * cameras and indexes the draw calls of both scenes by hash; calls with equal hashes then propose
 * pairs of world transforms and tiles. The proposals are gathered in sets before any is accepted,
 * so transforms can be chosen by cost over the whole scene. Accepted pairs go into the current
 * workload's map, where the matched and used flags keep a transform or tile from being paired
 * twice.
 */
#include <set>
#include <utility>

#include "renderer/frame_interp/game_frame.h"

namespace PRISMO {

namespace {

using PairSet = std::set<std::pair<uint32_t, uint32_t>>;

// Two lookups, from camera to group index to group; null when either index is out of range.
const TransformGroup* cameraGroup(const Workload& w, uint32_t v) {
    const DrawData& data = w.drawData;
    if (v >= data.viewProjTransformGroups.size()) return nullptr;
    uint32_t g = data.viewProjTransformGroups[v];
    return g < data.transformGroups.size() ? &data.transformGroups[g] : nullptr;
}

// Whether camera P pairs with camera Q, and with which modes (decompose, position, rotation, scale, skew).
bool cameraModes(const Workload& pw, uint32_t pv, const Workload& qw, uint32_t qv, TransformGroup& modes) {
    const TransformGroup* g = cameraGroup(pw, pv);
    if (!g || g->matrixId == kMatrixIdNever) return false;
    // An automatic camera pairs without looking at Q's group. Decomposition is switched off, so
    // RigidBody::lerp blends its matrix entries directly.
    if (g->matrixId == kMatrixIdAuto) {
        modes = *g;
        modes.decompose = 0;
        for (int s : {kSettingPosition, kSettingRotation, kSettingScale, kSettingSkew}) modes.settings[s] = 1;
        return true;
    }
    // An explicit id needs the same id on Q; the settings come from P.
    const TransformGroup* h = cameraGroup(qw, qv);
    modes = *g;
    return h && h->matrixId == g->matrixId;
}

// P belongs to the current frame and Q to the previous one.
struct CameraInputs {
    const Workload& pw;
    uint32_t pv;
    const Workload& qw;
    uint32_t qv;
};

// Pairs camera P with Q into record r; false when they do not pair.
bool matchCamera(const CameraInputs& in, GameFrameMap::ViewProjectionMap& r, const GameFrameMap::WorkloadMap* prevMap) {
    TransformGroup modes;
    const std::vector<glm::mat4>&pViews = in.pw.drawData.viewTransforms, &qViews = in.qw.drawData.viewTransforms;
    if (!cameraModes(in.pw, in.pv, in.qw, in.qv, modes) || in.pv >= pViews.size() || in.qv >= qViews.size()) {
        r = GameFrameMap::ViewProjectionMap();
        return false;
    }
    // The previous camera's history must be copied before the updates below: updateLinear compares
    // the new step with the last one, and updateDecomposition keeps the last decomposition as the
    // blend's start.
    if (prevMap && in.qv < prevMap->viewProjMaps.size()) r.rigidBody = prevMap->viewProjMaps[in.qv].rigidBody;
    const glm::mat4 &a = qViews[in.qv], &b = pViews[in.pv];
    r.rigidBody.updateLinear(a, b, modes.settings[kSettingPosition]);
    r.rigidBody.updateAngular(a, b, modes.settings[kSettingRotation], modes.settings[kSettingScale],
                              modes.settings[kSettingSkew]);
    r.rigidBody.updateDecomposition(b, modes.decompose != 0);
    r.prevIndex = in.qv;
    r.matched = true;
    return true;
}

// An entry holds a position in scene.projections and a call within that projection. The workload
// is written only when the call is found.
const DrawCall* callOf(const WorkloadSlots& queue, const GameScene& scene, GameCallMap entry,
                       const Workload** workload) {
    if (entry.projection() >= scene.projections.size()) return nullptr;
    const GameIndices::Projection& p = scene.projections[entry.projection()];
    const Projection* proj = findProjection(queue, p);
    if (!proj || entry.call() >= proj->gameCalls.size()) return nullptr;
    *workload = &queue[p.workloadIndex];
    return &proj->gameCalls[entry.call()].callDesc;
}

bool pairableIds(const Workload& cw, uint32_t tc, const Workload& pw, uint32_t tp) {
    const TransformGroup *gc = worldTransformGroup(cw.drawData, tc), *gp = worldTransformGroup(pw.drawData, tp);
    if (!gc || !gp || gc->matrixId != gp->matrixId) return false;
    // Equal ids are not enough: an explicit id must also have its ordering setting at 1, and the
    // never id is refused.
    return gc->matrixId == kMatrixIdAuto || (gc->matrixId != kMatrixIdNever && gc->settings[kSettingOrdering] == 1);
}

void proposePairs(const Workload& cw, const DrawCall& c, GameCallMap cc, const Workload& pw, const DrawCall& d,
                  GameCallMap pc, PairSet& transforms, PairSet& tiles) {
    // The range includes both ends, and signed arithmetic lets an empty one come out as 0: min 1
    // and max 0 give 0 - 1 + 1.
    int cLength = int(c.maxWorldMatrix) - int(c.minWorldMatrix) + 1;
    int dLength = int(d.maxWorldMatrix) - int(d.minWorldMatrix) + 1;
    if (cc.automatic() && pc.automatic() && cLength > 0 && cLength == dLength)
        for (int k = 0; k < cLength; k++)
            if (pairableIds(cw, c.minWorldMatrix + k, pw, d.minWorldMatrix + k))
                transforms.emplace(c.minWorldMatrix + k, d.minWorldMatrix + k);
    if (!cc.tiles() || !pc.tiles() || c.tileCount == 0 || c.tileCount != d.tileCount) return;
    const auto &ct = cw.drawData.callTiles, &dt = pw.drawData.callTiles;
    for (uint32_t k = 0; k < c.tileCount; k++) {
        uint64_t ti = uint64_t(c.tileIndex) + k, di = uint64_t(d.tileIndex) + k;
        // Tiles pair by position too, but a pair with different texture hashes is left out on its
        // own.
        if (ti < ct.size() && di < dt.size() && ct[ti].tmemHashOrID == dt[di].tmemHashOrID)
            tiles.emplace(uint32_t(ti), uint32_t(di));
    }
}

// Needs a scene with at least one projection and a valid workload index there; matchScene checks
// both first.
const glm::mat4* firstCamera(const WorkloadSlots& queue, const GameScene& scene) {
    const Projection* p = findProjection(queue, scene.projections.front());
    const auto& vps = queue[scene.projections.front().workloadIndex].drawData.viewProjTransforms;
    return p && p->transformsIndex < vps.size() ? &vps[p->transformsIndex] : nullptr;
}

void matchProposedTransforms(WorkloadSlots& queue, const GameScene& current, const GameScene& previous,
                             const PairSet& pairs, GameFrameMap::WorkloadMap& m,
                             const GameFrameMap::WorkloadMap* prevMap, std::set<uint32_t>& changedWorkloads) {
    uint32_t cs = current.projections.front().workloadIndex, ps = previous.projections.front().workloadIndex;
    Workload &wc = queue[cs], &wp = queue[ps];
    const glm::mat4 *bvp = firstCamera(queue, current), *dvp = firstCamera(queue, previous);
    if (!bvp || !dvp) return;
    std::vector<MatchCandidate> candidates;
    for (const auto& [tc, tp] : pairs) {
        if (tc >= wc.drawData.worldTransforms.size() || tp >= wp.drawData.worldTransforms.size()) continue;
        // The motion of the previous transform lets an object that keeps its step score as near,
        // although it has moved.
        const RigidBody* body =
            prevMap && tp < prevMap->transformMaps.size() ? &prevMap->transformMaps[tp].rigidBody : nullptr;
        TransformMatch r =
            computeTransformMatch(wc.drawData.worldTransforms[tc], *bvp, wp.drawData.worldTransforms[tp], *dvp, body);
        if (!r.valid) continue;
        // Parts at the largest float carry no measurement and are left out of the sum. Distance 5,
        // rotation 0 and screen distance 5 cost 10.
        float cost = 0.0f;
        for (float part : {r.distance, r.rotation, r.screenDistance})
            if (part < 3.4028235e38f) cost += part;
        candidates.push_back({tc, tp, cost});
    }
    // Starts from the matches already in the map, so transforms paired earlier are not offered
    // again.
    std::vector<bool> currentTaken(m.transformMaps.size());
    for (size_t t = 0; t < currentTaken.size(); t++) currentTaken[t] = m.transformMaps[t].matched;
    std::vector<bool> previousTaken = m.prevTransformsUsed;
    bool changed = false;
    for (const MatchCandidate& c : pickCandidates(std::move(candidates), currentTaken, previousTaken))
        GameFrame::matchTransform(wc, wp, m, prevMap, c.current, c.previous, changed);
    if (changed) changedWorkloads.insert(cs);
}

void matchProposedTiles(const Workload& wc, const Workload& wp, GameFrameMap::WorkloadMap& m,
                        const GameFrameMap::WorkloadMap* prevMap, const PairSet& pairs, bool& tilesMatched) {
    const auto &ct = wc.drawData.rdpTiles, &pt = wp.drawData.rdpTiles;
    // The set is ordered by current and then previous index, so a tile takes the lowest previous
    // tile that is free and agrees.
    for (const auto& [tc, tp] : pairs) {
        if (tc >= ct.size() || tp >= pt.size() || tc >= m.tileMaps.size() || tp >= m.prevTilesUsed.size()) continue;
        TileMap& r = m.tileMaps[tc];
        if (r.matched || m.prevTilesUsed[tp] || !tilesAgree(ct[tc], pt[tp])) continue;
        // Brings over the previous step, which updateTileMap needs; it must run before that call.
        if (prevMap && tp < prevMap->tileMaps.size()) r = prevMap->tileMaps[tp];
        if (updateTileMap(r, ct[tc], pt[tp])) tilesMatched = true;
        m.prevTilesUsed[tp] = true;
    }
}

}  // namespace

void GameFrame::matchScene(WorkloadSlots& queue, const GameFrame& prevFrame, const GameScene& current,
                           const GameScene& previous, std::set<uint32_t>& changedWorkloads, bool& tilesMatched) {
    if (current.projections.empty() || previous.projections.empty()) return;
    uint32_t cs = current.projections.front().workloadIndex, ps = previous.projections.front().workloadIndex;
    if (cs >= queue.size() || ps >= queue.size()) return;
    Workload &wc = queue[cs], &wp = queue[ps];
    GameFrameMap::WorkloadMap& m = workloadMaps[cs];
    // May be null, in which case matching goes on without motion history.
    const GameFrameMap::WorkloadMap* prevMap = prevFrame.matchedMap(ps);
    CallHashMap currentCalls, previousCalls;
    const GameFrameMap::ViewProjectionMap* carried = nullptr;
    for (uint32_t i = 0; i < current.projections.size(); i++) {
        const GameIndices::Projection& pi = current.projections[i];
        const Projection* p = findProjection(queue, pi);
        if (!p) continue;
        // Calls are indexed before the camera checks, so a projection without a camera match still
        // has its calls compared. The key i is the position that callOf looks up later.
        buildCallHashMap(i, queue[pi.workloadIndex], *p, currentCalls);
        if (pi.workloadIndex != cs || p->transformsIndex >= m.viewProjMaps.size()) continue;
        GameFrameMap::ViewProjectionMap& r = m.viewProjMaps[p->transformsIndex];
        // Once a camera is matched, later projections of this workload copy its record instead of
        // matching their own, so they share one motion.
        if (carried) {
            if (carried != &r) r = *carried;
            continue;
        }
        // Projections of the two scenes correspond by position.
        const Projection* q =
            i < previous.projections.size() ? findProjection(queue, previous.projections[i]) : nullptr;
        if (!q) continue;
        // A record matched earlier is reused as it is; matching it again would step its rigid body
        // twice.
        if (r.matched ||
            matchCamera({wc, p->transformsIndex, queue[previous.projections[i].workloadIndex], q->transformsIndex}, r,
                        prevMap))
            carried = &r;
    }
    for (uint32_t j = 0; j < previous.projections.size(); j++)
        if (const Projection* q = findProjection(queue, previous.projections[j]))
            buildCallHashMap(j, queue[previous.projections[j].workloadIndex], *q, previousCalls);

    PairSet transformPairs, tilePairs;
    for (const auto& [hash, cc] : currentCalls) {
        // Calls with the same hash are compared in every combination: two current and two previous
        // ones give four comparisons, and the matching below settles which proposals hold.
        auto [first, last] = previousCalls.equal_range(hash);
        const Workload *cw = nullptr, *pw = nullptr;
        const DrawCall* c = callOf(queue, current, cc, &cw);
        for (auto it = first; c && it != last; ++it)
            if (const DrawCall* d = callOf(queue, previous, it->second, &pw))
                proposePairs(*cw, *c, cc, *pw, *d, it->second, transformPairs, tilePairs);
    }
    matchProposedTransforms(queue, current, previous, transformPairs, m, prevMap, changedWorkloads);
    matchProposedTiles(wc, wp, m, prevMap, tilePairs, tilesMatched);
}

}  // namespace PRISMO
