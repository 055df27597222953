/*
 * Exercises the processors that turn a matched pair of game frames into the transforms, tiles and
 * cameras of one sub-frame, together with the inverse transpose and the cached normal matrices
 * they rely on. Scene builds both frames by hand, so the processors run without the matching step.
 * The tests call process first, which fills slot 1 of the processed workloads, and then upload,
 * which hands pointers into those results to a sink. Expected values come from hand arithmetic or
 * from a file of reference matrices.
 */
#include "renderer/frame_interp/frame_processors.h"

#include <gtest/gtest.h>

#include <memory>

#include "matrix_cases.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {
namespace {

using test::nearlyEqual;

// Keeps one outer entry per submit call, so a test can check how often something was submitted as
// well as what. The uploads are copied, but their data pointers still refer to the processor's
// results.
struct RecordingSink : ProcessorUploadSink {
    std::vector<std::vector<ProcessorUpload>> submitted;
    void submit(const std::vector<ProcessorUpload>& uploads) override { submitted.push_back(uploads); }
};

// Slot 0 holds the previous game frame, slot 1 the current one; the current frame's maps are filled by hand.
struct Scene {
    std::unique_ptr<WorkloadSlots> queue = std::make_unique<WorkloadSlots>();
    std::unique_ptr<ProcessedSlots> processed = std::make_unique<ProcessedSlots>();
    GameFrame previous, current;

    // Gives both slots one framebuffer pair and marks slot 0 as the valid predecessor of slot 1.
    // The entries that pair single transforms, tiles or cameras are left to the tests.
    Scene() {
        previous.workloadIndices = {0};
        current.workloadIndices = {1};
        for (Workload& w : *queue) {
            w.fbPairs.assign(1, FramebufferPair());
            w.fbPairCount = 1;
        }
        GameFrameMap::WorkloadMap& m = current.workloadMaps[1];
        m.prevWorkloadIndex = 0;
        m.prevWorkloadValid = true;
    }
    // The result holds raw pointers into this Scene, which must outlive it. Passing false for
    // withPrevious gives a null previous frame. The last value, 1.5, is the widening: the
    // projection tests expect x to shrink by 1 / 1.5 = 2/3.
    ProcessParams params(float cur, float prev, bool withPrevious = true) {
        return {queue.get(), processed.get(), &current, withPrevious ? &previous : nullptr, cur, prev, 1.5f};
    }
    // World transform a in the previous frame, b in the current, matched through a body that has seen both.
    void addMatchedTransform(const glm::mat4& a, const glm::mat4& b, uint8_t positionMode) {
        (*queue)[0].drawData.worldTransforms.push_back(a);
        (*queue)[1].drawData.worldTransforms.push_back(b);
        // The body sees the matrices in time order: a is decomposed, the step from a to b is
        // judged, and b is decomposed last so that it is the newest state when the processor
        // blends.
        GameFrameMap::TransformMap map;
        map.rigidBody.updateDecomposition(a, true);
        map.rigidBody.updateLinear(a, b, positionMode);
        map.rigidBody.updateAngular(a, b, 1, 1, 1);
        map.rigidBody.updateDecomposition(b, true);
        // Both slots grow by one transform per call, so the newest entry of slot 0 is the partner
        // of the newest entry of slot 1, and the map lands at that same index.
        map.prevIndex = uint32_t((*queue)[0].drawData.worldTransforms.size() - 1);
        map.matched = true;
        current.workloadMaps[1].transformMaps.push_back(map);
    }
};

TEST(InverseTranspose, ScaledAndTranslated) {
    // Translation sits in the fourth vec4, as for row vectors. The inverse transpose therefore has
    // the reciprocal scales on its diagonal and -t / s in the last component of the first three:
    // -5 / 2 = -2.5, -6 / 3 = -2, -7 / 4 = -1.75.
    glm::mat4 m(glm::vec4(2, 0, 0, 0), glm::vec4(0, 3, 0, 0), glm::vec4(0, 0, 4, 0), glm::vec4(5, 6, 7, 1));
    glm::mat4 want(glm::vec4(0.5f, 0, 0, -2.5f), glm::vec4(0, 1.0f / 3.0f, 0, -2), glm::vec4(0, 0, 0.25f, -1.75f),
                   glm::vec4(0, 0, 0, 1));
    EXPECT_TRUE(nearlyEqual(inverseTranspose(m), want, 1e-6f));
}

// A flattened shadow (zero y scale) used to give NaN normals; the cofactors stay finite.
TEST(InverseTranspose, ZeroScaleAxisStaysFinite) {
    // The zero y scale makes the determinant zero, so dividing by it would give infinities or NaN.
    glm::mat4 flat = rowMultiply(matrixScale(glm::vec3(2.0f, 0.0f, 3.0f)), matrixTranslation(glm::vec3(1, 2, 3)));
    glm::mat4 n = inverseTranspose(flat);
    EXPECT_FALSE(matrixIsNaN(n));
    // An infinity is not a NaN, so finiteness is checked separately for each element.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_TRUE(std::isfinite(n[r][c]));
    EXPECT_EQ(n[1][1], 6.0f);  // the cofactor of the flattened axis: 2 * 3 * 1
}

// Successive updates of one list: each names the transforms (by index into `pool`) and how many inversions it
// takes. -0.0 and 0.0 differ bit for bit, so a sign change inverts again (harmless; never a stale normal).
TEST(NormalMatrices, OnlyChangedTransformsAreInvertedAgain) {
    // Entry 2 is singular, which puts the zero-determinant path through the cache too. Entries 3
    // and 4 differ just in the sign of a zero.
    const glm::mat4 pool[] = {
        matrixTranslation(glm::vec3(1, 2, 3)),
        rowMultiply(matrixScale(glm::vec3(2.0f, 0.5f, 4.0f)), matrixTranslation(glm::vec3(-1, 0, 5))),
        matrixScale(glm::vec3(3.0f, 0.0f, 1.0f)),
        matrixTranslation(glm::vec3(-0.0f, 0.0f, 0.0f)),
        matrixTranslation(glm::vec3(0.0f, 0.0f, 0.0f)),
    };
    struct Step {
        std::vector<int> transforms;
        uint64_t inverted;
    };
    // Each step starts from the list the step before it left, so their order matters. Reuse goes
    // by position, not by value: growing {0, 2} to {0, 2, 1, 1} costs two inversions although both
    // new entries are the same matrix.
    const Step steps[] = {
        {{0, 1}, 2},        // first upload
        {{0, 1}, 0},        // unchanged
        {{0, 2}, 1},        // one changed
        {{0, 2, 1, 1}, 2},  // grown
        {{0, 2}, 0},        // shrunk
        {{0, 2, 1}, 1},     // grown again: the dropped entry is not trusted
        {{3, 2, 1}, 1},    {{4, 2, 1}, 1}, {{}, 0}, {{1}, 1},
    };
    NormalMatrices normals;
    // computed() is a running total over the life of the object, so a step's cost is the
    // difference from the total before it.
    uint64_t before = 0;
    for (size_t s = 0; s < std::size(steps); s++) {
        SCOPED_TRACE(s);
        std::vector<glm::mat4> transforms;
        for (int t : steps[s].transforms) transforms.push_back(pool[t]);
        normals.update(transforms);
        EXPECT_EQ(normals.computed() - before, steps[s].inverted);
        before = normals.computed();
        ASSERT_EQ(normals.normals().size(), transforms.size());
        // Exact comparison: a reused normal has to equal a freshly computed one, so an entry left
        // over from an earlier step would show up here.
        for (size_t i = 0; i < transforms.size(); i++) EXPECT_EQ(normals.normals()[i], inverseTranspose(transforms[i]));
    }
}

// A sub-frame that places the same transforms as the one before (a still body, or no interpolation) inverts none.
TEST(TransformProcessor, StillTransformsAreInvertedOncePerChange) {
    Scene s;
    // The first body stays at x = 1 while the second goes from 0 to 8. Position mode 1 has the
    // second one blended.
    s.addMatchedTransform(matrixTranslation(glm::vec3(1.0f)), matrixTranslation(glm::vec3(1.0f)), 1);
    s.addMatchedTransform(matrixTranslation(glm::vec3(0.0f)), matrixTranslation(glm::vec3(8.0f)), 1);
    TransformProcessor processor;
    const NormalMatrices& normals = (*s.processed)[1].invTWorldTransforms;
    // Without a previous frame both calls place the current transforms, so the first call inverts
    // two and the second none.
    processor.process(s.params(1.0f, 0.75f, false));
    processor.process(s.params(1.0f, 0.75f, false));
    EXPECT_EQ(normals.computed(), 2u);
    // Interpolated sub-frames move the second body only.
    processor.process(s.params(0.5f, 0.25f));
    // The second body was last placed at 8, then moves to 4 at weight 0.5 and to 6 at 0.75. That
    // is one inversion per call, raising the total from 2 to 4.
    processor.process(s.params(0.75f, 0.5f));
    EXPECT_EQ(normals.computed(), 4u);
}

// For 30 -> 120 Hz the sub-frames k = 0..3 draw at (k + 1) / 4 with the previous instant at k / 4; the weights the
// reference file holds are checked here against its float64 blends.
TEST(TransformProcessor, MatchedTransformsFollowTheReferenceBlend) {
    for (test::MatrixCase& c : test::loadMatrixCases("blend")) {
        // Reading a value advances the case, so the order here must follow the file: two matrices,
        // the weight, a flag, then the expected blend.
        glm::mat4 a = c.mat4(), b = c.mat4();
        float t = float(c.take());
        // The flag is taken before the weight is tested, which keeps the reads in step. A weight
        // of 0 is skipped because t - 0.25 would put the previous instant before the previous
        // frame.
        if (c.take() == 0.0 || t == 0.0f) continue;
        glm::mat4 want = c.mat4();
        Scene s;
        s.addMatchedTransform(a, b, 1);
        TransformProcessor processor;
        processor.process(s.params(t, t - 0.25f));
        const ProcessedWorkload& out = (*s.processed)[1];
        ASSERT_EQ(out.interpWorldTransforms.size(), 1u);
        EXPECT_TRUE(nearlyEqual(out.interpWorldTransforms[0], want, 1e-5f)) << c.name << " t " << t;
        // Zero tolerance ties the normals to the blended transform of this sub-frame; normals
        // taken from the game's own transform would differ whenever the blend does.
        EXPECT_TRUE(
            nearlyEqual(out.invTWorldTransforms.normals()[0], inverseTranspose(out.interpWorldTransforms[0]), 0.0f));
    }
}

TEST(TransformProcessor, TeleportedBodyIsNotBlended) {
    Scene s;
    glm::mat4 a = matrixTranslation(glm::vec3(0.0f)), b = matrixTranslation(glm::vec3(300.0f, 0.0f, 0.0f));
    s.addMatchedTransform(a, b, kInterpolateAuto);
    // A precondition for the loop below: in automatic mode the jump of 300 units has to be judged
    // as not linear, otherwise the positions checked there would be blends.
    ASSERT_FALSE(s.current.workloadMaps[1].transformMaps[0].rigidBody.linear);
    TransformProcessor processor;
    for (float w : {0.25f, 0.5f, 0.75f}) {
        processor.process(s.params(w, w - 0.25f));
        EXPECT_EQ((*s.processed)[1].interpWorldTransforms[0][3].x, 300.0f);
        // The previous instant is placed at 300 as well, not at 0, so the jump leaves no movement
        // between the two instants.
        EXPECT_EQ((*s.processed)[1].prevWorldTransforms[0][3].x, 300.0f);
    }
}

TEST(TransformProcessor, UnmatchedWorkloadUploadsTheGameTransforms) {
    Scene s;
    s.addMatchedTransform(matrixTranslation(glm::vec3(1.0f)), matrixTranslation(glm::vec3(2.0f)), 1);
    // The transform's own entry still says matched, so this shows that an invalid previous
    // workload overrules it.
    s.current.workloadMaps[1].prevWorkloadValid = false;
    TransformProcessor processor;
    processor.process(s.params(0.5f, 0.25f));
    const ProcessedWorkload& out = (*s.processed)[1];
    EXPECT_EQ(out.interpWorldTransforms[0], (*s.queue)[1].drawData.worldTransforms[0]);
    EXPECT_EQ(out.prevWorldTransforms[0], (*s.queue)[1].drawData.worldTransforms[0]);
    RecordingSink sink;
    processor.upload(s.params(0.5f, 0.25f), sink);
    ASSERT_EQ(sink.submitted.size(), 1u);
    // One submission carries three uploads, and the normals come last. Their stride of 64 bytes is
    // one 4x4 matrix of 4-byte floats, and the data pointer is the cache's own storage rather than
    // a copy.
    ASSERT_EQ(sink.submitted[0].size(), 3u);
    EXPECT_EQ(sink.submitted[0][2].target, DrawBufferTarget::InvTWorldTransforms);
    EXPECT_EQ(sink.submitted[0][2].count, 1u);
    EXPECT_EQ(sink.submitted[0][2].stride, 64u);
    EXPECT_EQ(sink.submitted[0][2].data, out.invTWorldTransforms.normals().data());
}

TEST(TileProcessor, MatchedTilesMoveFromTheirOrigin) {
    Scene s;
    interop::RDPTile tile{};
    tile.uls = 40.0f;
    tile.lrs = 164.0f;
    (*s.queue)[1].drawData.rdpTiles = {tile, tile};
    TileMap matched;
    // The origin holds the left edge in x and the right edge in z. Both lie 12 below the current
    // tile (40 - 28 and 164 - 152), so at weight 0.25 the tile spans 31 to 155, and at 1 it
    // reaches its current place.
    matched.origin = glm::vec4(28.0f, 0.0f, 152.0f, 0.0f);
    matched.matched = true;
    s.current.workloadMaps[1].tileMaps = {matched, TileMap()};
    TileProcessor processor;
    RecordingSink sink;
    for (int k = 0; k < 4; k++) {
        float w = float(k + 1) / 4.0f;
        processor.process(s.params(w, float(k) / 4.0f));
        const auto& out = (*s.processed)[1].interpRdpTiles;
        EXPECT_EQ(out[0].uls, 28.0f + 12.0f * w);
        EXPECT_EQ(out[0].lrs, 152.0f + 12.0f * w);
        // The second tile has a default, unmatched map and keeps its current coordinates at all
        // four weights.
        EXPECT_EQ(out[1].uls, 40.0f);
    }
    processor.upload(s.params(1.0f, 0.75f), sink);
    ASSERT_EQ(sink.submitted.size(), 1u);
    EXPECT_EQ(sink.submitted[0][0].target, DrawBufferTarget::RdpTiles);
    // With no previous frame the upload submits nothing, so the count stays at one.
    processor.upload(s.params(1.0f, 0.75f, false), sink);
    EXPECT_EQ(sink.submitted.size(), 1u);
}

// A camera with origin and rectangles chosen per case, matched with a turned previous camera.
TEST(ProjectionProcessor, WideningAndCameraBlend) {
    struct Case {
        const char* name;
        Projection::Type type;
        uint16_t origin;
        RdpRect calls;
        float factor;
    };
    const RdpRect full = RdpRect::of(0, 0, 1280, 960), narrow = RdpRect::of(4, 0, 1280, 960);
    // The factor is what the x column of the projection should be multiplied by. A perspective
    // projection whose calls start at x = 4 does not span the scissor and keeps its shape, whereas
    // the orthographic one is squeezed even with calls just 8 wide. An origin of 1024 prevents the
    // squeeze for both types.
    const Case cases[] = {
        {"full-screen perspective", Projection::Type::Perspective, 2048, full, 2.0f / 3.0f},
        {"anchored perspective", Projection::Type::Perspective, 1024, full, 1.0f},
        {"narrower than the scissor", Projection::Type::Perspective, 2048, narrow, 1.0f},
        {"orthographic", Projection::Type::Orthographic, 2048, RdpRect::of(0, 0, 8, 900), 2.0f / 3.0f},
        {"anchored orthographic", Projection::Type::Orthographic, 1024, full, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        glm::mat4 proj(glm::vec4(2, 0, 0, 0), glm::vec4(0, 2, 0, 0), glm::vec4(0, 0, -1, -1), glm::vec4(0, 0, -2, 0));
        glm::mat4 views[2] = {matrixTranslation(glm::vec3(-4, 0, 0)), matrixTranslation(glm::vec3(0, 0, -10))};
        for (int slot : {0, 1}) {
            Workload& w = (*s.queue)[slot];
            w.fbPairs[0].scissorRect = full;
            Projection p;
            p.type = c.type;
            p.callsRect = c.calls;
            w.fbPairs[0].projections = {p};
            w.fbPairs[0].projectionCount = 1;
            w.drawData.viewTransforms = {views[slot]};
            w.drawData.projTransforms = {proj};
            w.drawData.viewProjTransforms = {rowMultiply(views[slot], proj)};
            w.drawData.viewportOrigins = {c.origin};
        }
        GameFrameMap::ViewProjectionMap vp;
        vp.rigidBody.updateLinear(views[0], views[1], 1);
        vp.rigidBody.updateDecomposition(views[1], false);
        vp.matched = true;
        s.current.workloadMaps[1].viewProjMaps = {vp};
        // The triple names workload 1, framebuffer pair 0, projection 0. The scene then goes into
        // the list that fits its projection type.
        GameScene scene{{{1, 0, 0}}};
        (c.type == Projection::Type::Perspective ? s.current.perspectiveScenes
                                                 : s.current.orthographicScenes) = {scene};
        ProjectionProcessor processor;
        // Weights 1 and 0 give the two ends of the blend, so the current view and the previous
        // view must come back unblended.
        processor.process(s.params(1.0f, 0.0f));
        const ProcessedWorkload& out = (*s.processed)[1];
        glm::mat4 squeezed = proj;
        // With row vectors the first component of each row feeds clip-space x, so scaling that
        // column narrows x alone and shows more of the scene sideways.
        for (int r = 0; r < 4; r++) squeezed[r][0] *= c.factor;
        EXPECT_TRUE(nearlyEqual(out.interpProjTransforms[0], squeezed, 1e-6f));
        EXPECT_TRUE(nearlyEqual(out.interpViewTransforms[0], views[1], 1e-6f));
        EXPECT_TRUE(nearlyEqual(out.prevViewTransforms[0], views[0], 1e-6f));
        EXPECT_TRUE(nearlyEqual(out.interpViewProjTransforms[0], rowMultiply(views[1], squeezed), 1e-6f));
        processor.process(s.params(0.25f, 0.0f));
        // A quarter of the way from (-4, 0, 0) to (0, 0, -10): x = -4 * 0.75 = -3 and z = -10 *
        // 0.25 = -2.5. The reference out still points at slot 1, so it sees this second call.
        EXPECT_TRUE(nearlyEqual(glm::vec4(out.interpViewTransforms[0][3]), glm::vec4(-3.0f, 0.0f, -2.5f, 1.0f)));
        RecordingSink sink;
        processor.upload(s.params(0.25f, 0.0f), sink);
        ASSERT_EQ(sink.submitted.size(), 1u);
        EXPECT_EQ(sink.submitted[0][0].data, out.interpViewProjTransforms.data());
    }
}

// The free camera replaces the view and projection of the Perspective projections of the one perspective scene it
// names, before the widening, and is never blended with the game's previous camera; the rest keep the game's.
TEST(ProjectionProcessor, TheDebuggerCameraReplacesOnlyItsScenesPerspectiveProjections) {
    const glm::mat4 gameView = matrixTranslation(glm::vec3(0, 0, -10)), gameProj(2.0f);
    const glm::mat4 cameraView = matrixTranslation(glm::vec3(7, -3, 20));
    glm::mat4 cameraProj(glm::vec4(3, 0, 0, 0), glm::vec4(0, 3, 0, 0), glm::vec4(0, 0, -1, -1), glm::vec4(0, 0, -2, 0));
    struct Case {
        const char* name;
        bool enabled;
        uint32_t sceneIndex;
        bool replaced[3];  // perspective scene 0, perspective scene 1, the orthographic scene
    };
    const Case cases[] = {
        {"camera off", false, 0, {false, false, false}},
        {"first scene", true, 0, {true, false, false}},
        {"second scene", true, 1, {false, true, false}},
        {"no such scene", true, 5, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const RdpRect full = RdpRect::of(0, 0, 1280, 960);
        for (int slot : {0, 1}) {
            Workload& w = (*s.queue)[slot];
            w.fbPairs[0].scissorRect = full;
            w.fbPairs[0].projections.clear();
            for (Projection::Type type :
                 {Projection::Type::Perspective, Projection::Type::Perspective, Projection::Type::Orthographic}) {
                Projection p;
                p.type = type;
                p.callsRect = full;
                // The size before the push gives the projections indices 0, 1 and 2, so output t
                // below belongs to projection t.
                p.transformsIndex = uint32_t(w.fbPairs[0].projections.size());
                w.fbPairs[0].projections.push_back(p);
            }
            w.fbPairs[0].projectionCount = 3;
            w.drawData.viewTransforms.assign(3, gameView);
            w.drawData.projTransforms.assign(3, gameProj);
            w.drawData.viewProjTransforms.assign(3, rowMultiply(gameView, gameProj));
            w.drawData.viewportOrigins.assign(3, 2048);
        }
        (*s.queue)[1].debuggerCamera = {c.enabled, c.sceneIndex, cameraView, cameraProj};
        GameFrameMap::ViewProjectionMap vp;
        // The game camera stands still, so a blend of its two frames gives gameView again and any
        // other view in the output must come from the replacement.
        vp.rigidBody.updateLinear(gameView, gameView, 1);
        vp.rigidBody.updateDecomposition(gameView, false);
        vp.matched = true;
        s.current.workloadMaps[1].viewProjMaps.assign(3, vp);
        // The first two projections are separate perspective scenes, and sceneIndex counts within
        // this list. The orthographic scene cannot be reached by it.
        s.current.perspectiveScenes = {GameScene{{{1, 0, 0}}}, GameScene{{{1, 0, 1}}}};
        s.current.orthographicScenes = {GameScene{{{1, 0, 2}}}};
        // This reports the switch alone: with scene index 5 it is still true, although no
        // projection is replaced.
        EXPECT_EQ(debuggerCameraEnabled(*s.queue, s.current), c.enabled);
        ProjectionProcessor processor;
        processor.process(s.params(0.5f, 0.25f));
        const ProcessedWorkload& out = (*s.processed)[1];
        for (uint32_t t = 0; t < 3; t++) {
            SCOPED_TRACE(t);
            glm::mat4 view = c.replaced[t] ? cameraView : gameView, proj = c.replaced[t] ? cameraProj : gameProj;
            for (int r = 0; r < 4; r++) proj[r][0] *= 2.0f / 3.0f;  // the 1.5 wide screen's widening still applies
            EXPECT_TRUE(nearlyEqual(out.interpViewTransforms[t], view, 1e-5f));
            EXPECT_TRUE(nearlyEqual(out.interpProjTransforms[t], proj, 1e-5f));
            // At previous weight 0.25 a replaced projection still has the free camera as its
            // previous view, so no motion between the game's camera and the free one appears.
            EXPECT_TRUE(nearlyEqual(out.prevViewTransforms[t], view, 1e-5f));
            EXPECT_TRUE(nearlyEqual(out.interpViewProjTransforms[t], rowMultiply(view, proj), 1e-5f));
        }
    }
}

}  // namespace
}  // namespace PRISMO
