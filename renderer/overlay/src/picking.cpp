/*
 * Finds the game calls drawn under a point of the picture, nearest first. callsUnderPoint walks
 * framebuffer pairs, projections and calls in order, tests rectangles by their edges and the rest
 * triangle by triangle, and sorts the hits by depth. Rectangles have no depth of their own here,
 * so they get one from their place in the drawing order. callExists checks whether a set of
 * indices still names a call of a given workload.
 */
#include "renderer/overlay/picking.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {
namespace {

// A call under the point; the smaller depth is the nearer.
struct Candidate {
    CallIndices indices;
    float depth = 0.0f;
};

// Edges inclusive; a rectangle whose corners are swapped holds no point.
bool rectContains(const RdpRect& rect, int32_t x, int32_t y) {
    if (rect.lrx < rect.ulx || rect.lry < rect.uly) return false;
    return rect.ulx <= x && x <= rect.lrx && rect.uly <= y && y <= rect.lry;
}

// One triangle's corner: screen x, y and depth.
glm::vec3 corner(const Projection& projection, const GameCall& call, const DrawData& data, uint32_t vertex) {
    // Vertices that went through the viewport are found by way of the face indices; the others lie
    // in face order, four floats each, of which the fourth is not needed here.
    if (projection.usesViewport()) {
        const interop::float3& p = data.interpreterScreenPositions[data.faceIndices[call.rspIndexStart + vertex]];
        return {p.x, p.y, p.z};
    }
    const float* p = &data.rawTrianglePositions[size_t(call.rdpIndexStart + vertex) * 4];
    return {p[0], p[1], p[2]};
}

// The interpolated depth of the first triangle, in face order, that covers the point within [0, 1]. Degenerate
// triangles give non-finite weights, which fail every test.
std::optional<float> firstHitDepth(const Projection& projection, const GameCall& call, const DrawData& data,
                                   glm::vec2 point) {
    for (uint32_t t = 0; t < call.callDesc.triangleCount; t++) {
        const glm::vec3 a = corner(projection, call, data, 3 * t);
        const glm::vec3 b = corner(projection, call, data, 3 * t + 1);
        const glm::vec3 c = corner(projection, call, data, 3 * t + 2);
        const glm::vec2 w = barycentricCoordinates(point, glm::vec2(a), glm::vec2(b), glm::vec2(c));
        if (!(w.x >= 0.0f && w.y >= 0.0f && w.x + w.y <= 1.0f)) continue;
        // w.x weighs b and w.y weighs c: depths 0.2, 0.4 and 0.6 with weights 0.25 and 0.5 give
        // 0.45.
        const float depth = a.z + (b.z - a.z) * w.x + (c.z - a.z) * w.y;
        // A depth out of range does not end the search; a later triangle of the call may still
        // count.
        if (depth >= 0.0f && depth <= 1.0f) return depth;
    }
    return std::nullopt;
}

}  // namespace

bool callExists(const Workload& workload, const CallIndices& indices) {
    // Each index is checked before it is used to reach the next level, so the order of the tests
    // matters.
    if (indices.framebufferPairIndex >= workload.fbPairCount) return false;
    const FramebufferPair& pair = workload.fbPairs[indices.framebufferPairIndex];
    if (indices.projectionIndex >= pair.projectionCount) return false;
    return indices.callIndex < pair.projections[indices.projectionIndex].gameCallCount;
}

std::vector<CallIndices> callsUnderPoint(const Workload& workload, glm::vec2 point) {
    // Rectangles are compared in quarter pixels: 10.3 becomes 41.
    const int32_t qx = int32_t(std::lround(point.x * 4.0f));
    const int32_t qy = int32_t(std::lround(point.y * 4.0f));
    const float total = float(workload.gameCallCount);
    std::vector<Candidate> candidates;
    uint32_t counter = 0;
    for (uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                const GameCall& call = projection.gameCalls[k];
                if (projection.type == Projection::Type::Rectangle) {
                    // A later rectangle comes out nearer: of 10 calls, the one at place 3 gets 0.7
                    // and the one at place 8 gets 0.2.
                    if (rectContains(call.callDesc.rect, qx, qy))
                        candidates.push_back({{p, j, k}, 1.0f - float(counter + k) / total});
                } else if (const std::optional<float> depth =
                               firstHitDepth(projection, call, workload.drawData, point)) {
                    candidates.push_back({{p, j, k}, *depth});
                }
            }
            // Counts triangle calls too, so a rectangle's place is its place among all calls.
            counter += projection.gameCallCount;
        }
    }
    // Stable, so calls of equal depth stay in drawing order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });
    std::vector<CallIndices> calls;
    std::set<CallIndices> listed;
    for (const Candidate& candidate : candidates) {
        if (listed.insert(candidate.indices).second) calls.push_back(candidate.indices);
    }
    return calls;
}

}  // namespace PRISMO
