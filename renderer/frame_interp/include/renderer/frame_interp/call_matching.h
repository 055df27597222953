#pragma once
// Recognising draw calls, transforms and scrolling tiles of one game frame in the previous one: calls are keyed by
// their render state and the matrix ids they use, proposals are scored geometrically (transforms) or field by
// field (tiles).
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "renderer/frame_interp/rigid_body.h"

namespace PRISMO {

// Indices into TransformGroup::settings.
enum TransformSetting : int {
    kSettingPosition = 0,
    kSettingRotation,
    kSettingScale,
    kSettingSkew,
    kSettingPerspective,
    kSettingVertex,
    kSettingTile,
    kSettingOrdering
};

inline constexpr uint32_t kMatrixIdNever = 0;
inline constexpr uint32_t kMatrixIdAuto = 0xFFFFFFFF;

// The group of world transform t, or null when the workload's arrays do not reach it.
const TransformGroup* worldTransformGroup(const DrawData& data, uint32_t t);

// h = id ^ (h * 33) over the call's world transforms; 0 for an empty range.
uint32_t matrixIdHash(const DrawData& data, const DrawCall& call);
// XXH3-64 of the call's combiner, other modes, geometry mode, triangle count and matrix-id hash.
uint64_t hashFromCall(const DrawCall& call, uint32_t idHash);

// One call of a scene: bits 0..9 projection in the scene, 10..29 call in the projection, 30 automatic transforms,
// 31 interpolated tiles.
struct GameCallMap {
    uint32_t bits = 0;

    static constexpr uint32_t kProjectionLimit = 1u << 10;
    static constexpr uint32_t kCallLimit = 1u << 20;
    // None when an index does not fit its field: such a call stays unmatched rather than aliasing another.
    static std::optional<GameCallMap> pack(uint32_t projection, uint32_t call, bool automatic, bool tiles);
    uint32_t projection() const { return bits & 0x3FF; }
    uint32_t call() const { return (bits >> 10) & 0xFFFFF; }
    bool automatic() const { return (bits >> 30) & 1; }
    bool tiles() const { return (bits >> 31) & 1; }
};

using CallHashMap = std::multimap<uint64_t, GameCallMap>;

void buildCallHashMap(uint32_t projectionIndex, const Workload& workload, const Projection& projection,
                      CallHashMap& map);

struct TransformMatch {
    float distance = 3.4028235e38f;
    float rotation = 3.4028235e38f;
    float screenDistance = 3.4028235e38f;
    bool valid = false;
};

// a, c: current and previous world matrices; bvp, dvp: the current and previous scene cameras.
TransformMatch computeTransformMatch(const glm::mat4& a, const glm::mat4& bvp, const glm::mat4& c, const glm::mat4& dvp,
                                     const RigidBody* previousBody);

struct MatchCandidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    float cost = 0.0f;
    bool operator<(const MatchCandidate& other) const { return cost < other.cost; }
};

// Cheapest first (ties in order of creation); each pair whose two sides are both still free is taken.
// currentTaken and previousTaken are updated; returns the pairs taken, in order.
std::vector<MatchCandidate> pickCandidates(std::vector<MatchCandidate> candidates, std::vector<bool>& currentTaken,
                                           std::vector<bool>& previousTaken);

}  // namespace PRISMO
