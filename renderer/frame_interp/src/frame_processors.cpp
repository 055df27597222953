/*
 * Blends the matched cameras, world transforms and texture tiles of two game frames into the
 * values one drawn sub-frame uses, and lists them for upload. Each processor's process step fills
 * the per-workload output and its upload step passes raw pointers into that output to the sink, so
 * process must run first and the vectors must not change while the sink reads them. The maps made
 * by GameFrame::match decide what is blended; whatever has no match keeps its current value.
 * Cameras and world transforms are computed at two weights, one for this sub-frame and one for the
 * picture before it.
 */
#include "renderer/frame_interp/frame_processors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/display_lists/row_math.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {

// The inverse transpose equals the cofactors divided by the determinant. Near zero the division is
// left out: a uniform scale of 0.004 has determinant 6.4e-8, below kMatrixEpsilon, and its
// cofactors still point normals the right way, only with another length.
glm::mat4 inverseTranspose(const glm::mat4& m) {
    glm::mat4 cofactors = rowCofactors(m);
    float det = rowDeterminant(m);
    return std::abs(det) >= kMatrixEpsilon ? cofactors * (1.0f / det) : cofactors;
}

void NormalMatrices::update(const std::vector<glm::mat4>& transforms) {
    // Taken before the resize, since slots added by it have no computed normal yet and must not be
    // skipped on a chance byte match.
    const size_t kept = std::min(sources_.size(), transforms.size());
    sources_.resize(transforms.size());
    normals_.resize(transforms.size());
    for (size_t i = 0; i < transforms.size(); i++) {
        // Compares bytes, not values, so 0 and -0 count as a change; that costs one needless
        // computation but never leaves an outdated normal.
        if (i < kept && std::memcmp(&sources_[i], &transforms[i], sizeof(glm::mat4)) == 0) continue;
        sources_[i] = transforms[i];
        normals_[i] = inverseTranspose(transforms[i]);
        computed_++;
    }
}

namespace {

// Null means nothing to blend with: no previous frame, a slot outside the maps, or a previous slot
// that is not valid.
const GameFrameMap::WorkloadMap* matchedWorkload(const ProcessParams& p, uint32_t w) {
    if (!p.prevFrame || w >= p.curFrame->workloadMaps.size()) return nullptr;
    const GameFrameMap::WorkloadMap& m = p.curFrame->workloadMaps[w];
    return m.prevWorkloadValid && m.prevWorkloadIndex < p.workloadQueue->size() ? &m : nullptr;
}

// Widening for screens wider than 4:3: a full-width perspective picture or an unanchored orthographic one.
float horizontalFactor(const ProcessParams& p, const FramebufferPair& pair, const Projection& proj, uint16_t origin,
                       bool perspective) {
    if (origin != 2048) return 1.0f;
    if (perspective) {
        const RdpRect &calls = proj.callsRect, &scissor = pair.scissorRect;
        bool spans = calls.ulx <= scissor.ulx && calls.lrx >= scissor.lrx;
        bool wide = int64_t(calls.lrx) - calls.ulx > int64_t(calls.lry) - calls.uly;
        if (!spans || !wide) return 1.0f;
    }
    // With an aspectRatioScale of 4/3 this is 0.75, which draws the picture's content narrower and
    // lets more of the scene in at the sides.
    return 1.0f / p.aspectRatioScale;
}

// With row vectors, column 0 alone produces clip-space x, so height, depth and w stay as they
// were.
void scaleColumn0(glm::mat4& m, float c) {
    for (int r = 0; r < 4; r++) m[r][0] *= c;
}

}  // namespace

void ProjectionProcessor::process(const ProcessParams& p) {
    for (uint32_t w : p.curFrame->workloadIndices) {
        if (w >= p.workloadQueue->size()) continue;
        const DrawData& d = (*p.workloadQueue)[w].drawData;
        ProcessedWorkload& out = (*p.processed)[w];
        // Starting from the current matrices gives the projections that processScene skips valid
        // entries, and sizes the lists it writes into by index.
        out.interpViewTransforms = out.prevViewTransforms = d.viewTransforms;
        out.interpProjTransforms = out.prevProjTransforms = d.projTransforms;
        out.interpViewProjTransforms = out.prevViewProjTransforms = d.viewProjTransforms;
    }
    for (size_t i = 0; i < p.curFrame->perspectiveScenes.size(); i++)
        processScene(p, p.curFrame->perspectiveScenes[i], i, true);
    // Indices start again at 0 here, so a scene index alone does not identify a scene; the
    // debugger camera check therefore also asks for perspective.
    for (size_t i = 0; i < p.curFrame->orthographicScenes.size(); i++)
        processScene(p, p.curFrame->orthographicScenes[i], i, false);
}

bool debuggerCameraEnabled(const WorkloadSlots& queue, const GameFrame& frame) {
    for (uint32_t w : frame.workloadIndices)
        if (w < queue.size() && queue[w].debuggerCamera.enabled) return true;
    return false;
}

void ProjectionProcessor::processScene(const ProcessParams& p, const GameScene& scene, uint64_t sceneIndex,
                                       bool perspective) {
    for (const GameIndices::Projection& triple : scene.projections) {
        const Projection* proj = findProjection(*p.workloadQueue, triple);
        if (!proj || proj->callsRect.isNull()) continue;
        const Workload& workload = (*p.workloadQueue)[triple.workloadIndex];
        const DrawData& d = workload.drawData;
        uint32_t t = proj->transformsIndex;
        ProcessedWorkload& out = (*p.processed)[triple.workloadIndex];
        if (t >= d.viewTransforms.size() || t >= d.projTransforms.size() || t >= out.interpViewTransforms.size())
            continue;
        // Without a recorded origin, 2048 is assumed, the one value with which horizontalFactor
        // can widen.
        uint16_t origin = t < d.viewportOrigins.size() ? d.viewportOrigins[t] : 2048;
        float c = horizontalFactor(p, workload.fbPairs[triple.fbPairIndex], *proj, origin, perspective);
        glm::mat4 view = d.viewTransforms[t], projM = d.projTransforms[t];
        const WorkloadCamera& camera = workload.debuggerCamera;
        if (camera.enabled && perspective && proj->type == Projection::Type::Perspective &&
            camera.sceneIndex == sceneIndex) {
            view = camera.viewMatrix;
            projM = camera.projMatrix;
        }
        // Done after the camera choice, so the debugger's projection is widened like the game's.
        scaleColumn0(projM, c);
        // Equal by default, so an unmatched camera shows no motion between the two weights.
        glm::mat4 prevView = view, prevProj = projM;
        // A free camera is not blended with the game's previous camera.
        const GameFrameMap::WorkloadMap* m = camera.enabled ? nullptr : matchedWorkload(p, triple.workloadIndex);
        if (m && t < m->viewProjMaps.size() && m->viewProjMaps[t].matched) {
            const GameFrameMap::ViewProjectionMap& vp = m->viewProjMaps[t];
            const DrawData& pd = (*p.workloadQueue)[m->prevWorkloadIndex].drawData;
            if (vp.prevIndex < pd.viewTransforms.size() && vp.prevIndex < pd.projTransforms.size()) {
                const glm::mat4& a = pd.viewTransforms[vp.prevIndex];
                // Must come before the next line, which overwrites view, the blend's end point;
                // prevProj and projM below depend on the same order.
                prevView = vp.rigidBody.lerp(p.prevFrameWeight, a, view, true);
                view = vp.rigidBody.lerp(p.curFrameWeight, a, view, true);
                // When the view is blended neither in position nor in rotation, the new projection
                // applies at once at both weights.
                if (vp.rigidBody.linear || vp.rigidBody.angular) {
                    glm::mat4 pp = pd.projTransforms[vp.prevIndex];
                    // The previous projection gets the same factor on a local copy. Blending an
                    // unscaled one with one scaled by 0.75 would make the picture's width change
                    // from sub-frame to sub-frame.
                    scaleColumn0(pp, c);
                    prevProj = lerpMatrix(pp, projM, p.prevFrameWeight);
                    projM = lerpMatrix(pp, projM, p.curFrameWeight);
                }
            }
        }
        out.interpViewTransforms[t] = view;
        out.interpProjTransforms[t] = projM;
        out.prevViewTransforms[t] = prevView;
        out.prevProjTransforms[t] = prevProj;
        // Multiplied from the blended parts instead of blending the two products, so the combined
        // matrix agrees with the separate view and projection.
        out.interpViewProjTransforms[t] = rowMultiply(view, projM);
        out.prevViewProjTransforms[t] = rowMultiply(prevView, prevProj);
    }
}

void ProjectionProcessor::upload(const ProcessParams& p, ProcessorUploadSink& sink) {
    uploads.clear();
    for (uint32_t w : p.curFrame->workloadIndices) {
        if (w >= p.workloadQueue->size()) continue;
        const ProcessedWorkload& out = (*p.processed)[w];
        uint64_t count =
            std::min((*p.workloadQueue)[w].drawData.viewProjTransforms.size(), out.interpViewProjTransforms.size());
        // Of the matrices computed here, only the blended view-projection is uploaded, at 64 bytes
        // for 16 floats.
        uploads.push_back(
            {w, out.interpViewProjTransforms.data(), 0, count, 64, 4, DrawBufferTarget::ViewProjTransforms});
    }
    if (!uploads.empty()) sink.submit(uploads);
}

void TransformProcessor::process(const ProcessParams& p) {
    for (uint32_t w : p.curFrame->workloadIndices) {
        if (w >= p.workloadQueue->size()) continue;
        const DrawData& d = (*p.workloadQueue)[w].drawData;
        ProcessedWorkload& out = (*p.processed)[w];
        out.interpWorldTransforms.clear();
        out.prevWorldTransforms.clear();
        const GameFrameMap::WorkloadMap* m = matchedWorkload(p, w);
        // Set exactly when m is, so the test of m below also guards pd.
        const DrawData* pd = m ? &(*p.workloadQueue)[m->prevWorkloadIndex].drawData : nullptr;
        for (size_t i = 0; i < d.worldTransforms.size(); i++) {
            const glm::mat4& b = d.worldTransforms[i];
            glm::mat4 now = b, before = b;
            if (m && i < m->transformMaps.size() && m->transformMaps[i].matched &&
                m->transformMaps[i].prevIndex < pd->worldTransforms.size()) {
                const GameFrameMap::TransformMap& tm = m->transformMaps[i];
                const glm::mat4& a = pd->worldTransforms[tm.prevIndex];
                // Weights 0.5 now and 0.25 before, on a linearly blended x going from 10 to 14,
                // give 12 and 11: the difference is the motion since the last drawn picture.
                now = tm.rigidBody.lerp(p.curFrameWeight, a, b, true);
                before = tm.rigidBody.lerp(p.prevFrameWeight, a, b, true);
            }
            out.interpWorldTransforms.push_back(now);
            out.prevWorldTransforms.push_back(before);
        }
        // Normals follow the blended transforms, and those that did not change since the last
        // update are not computed again.
        out.invTWorldTransforms.update(out.interpWorldTransforms);
    }
}

void TransformProcessor::upload(const ProcessParams& p, ProcessorUploadSink& sink) {
    uploads.clear();
    for (uint32_t w : p.curFrame->workloadIndices) {
        if (w >= p.workloadQueue->size()) continue;
        const ProcessedWorkload& out = (*p.processed)[w];
        // One count serves all three lists, because process fills the first two together and sizes
        // the normals after them.
        uint64_t count = out.interpWorldTransforms.size();
        uploads.push_back({w, out.interpWorldTransforms.data(), 0, count, 64, 4, DrawBufferTarget::WorldTransforms});
        uploads.push_back({w, out.prevWorldTransforms.data(), 0, count, 64, 4, DrawBufferTarget::PrevWorldTransforms});
        uploads.push_back(
            {w, out.invTWorldTransforms.normals().data(), 0, count, 64, 4, DrawBufferTarget::InvTWorldTransforms});
    }
    if (!uploads.empty()) sink.submit(uploads);
}

void TileProcessor::process(const ProcessParams& p) {
    // Leaves older tiles in the output; upload applies the same tests, so they are not sent.
    if (!p.prevFrame) return;
    for (uint32_t w : p.curFrame->workloadIndices) {
        const GameFrameMap::WorkloadMap* m = w < p.workloadQueue->size() ? matchedWorkload(p, w) : nullptr;
        if (!m) continue;
        const std::vector<interop::RDPTile>& tiles = (*p.workloadQueue)[w].drawData.rdpTiles;
        std::vector<interop::RDPTile>& out = (*p.processed)[w].interpRdpTiles;
        out = tiles;
        for (size_t i = 0; i < tiles.size() && i < m->tileMaps.size(); i++) {
            if (!m->tileMaps[i].matched) continue;
            // The start is the map's origin, not the previous tile, so that a wrapped tile keeps
            // scrolling the same way. With origin -2 and current 2, weight 0.5 gives 0.
            const glm::vec4& o = m->tileMaps[i].origin;
            glm::vec4 cur(tiles[i].uls, tiles[i].ult, tiles[i].lrs, tiles[i].lrt);
            glm::vec4 v = o + (cur - o) * p.curFrameWeight;
            out[i].uls = v.x;
            out[i].ult = v.y;
            out[i].lrs = v.z;
            out[i].lrt = v.w;
        }
    }
}

void TileProcessor::upload(const ProcessParams& p, ProcessorUploadSink& sink) {
    uploads.clear();
    if (!p.prevFrame) return;
    for (uint32_t w : p.curFrame->workloadIndices) {
        // Workloads without a match got no blended tiles in process, so they are left out here.
        if (w >= p.workloadQueue->size() || !matchedWorkload(p, w)) continue;
        const std::vector<interop::RDPTile>& tiles = (*p.processed)[w].interpRdpTiles;
        uploads.push_back({w, tiles.data(), 0, tiles.size(), 64, 4, DrawBufferTarget::RdpTiles});
    }
    if (!uploads.empty()) sink.submit(uploads);
}

}  // namespace PRISMO
