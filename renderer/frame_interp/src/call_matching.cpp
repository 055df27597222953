/*
 * Builds the keys and scores by which draws and world transforms of two game frames are paired. A
 * draw is reduced to a hash of its render state, triangle count and matrix ids, and
 * buildCallHashMap files it under that hash as a packed projection and call index. For transforms,
 * computeTransformMatch rates one pair, and pickCandidates turns a list of candidate pairs into a
 * one-to-one choice. The lists of taken entries belong to the caller, so choices made earlier stay
 * in force.
 */
#include "renderer/frame_interp/call_matching.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>

#include "renderer/display_lists/row_math.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {

const TransformGroup* worldTransformGroup(const DrawData& data, uint32_t t) {
    if (t >= data.worldTransformGroups.size()) return nullptr;
    uint32_t g = data.worldTransformGroups[t];
    return g < data.transformGroups.size() ? &data.transformGroups[g] : nullptr;
}

// Order counts, because the running value is multiplied before each xor: ids 5, 7 give 7 ^ 165 =
// 162, while 7, 5 give 5 ^ 231 = 226. A transform without a group enters as kMatrixIdNever.
uint32_t matrixIdHash(const DrawData& data, const DrawCall& call) {
    uint32_t h = 0;
    for (uint32_t t = call.minWorldMatrix; t <= call.maxWorldMatrix; t++) {
        const TransformGroup* g = worldTransformGroup(data, t);
        h = (g ? g->matrixId : kMatrixIdNever) ^ (h * 33u);
    }
    return h;
}

uint64_t hashFromCall(const DrawCall& call, uint32_t idHash) {
    const uint32_t words[7] = {uint32_t(call.colorCombiner),
                               uint32_t(call.colorCombiner >> 32),
                               call.otherModeL,
                               call.otherModeH,
                               call.geometryMode,
                               call.triangleCount,
                               idHash};
    uint8_t key[28];
    // Shifting the bytes out lowest first keeps the hash independent of the machine's byte order.
    for (int i = 0; i < 28; i++) key[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    return XXH3_64bits(key, sizeof(key));
}

std::optional<GameCallMap> GameCallMap::pack(uint32_t projection, uint32_t call, bool automatic, bool tiles) {
    if (projection >= kProjectionLimit || call >= kCallLimit) return std::nullopt;
    // Projection 3, call 5 and automatic alone pack to 3 + 5120 + 2^30 = 0x40001403.
    return GameCallMap{projection | (call << 10) | (uint32_t(automatic) << 30) | (uint32_t(tiles) << 31)};
}

namespace {

bool groupIsAutomatic(const TransformGroup& g) {
    return g.matrixId == kMatrixIdAuto || (g.matrixId != kMatrixIdNever && g.settings[kSettingOrdering] == 1);
}

}  // namespace

void buildCallHashMap(uint32_t projectionIndex, const Workload& workload, const Projection& projection,
                      CallHashMap& map) {
    const DrawData& data = workload.drawData;
    uint32_t count = std::min<size_t>(projection.gameCallCount, projection.gameCalls.size());
    for (uint32_t c = 0; c < count; c++) {
        const DrawCall& call = projection.gameCalls[c].callDesc;
        bool automatic = false, tiles = false;
        // One group in the inclusive matrix range is enough to set a flag for the whole draw.
        for (uint32_t t = call.minWorldMatrix; t <= call.maxWorldMatrix; t++) {
            const TransformGroup* g = worldTransformGroup(data, t);
            automatic = automatic || (g && groupIsAutomatic(*g));
            tiles = tiles || (g && g->settings[kSettingTile] != 0);
        }
        std::optional<GameCallMap> entry = GameCallMap::pack(projectionIndex, c, automatic, tiles);
        if (entry) map.emplace(hashFromCall(call, matrixIdHash(data, call)), *entry);
    }
}

namespace {

glm::vec4 screenPosition(const glm::vec4& p, const glm::mat4& viewProj) {
    glm::vec4 q = rowTransform(p, viewProj);
    return std::abs(q.w) >= 1e-6f ? q / q.w : q;
}

}  // namespace

TransformMatch computeTransformMatch(const glm::mat4& a, const glm::mat4& bvp, const glm::mat4& c, const glm::mat4& dvp,
                                     const RigidBody* previousBody) {
    TransformMatch result;
    // Determinants of opposite sign mean that one matrix mirrors and the other does not; no
    // rotation leads from one to the other, so the pair is turned down.
    if (rowDeterminant(extract3x3(a)) * rowDeterminant(extract3x3(c)) < 0.0f) return result;
    // With c at x = 10 and a last step of 2, the prediction is 12, so a at 13 is 1 away instead of
    // 3.
    glm::vec4 predicted = c[3] + (previousBody ? previousBody->linearDelta : glm::vec4(0.0f));
    result.distance = glm::length(glm::vec3(a[3] - predicted));
    // Sums 1 - cos over the three axes: 0 when aligned, 2 for a quarter turn about one axis.
    result.rotation = 0.0f;
    for (int i = 0; i < 3; i++)
        result.rotation += 1.0f - glm::dot(glm::normalize(rowXYZ(a, i)), glm::normalize(rowXYZ(c, i)));
    glm::vec4 p = screenPosition(c[3], dvp), q = screenPosition(a[3], bvp);
    result.screenDistance = glm::length(glm::vec3(q - p));
    result.valid = true;
    return result;
}

std::vector<MatchCandidate> pickCandidates(std::vector<MatchCandidate> candidates, std::vector<bool>& currentTaken,
                                           std::vector<bool>& previousTaken) {
    // Best first, ties in input order. Once (0,1) is taken, (0,2) and (1,1) both fall away, even
    // if that leaves current 1 unpaired.
    std::stable_sort(candidates.begin(), candidates.end());
    std::vector<MatchCandidate> taken;
    for (const MatchCandidate& c : candidates) {
        if (c.current >= currentTaken.size() || c.previous >= previousTaken.size()) continue;
        if (currentTaken[c.current] || previousTaken[c.previous]) continue;
        currentTaken[c.current] = previousTaken[c.previous] = true;
        taken.push_back(c);
    }
    return taken;
}

}  // namespace PRISMO
