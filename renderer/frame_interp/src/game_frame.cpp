/*
 * Links the workloads of one game frame to those of an earlier one, so that what moved between
 * them can be interpolated. set() takes a frame's workload slots and groups their projections into
 * perspective and orthographic scenes that share framebuffer and camera. match() then pairs
 * workloads by position, world transforms by matrix id, and scenes by camera difference, and keeps
 * the results in one map per current slot. Both frames must have gone through set() first, because
 * match() reads the slots and scenes of both. Scenes and maps hold indices into the shared queue,
 * so the slots of both frames must still hold their data during matching.
 */
#include "renderer/frame_interp/game_frame.h"

#include <xxhash.h>

#include <algorithm>

#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {

namespace {

// Returns null for an index out of range. The count in use and the vector's size are both checked,
// since they can differ: with a count of 2 and 5 stored pairs, pair 3 gives null although an
// element exists.
const FramebufferPair* findPair(const WorkloadSlots& queue, uint32_t workload, uint32_t pair) {
    if (workload >= queue.size()) return nullptr;
    const Workload& w = queue[workload];
    if (pair >= w.fbPairCount || pair >= w.fbPairs.size()) return nullptr;
    return &w.fbPairs[pair];
}

bool usesDepth(const FramebufferPair& p) { return p.depthCompare || p.depthUpdate; }

// The camera matrix of a projection from one of its workload's camera arrays; null when out of range.
const glm::mat4* cameraMatrix(const WorkloadSlots& queue, const GameIndices::Projection& p,
                              const std::vector<glm::mat4> DrawData::*array) {
    // A projection that is found also proves p.workloadIndex to be in range, so the queue can be
    // indexed directly below.
    const Projection* proj = findProjection(queue, p);
    if (!proj) return nullptr;
    const std::vector<glm::mat4>& matrices = queue[p.workloadIndex].drawData.*array;
    return proj->transformsIndex < matrices.size() ? &matrices[proj->transformsIndex] : nullptr;
}

// The vertex range [start, end) of world transform t.
bool vertexRange(const DrawData& data, uint32_t t, size_t& start, size_t& end) {
    const std::vector<uint32_t>& starts = data.worldTransformVertexStarts;
    if (t >= starts.size()) return false;
    start = starts[t];
    // The last transform has no successor, so its range runs to the end of worldIndices. With
    // starts {0, 4, 10} and 12 indices, transform 1 covers [4, 10) and transform 2 covers [10,
    // 12).
    end = t + 1 < starts.size() ? starts[t + 1] : data.worldIndices.size();
    // Positions and velocities hold three components per vertex. Checking both here lets
    // updateVertexDeltas index them without further tests.
    return start <= end && end * 3 <= data.positions.size() && end * 3 <= data.velocities.size();
}

// Rewrites c's velocities of transform ct from the position change since pt when the vertices moved.
bool updateVertexDeltas(DrawData& c, const DrawData& p, uint32_t ct, uint32_t pt) {
    // The bounds are set by vertexRange and are valid only when it returns true. The lengths must
    // agree too, because vertex k of one range is compared with vertex k of the other.
    size_t cs, ce, ps, pe;
    if (!vertexRange(c, ct, cs, ce) || !vertexRange(p, pt, ps, pe) || ce - cs != pe - ps) return false;
    size_t bytes = (ce - cs) * 3 * sizeof(int16_t);
    // Equal hashes are taken as unchanged vertices: the stored velocities stay as they are and the
    // caller sees no change. Two empty ranges also end here.
    if (XXH3_64bits(c.positions.data() + cs * 3, bytes) == XXH3_64bits(p.positions.data() + ps * 3, bytes))
        return false;
    // The difference is narrowed to 16 bits and so wraps: a step from 32767 to -32768 gives 1, not
    // a jump of -65535.
    for (size_t k = 0; k < (ce - cs) * 3; k++)
        c.velocities[cs * 3 + k] = int16_t(uint16_t(c.positions[cs * 3 + k]) - uint16_t(p.positions[ps * 3 + k]));
    return true;
}

}  // namespace

// The pointer leads into the queue's own vectors, so it must not be kept across a change to the
// workload's pairs or projections.
const Projection* findProjection(const WorkloadSlots& queue, const GameIndices::Projection& p) {
    const FramebufferPair* pair = findPair(queue, p.workloadIndex, p.fbPairIndex);
    if (!pair || p.projectionIndex >= pair->projectionCount || p.projectionIndex >= pair->projections.size())
        return nullptr;
    return &pair->projections[p.projectionIndex];
}

bool GameFrame::areFramebufferPairsCompatible(const WorkloadSlots& queue, const GameIndices::FramebufferPair& a,
                                              const GameIndices::FramebufferPair& b) {
    // Identical indices are accepted without a lookup. An index out of range is still turned away
    // in isSceneCompatible, where the camera lookup gives null.
    if (a.workloadIndex == b.workloadIndex && a.fbPairIndex == b.fbPairIndex) return true;
    const FramebufferPair* pa = findPair(queue, a.workloadIndex, a.fbPairIndex);
    const FramebufferPair* pb = findPair(queue, b.workloadIndex, b.fbPairIndex);
    if (!pa || !pb) return false;
    // Depth addresses matter only when both pairs test or write depth, so a pair that does neither
    // can share a scene with one that does.
    if (usesDepth(*pa) && usesDepth(*pb) && pa->depthImage.address != pb->depthImage.address) return false;
    return pa->colorImage.address == pb->colorImage.address && pa->colorImage.fmt == pb->colorImage.fmt &&
           pa->colorImage.siz == pb->colorImage.siz && pa->colorImage.width == pb->colorImage.width;
}

// Compares p with the scene's first projection alone. All members are thus measured against the
// same camera, and small differences cannot add up from one member to the next.
bool GameFrame::isSceneCompatible(const WorkloadSlots& queue, const GameScene& scene,
                                  const GameIndices::Projection& p) {
    if (scene.projections.empty()) return false;
    const GameIndices::Projection& f = scene.projections.front();
    if (!areFramebufferPairsCompatible(queue, {f.workloadIndex, f.fbPairIndex}, {p.workloadIndex, p.fbPairIndex}))
        return false;
    for (auto array : {&DrawData::viewTransforms, &DrawData::projTransforms}) {
        const glm::mat4 *a = cameraMatrix(queue, f, array), *b = cameraMatrix(queue, p, array);
        // The negated comparison also rejects a NaN difference, which a plain "greater than" test
        // would let through.
        if (!a || !b || !(matrixDifference(*a, *b) <= 1e-6f)) return false;
    }
    return true;
}

// Transforms without a group or with the automatic id go to neither output, and those with the
// "never" id are listed as unidentified. Others enter the map only when their ordering setting is
// 0. Several transforms may share an id; the multimap keeps them in rising index order, which
// pairById relies on to pair duplicates.
void GameFrame::buildTransformIdMap(const Workload& workload, std::multimap<uint32_t, uint32_t>& idMap,
                                    std::vector<uint32_t>& unidentified) {
    idMap.clear();
    unidentified.clear();
    const DrawData& data = workload.drawData;
    for (uint32_t t = 0; t < data.worldTransforms.size(); t++) {
        const TransformGroup* g = worldTransformGroup(data, t);
        if (!g || g->matrixId == kMatrixIdAuto) continue;
        if (g->matrixId == kMatrixIdNever)
            unidentified.push_back(t);
        else if (g->settings[kSettingOrdering] == 0)
            idMap.emplace(g->matrixId, t);
    }
}

void GameFrame::matchTransform(Workload& c, const Workload& p, GameFrameMap::WorkloadMap& map,
                               const GameFrameMap::WorkloadMap* prevMap, uint32_t ct, uint32_t pt,
                               bool& velocitiesChanged) {
    const DrawData& cd = c.drawData;
    const TransformGroup* g = worldTransformGroup(cd, ct);
    // pairById sizes transformMaps to the current world transforms, so the check of ct also covers
    // the read of worldTransforms[ct] below.
    if (!g || ct >= map.transformMaps.size() || pt >= p.drawData.worldTransforms.size() ||
        pt >= map.prevTransformsUsed.size())
        return;
    GameFrameMap::TransformMap& r = map.transformMaps[ct];
    // The earlier state of the rigid body must be copied in before the updates, which would
    // otherwise start from a fresh one at every frame.
    if (prevMap && pt < prevMap->transformMaps.size()) r.rigidBody = prevMap->transformMaps[pt].rigidBody;
    const glm::mat4& a = p.drawData.worldTransforms[pt];
    const glm::mat4& b = cd.worldTransforms[ct];
    r.rigidBody.updateLinear(a, b, g->settings[kSettingPosition]);
    r.rigidBody.updateAngular(a, b, g->settings[kSettingRotation], g->settings[kSettingScale],
                              g->settings[kSettingSkew]);
    r.rigidBody.updatePerspective(a, b, g->settings[kSettingPerspective]);
    r.rigidBody.updateDecomposition(b, g->decompose != 0);
    r.prevIndex = pt;
    r.matched = true;
    map.prevTransformsUsed[pt] = true;
    // The flag is only ever raised here, so one variable can gather the outcome of many calls.
    if (g->settings[kSettingVertex] != 0 && updateVertexDeltas(c.drawData, p.drawData, ct, pt))
        velocitiesChanged = true;
}

namespace {

// The first compatible scene takes the projection, so the result depends on the order of the
// calls. A projection whose camera matrices are out of range matches no scene and opens its own.
void placeInScene(const WorkloadSlots& queue, std::vector<GameScene>& scenes, const GameIndices::Projection& p) {
    for (GameScene& scene : scenes) {
        if (GameFrame::isSceneCompatible(queue, scene, p)) {
            scene.projections.push_back(p);
            return;
        }
    }
    scenes.push_back(GameScene{{p}});
}

}  // namespace

void GameFrame::set(WorkloadSlots& queue, const std::vector<uint32_t>& indices) {
    matched = false;
    perspectiveScenes.clear();
    orthographicScenes.clear();
    workloadIndices.clear();
    for (uint32_t w : indices) {
        // Slots out of range are dropped, and later ones move up: {0, 9, 2} with 4 slots becomes
        // {0, 2}. match() pairs frames by these positions.
        if (w < queue.size()) workloadIndices.push_back(w);
    }
    for (uint32_t w : workloadIndices) {
        const Workload& workload = queue[w];
        const uint32_t pairs = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
        for (uint32_t j = 0; j < pairs; j++) {
            const FramebufferPair& pair = workload.fbPairs[j];
            const uint32_t projections = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
            for (uint32_t k = 0; k < projections; k++) {
                const Projection::Type type = pair.projections[k].type;
                if (type == Projection::Type::Perspective) placeInScene(queue, perspectiveScenes, {w, j, k});
                if (type == Projection::Type::Orthographic) placeInScene(queue, orthographicScenes, {w, j, k});
            }
        }
    }
    presetScene = PresetScene();
    // A workload set again (paused and drawn once more) already gave its projections their lights.
    for (const GameScene& scene : perspectiveScenes) {
        for (const GameIndices::Projection& p : scene.projections) {
            // These indices come from the bounded loops above, so they need no new check.
            Projection& projection = queue[p.workloadIndex].fbPairs[p.fbPairIndex].projections[p.projectionIndex];
            if (projection.pointLightCount != 0) continue;
            for (const interop::PointLight& light : queue[p.workloadIndex].pointLights) {
                projection.addPointLight(light);
            }
        }
    }
    // Maps from an earlier match no longer fit the new slots. With matched already false,
    // matchedMap() returns null until match() runs again.
    workloadMaps = {};
}

const GameFrameMap::WorkloadMap* GameFrame::matchedMap(uint32_t slot) const {
    if (!matched || slot >= workloadMaps.size() || !workloadMaps[slot].prevWorkloadValid) return nullptr;
    return &workloadMaps[slot];
}

void GameFrame::pairById(WorkloadSlots& queue, const GameFrame& prevFrame, size_t position,
                         std::set<uint32_t>& changedWorkloads) {
    uint32_t cs = workloadIndices[position], ps = prevFrame.workloadIndices[position];
    if (cs >= queue.size() || ps >= queue.size()) return;
    Workload &c = queue[cs], &p = queue[ps];
    GameFrameMap::WorkloadMap& m = workloadMaps[cs];
    // Starts from an empty map, then sizes the arrays to the two workloads, since matchTransform
    // skips any index that lies outside them.
    m = GameFrameMap::WorkloadMap();
    m.prevWorkloadIndex = ps;
    m.prevWorkloadValid = true;
    m.viewProjMaps.resize(c.drawData.viewProjTransforms.size());
    m.transformMaps.resize(c.drawData.worldTransforms.size());
    m.tileMaps.resize(c.drawData.rdpTiles.size());
    m.prevTransformsUsed.assign(p.drawData.worldTransforms.size(), false);
    m.prevTilesUsed.assign(p.drawData.rdpTiles.size(), false);
    buildTransformIdMap(c, m.transformIdMap, m.unidentifiedTransforms);
    std::multimap<uint32_t, uint32_t> previousIds;
    std::vector<uint32_t> ignored;
    buildTransformIdMap(p, previousIds, ignored);
    // Null when the earlier frame's slot was not itself paired; rigid bodies then start without
    // history.
    const GameFrameMap::WorkloadMap* prevMap = prevFrame.matchedMap(ps);
    bool changed = false;
    auto ci = m.transformIdMap.begin();
    auto pi = previousIds.begin();
    // Walks both sorted maps together, moving past the smaller id and pairing equal ids one to
    // one. With current ids 5, 5, 7 and previous ids 5, 7, 7, the first 5s pair, the second 5 is
    // passed over, and 7 pairs with the first 7.
    while (ci != m.transformIdMap.end() && pi != previousIds.end()) {
        if (ci->first < pi->first)
            ++ci;
        else if (pi->first < ci->first)
            ++pi;
        else
            matchTransform(c, p, m, prevMap, (ci++)->second, (pi++)->second, changed);
    }
    if (changed) changedWorkloads.insert(cs);
}

// Scores every current scene against every previous one by the view and projection matrices of
// their first projections, then hands the chosen pairs to matchScene.
void GameFrame::pairScenes(WorkloadSlots& queue, const GameFrame& prevFrame, const std::vector<GameScene>& current,
                           const std::vector<GameScene>& previous, std::set<uint32_t>& changedWorkloads,
                           bool& tilesMatched) {
    std::vector<MatchCandidate> candidates;
    for (uint32_t a = 0; a < current.size(); a++)
        for (uint32_t b = 0; b < previous.size(); b++) {
            if (current[a].projections.empty() || previous[b].projections.empty()) continue;
            const GameIndices::Projection &f = current[a].projections.front(), &g = previous[b].projections.front();
            float cost = 0.0f;
            for (auto array : {&DrawData::viewTransforms, &DrawData::projTransforms}) {
                const glm::mat4 *x = cameraMatrix(queue, f, array), *y = cameraMatrix(queue, g, array);
                // A missing matrix does not drop the candidate but gives it a cost at the top of
                // the float range; two missing matrices add up to infinity.
                cost += x && y ? matrixDifference(*x, *y) : 3.4028235e38f;
            }
            candidates.push_back({a, b, cost});
        }
    std::vector<bool> currentTaken(current.size()), previousTaken(previous.size());
    for (const MatchCandidate& c : pickCandidates(candidates, currentTaken, previousTaken))
        matchScene(queue, prevFrame, current[c.current], previous[c.previous], changedWorkloads, tilesMatched);
}

void GameFrame::match(WorkloadSlots& queue, const GameFrame& prevFrame, std::set<uint32_t>& changedWorkloads,
                      bool& tilesMatched) {
    tilesMatched = false;
    matched = true;
    changedWorkloads.clear();
    for (GameFrameMap::WorkloadMap& m : workloadMaps) m = GameFrameMap::WorkloadMap();
    // Workloads beyond the shorter frame's count get no partner.
    size_t positions = std::min(workloadIndices.size(), prevFrame.workloadIndices.size());
    // pairById replaces the slot's whole map, so it must run before the scenes are paired, or it
    // would wipe what that step stores there.
    for (size_t i = 0; i < positions; i++) pairById(queue, prevFrame, i, changedWorkloads);
    pairScenes(queue, prevFrame, perspectiveScenes, prevFrame.perspectiveScenes, changedWorkloads, tilesMatched);
    pairScenes(queue, prevFrame, orthographicScenes, prevFrame.orthographicScenes, changedWorkloads, tilesMatched);
}

}  // namespace PRISMO
