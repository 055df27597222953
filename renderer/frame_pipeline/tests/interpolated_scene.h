#pragma once
// Hand-built signal-processor scenes of the in-between frame tests: a body of triangles with its own vertex arrays,
// world transform and camera, drawn by one call in a perspective projection of the current framebuffer pair.
#include <glm/glm.hpp>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "workload_builder.h"

namespace prismo_test {

// A translation in the row form (translation in row 3).
inline glm::mat4 moved(float x, float y, float z = 0.0f) {
    glm::mat4 m(1.0f);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// The arrays of a body: model positions (x, y, z per vertex), texture coordinates (s, t per vertex) and one
// colour for all, with `faces`, one world transform and one camera (view, projection and their product) whose
// viewport maps clip units onto console pixels at (scale, translation). The records of lights, fog and look-at are
// none.
struct BodyArrays {
    std::vector<int16_t> positions;
    std::vector<float> texcoords;
    std::vector<uint32_t> faces;
    uint8_t colour[4] = {255, 255, 0, 255};
    glm::mat4 world{1.0f}, view{1.0f}, projection{1.0f}, viewProjection{1.0f};
    interop::RSPViewport viewport{{1, -1, 1}, {0, 0, 0.5f}};
};

inline void writeBody(PRISMO::DrawData& d, const BodyArrays& body) {
    const size_t n = body.positions.size() / 3;
    d.positions = body.positions;
    d.texcoords = body.texcoords;
    d.texcoords.resize(2 * n, 0.0f);
    d.colors.clear();
    for (size_t v = 0; v < n; v++) d.colors.insert(d.colors.end(), body.colour, body.colour + 4);
    for (auto* list : {&d.viewProjIndices, &d.worldIndices, &d.fogIndices, &d.lightIndices, &d.lookAtIndices})
        list->assign(n, 0);
    d.lightCounts.assign(n, 0);
    d.faceIndices = body.faces;
    d.rspViewports = {body.viewport};
    d.viewTransforms = {body.view};
    d.projTransforms = {body.projection};
    d.viewProjTransforms = {body.viewProjection};
    d.worldTransforms = {body.world};
}

// One call drawing every face of the body with `key`, in the pair's perspective projection.
inline PRISMO::GameCall& bodyCall(PRISMO::Workload& w, const interop::RenderParams& key, uint32_t tileCount = 0) {
    PRISMO::FramebufferPair& p = w.currentPair();
    PRISMO::DrawData& d = w.drawData;
    if (!p.inProjection(0, PRISMO::Projection::Type::Perspective))
        p.changeProjection(0, PRISMO::Projection::Type::Perspective);
    PRISMO::GameCall call;
    call.callDesc.callIndex = w.gameCallCount++;
    call.callDesc.triangleCount = uint32_t(d.faceIndices.size() / 3);
    call.callDesc.minWorldMatrix = call.callDesc.maxWorldMatrix = 0;
    call.callDesc.scissorRect = p.scissorRect;
    call.callDesc.otherModeH = key.omH;
    call.callDesc.otherModeL = key.omL;
    call.callDesc.tileIndex = uint32_t(d.rdpTiles.size());
    call.callDesc.tileCount = tileCount;
    call.shaderDesc = key;
    d.rdpParams.resize(w.gameCallCount, blankRDP());
    d.renderParams.resize(w.gameCallCount, key);
    d.renderParams[call.callDesc.callIndex] = key;
    d.rdpTiles.resize(d.rdpTiles.size() + tileCount);
    d.gpuTiles.resize(d.rdpTiles.size());
    d.callTiles.resize(d.rdpTiles.size());
    p.addGameCall(call);
    PRISMO::Projection& last = p.projections[p.projectionCount - 1];
    last.callsRect = p.scissorRect;
    return last.gameCalls[last.gameCallCount - 1];
}

// One signal-processor triangle (0, 0), (16, 0), (0, 16) in model units, its world transform moving it to (x, 4);
// identity view-projection and a viewport that maps clip units onto console pixels (y down); drawn by one call with
// `key` in the current pair.
inline PRISMO::GameCall& modelTriangleCall(PRISMO::Workload& w, float x, const interop::RenderParams& key) {
    BodyArrays body;
    body.positions = {0, 0, 0, 16, 0, 0, 0, 16, 0};
    body.faces = {0, 1, 2};
    body.world = moved(x, 4);
    writeBody(w.drawData, body);
    return bodyCall(w, key);
}

}  // namespace prismo_test
