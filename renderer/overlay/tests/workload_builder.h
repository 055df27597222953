#pragma once
// Synthetic workloads for the debugger's tests: pairs, projections and calls with just the records the debugger
// reads, laid out the way the state hub lays them out.
#include <glm/glm.hpp>
#include <initializer_list>

#include "renderer/display_lists/workload.h"

namespace PRISMO::test {

class WorkloadBuilder {
public:
    Workload workload;

    uint32_t pair(uint32_t colorAddress = 0, uint32_t depthAddress = 0) {
        FramebufferPair pair;
        pair.colorImage.address = colorAddress;
        pair.colorImage.siz = 2;
        pair.depthImage.address = depthAddress;
        workload.fbPairs.push_back(pair);
        return workload.fbPairCount++;
    }

    uint32_t projection(Projection::Type type, uint32_t transformsIndex = 0) {
        FramebufferPair& p = lastPair();
        Projection projection;
        projection.type = type;
        projection.transformsIndex = transformsIndex;
        p.projections.push_back(projection);
        return p.projectionCount++;
    }

    GameCall& call() {
        FramebufferPair& p = lastPair();
        Projection& projection = p.projections[p.projectionCount - 1];
        GameCall call;
        call.callDesc.callIndex = workload.gameCallCount++;
        call.rspIndexStart = uint32_t(workload.drawData.faceIndices.size());
        call.rdpIndexStart = uint32_t(workload.drawData.rawTrianglePositions.size() / 4);
        p.gameCallCount++;
        projection.gameCalls.push_back(call);
        projection.gameCallCount++;
        return projection.gameCalls.back();
    }

    // Screen-space corners (x, y, depth) of a triangle of a Perspective or Orthographic call, in face order.
    void triangle3D(GameCall& call, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        DrawData& d = workload.drawData;
        for (const glm::vec3& corner : {a, b, c}) {
            d.faceIndices.push_back(uint32_t(d.interpreterScreenPositions.size()));
            d.interpreterScreenPositions.push_back({corner.x, corner.y, corner.z});
        }
        call.callDesc.triangleCount++;
    }

    // A triangle that a call of a Rectangle or Triangle projection carries itself.
    void triangle2D(GameCall& call, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        DrawData& d = workload.drawData;
        for (const glm::vec3& corner : {a, b, c})
            d.rawTrianglePositions.insert(d.rawTrianglePositions.end(), {corner.x, corner.y, corner.z, 1.0f});
        call.callDesc.triangleCount++;
    }

    // A rectangle in pixels, recorded in quarter pixels.
    void rect(GameCall& call, float x0, float y0, float x1, float y1) {
        call.callDesc.rect = RdpRect::of(int32_t(x0 * 4), int32_t(y0 * 4), int32_t(x1 * 4), int32_t(y1 * 4));
    }

    // The call's sampled tiles, each with its native-sampler word.
    void tiles(GameCall& call, std::initializer_list<uint32_t> nativeSamplers) {
        DrawData& d = workload.drawData;
        call.callDesc.tileIndex = uint32_t(d.rdpTiles.size());
        call.callDesc.tileCount = uint32_t(nativeSamplers.size());
        for (uint32_t native : nativeSamplers) {
            interop::RDPTile tile{};
            tile.nativeSampler = native;
            d.rdpTiles.push_back(tile);
            d.callTiles.push_back(DrawCallTile{});
        }
    }

    // Puts the call's first world matrix in a transform group with this id (or in none).
    void worldGroup(GameCall& call, uint32_t matrixId) {
        DrawData& d = workload.drawData;
        call.callDesc.minWorldMatrix = call.callDesc.maxWorldMatrix = uint16_t(d.worldTransformGroups.size());
        d.worldTransformGroups.push_back(uint32_t(d.transformGroups.size()));
        d.worldTransforms.push_back(glm::mat4(1.0f));
        TransformGroup group;
        group.matrixId = matrixId;
        d.transformGroups.push_back(group);
    }

private:
    FramebufferPair& lastPair() { return workload.fbPairs[workload.fbPairCount - 1]; }
};

}  // namespace PRISMO::test
