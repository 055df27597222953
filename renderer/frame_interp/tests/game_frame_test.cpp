/*
 * Checks how a GameFrame gathers its workloads into scenes and how match pairs its workloads,
 * transforms, cameras and vertices with those of the frame before. WorkloadBuilder fills a queue
 * slot with transforms, cameras and draw calls, and Frames holds the queue, the two frames and the
 * outputs of a match. Most tests list the workload indices and scenes by hand, call match, and
 * read the maps stored under the current workload's slot. Set is tested separately, since it
 * derives the scenes itself.
 */
#include "renderer/frame_interp/game_frame.h"

#include <gtest/gtest.h>

#include <memory>

#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO::game_frame_test {
namespace {

// Ordering and vertex mode are the settings that these tests vary; the others keep the defaults of
// TransformGroup.
TransformGroup group(uint32_t id, uint8_t ordering = 1, uint8_t vertexMode = 0) {
    TransformGroup g;
    g.matrixId = id;
    g.settings[kSettingOrdering] = ordering;
    g.settings[kSettingVertex] = vertexMode;
    return g;
}

// A workload of one framebuffer pair; world transform t uses group t, camera v group cameraGroups[v].
struct WorkloadBuilder {
    Workload& w;
    uint32_t slot;

    // Clears whatever the slot held, then gives it a single framebuffer pair. The same colour
    // image address and width are used for all slots, so the pairs do not differ unless a test
    // changes them.
    WorkloadBuilder(WorkloadSlots& queue, uint32_t index) : w(queue[index]), slot(index) {
        w.reset();
        w.drawData = DrawData();
        w.fbPairs.assign(1, FramebufferPair());
        w.fbPairCount = 1;
        w.fbPairs[0].colorImage.address = 0x100000;
        w.fbPairs[0].colorImage.width = 320;
    }
    uint32_t addGroup(const TransformGroup& g) {
        w.drawData.transformGroups.push_back(g);
        return uint32_t(w.drawData.transformGroups.size() - 1);
    }
    uint32_t addTransform(const glm::mat4& m, const TransformGroup& g) {
        w.drawData.worldTransforms.push_back(m);
        w.drawData.worldTransformGroups.push_back(addGroup(g));
        // The transform's vertices start at the present end of worldIndices. A test that adds one
        // transform first and fills the indices afterwards therefore gives it all of them,
        // starting at 0.
        w.drawData.worldTransformVertexStarts.push_back(uint32_t(w.drawData.worldIndices.size()));
        return uint32_t(w.drawData.worldTransforms.size() - 1);
    }
    uint32_t addCamera(const glm::mat4& view, const TransformGroup& g) {
        // The projection count is stored apart from the vector and has to follow it. The returned
        // triple (slot, pair, projection) is what a scene stores.
        glm::mat4 proj(1.0f);
        w.drawData.viewTransforms.push_back(view);
        w.drawData.projTransforms.push_back(proj);
        // The projection is the identity, so the combined matrix equals the view.
        w.drawData.viewProjTransforms.push_back(rowMultiply(view, proj));
        w.drawData.viewProjTransformGroups.push_back(addGroup(g));
        return uint32_t(w.drawData.viewTransforms.size() - 1);
    }
    // A projection of the given type drawing one call per listed transform.
    GameIndices::Projection addProjection(uint32_t camera, Projection::Type type, std::vector<uint32_t> transforms) {
        FramebufferPair& pair = w.fbPairs[0];
        Projection p;
        p.type = type;
        p.transformsIndex = camera;
        for (uint32_t t : transforms) {
            GameCall call;
            // Equal minimum and maximum tie the call to one transform. With the same triangle
            // count everywhere, calls cannot be told apart by their size.
            call.callDesc.minWorldMatrix = call.callDesc.maxWorldMatrix = uint16_t(t);
            call.callDesc.triangleCount = 2;
            p.addGameCall(call);
        }
        pair.projections.push_back(p);
        pair.projectionCount = uint32_t(pair.projections.size());
        return {slot, 0, pair.projectionCount - 1};
    }
};

struct Frames {
    std::unique_ptr<WorkloadSlots> queue = std::make_unique<WorkloadSlots>();
    GameFrame previous, current;
    std::set<uint32_t> changed;
    bool tilesMatched = false;

    // Slots whose vertices moved are collected in changed, which match fills along with
    // tilesMatched.
    void match() { current.match(*queue, previous, changed, tilesMatched); }
};

glm::mat4 at(float x) { return matrixTranslation(glm::vec3(x, 0.0f, 0.0f)); }

TEST(GameFrameMatch, TransformsPairByIdInOrder) {
    Frames f;
    WorkloadBuilder p(*f.queue, 0), c(*f.queue, 1);
    // Ordering 0 pairs equal ids in sequence: the first two current transforms take previous 0 and
    // 1, and the third finds no partner left.
    for (float x : {1.0f, 2.0f}) p.addTransform(at(x), group(7, 0));
    p.addTransform(at(9), group(kMatrixIdAuto));
    for (float x : {1.5f, 2.5f, 3.5f}) c.addTransform(at(x), group(7, 0));
    // This one shares id 7 but has another ordering, so it stays unmatched. That is also why the
    // id map below holds three entries for 7 and not four.
    c.addTransform(at(4), group(7, 2));
    c.addTransform(at(5), group(kMatrixIdNever));
    f.previous.workloadIndices = {0};
    f.current.workloadIndices = {1};
    f.match();
    const GameFrameMap::WorkloadMap& m = f.current.workloadMaps[1];
    ASSERT_TRUE(m.prevWorkloadValid);
    EXPECT_EQ(m.prevWorkloadIndex, 0u);
    ASSERT_EQ(m.transformMaps.size(), 5u);
    EXPECT_TRUE(m.transformMaps[0].matched && m.transformMaps[1].matched);
    EXPECT_EQ(m.transformMaps[0].prevIndex, 0u);
    EXPECT_EQ(m.transformMaps[1].prevIndex, 1u);
    for (int t : {2, 3, 4}) EXPECT_FALSE(m.transformMaps[t].matched) << t;
    // Just the transform with the never id is listed as unidentified; an id that finds no partner
    // is not enough.
    EXPECT_EQ(m.unidentifiedTransforms, std::vector<uint32_t>{4});
    EXPECT_EQ(m.transformIdMap.count(7), 3u);
    EXPECT_TRUE(f.changed.empty());
}

TEST(GameFrameMatch, ExtraWorkloadsHaveNoPrevious) {
    Frames f;
    // The temporary builder is used for its constructor alone, which prepares the slot in the
    // queue.
    for (int i = 0; i < 3; i++) WorkloadBuilder(*f.queue, i);
    f.previous.workloadIndices = {0};
    // Workloads pair by their position in the list: slot 1 comes first and gets slot 0, while slot
    // 2 has no counterpart.
    f.current.workloadIndices = {1, 2};
    f.match();
    EXPECT_TRUE(f.current.workloadMaps[1].prevWorkloadValid);
    EXPECT_FALSE(f.current.workloadMaps[2].prevWorkloadValid);
}

// The first match starts a new body (one valid decomposition, component blend); the second carries it over.
TEST(GameFrameMatch, RigidBodiesCarryOverFromTheMatchedPreviousFrame) {
    Frames f;
    GameFrame frames[3];
    for (int i = 0; i < 3; i++) {
        // Slot i belongs to frame i and places the object at x = i, so it moves one unit per
        // frame.
        WorkloadBuilder(*f.queue, i).addTransform(at(float(i)), group(3, 0));
        frames[i].workloadIndices = {uint32_t(i)};
    }
    frames[1].match(*f.queue, frames[0], f.changed, f.tilesMatched);
    const RigidBody& first = frames[1].workloadMaps[1].transformMaps[0].rigidBody;
    // The body holds two decompositions and currentDecomposition selects the newer, so XOR with 1
    // reaches the other one.
    EXPECT_FALSE(first.decompositions[first.currentDecomposition ^ 1].valid);
    EXPECT_FALSE(first.linear);  // first step after standing still
    // The body is taken from the maps of frames[1], so that frame must have been matched before it
    // serves as the previous one here.
    frames[2].match(*f.queue, frames[1], f.changed, f.tilesMatched);
    const RigidBody& second = frames[2].workloadMaps[2].transformMaps[0].rigidBody;
    EXPECT_TRUE(second.decompositions[0].valid && second.decompositions[1].valid);
    EXPECT_TRUE(second.linear);
    // Halfway between x = 1 and x = 2 is 1.5, which shows the second step being blended.
    EXPECT_FLOAT_EQ(second.lerp(0.5f, at(1), at(2), true)[3][0], 1.5f);
}

TEST(GameFrameMatch, VertexDeltasOnlyWhenPositionsMoved) {
    for (bool moved : {false, true}) {
        Frames f;
        WorkloadBuilder p(*f.queue, 0), c(*f.queue, 1);
        for (WorkloadBuilder* b : {&p, &c}) {
            b->addTransform(at(0), group(5, 0, 1));
            // Two indices under one transform, with two positions of three components. The 9s in
            // velocities are markers that reveal whether match wrote to the list.
            b->w.drawData.worldIndices = {0, 0};
            b->w.drawData.positions = {1, 2, 3, 4, 5, 6};
            b->w.drawData.velocities = {9, 9, 9, 9, 9, 9};
        }
        // The first component moves by 2 - 1 = 1. The last goes from 6 to -32768, a difference of
        // -32774, which wraps in 16 bits to -32774 + 65536 = 32762.
        if (moved) c.w.drawData.positions = {2, 2, 3, 4, 5, -32768};
        f.previous.workloadIndices = {0};
        f.current.workloadIndices = {1};
        f.match();
        EXPECT_EQ(f.changed.count(1), moved ? 1u : 0u);
        // Without movement the markers survive and the slot is not reported. With movement the
        // whole list is rewritten, including zeros for components that stayed put.
        std::vector<int16_t> want = moved ? std::vector<int16_t>{1, 0, 0, 0, 0, 32762} : std::vector<int16_t>(6, 9);
        EXPECT_EQ(c.w.drawData.velocities, want);
    }
}

TEST(GameFrameScenes, DifferentDepthImagesSplitScenes) {
    auto queue = std::make_unique<WorkloadSlots>();
    WorkloadBuilder b(*queue, 0);
    b.w.fbPairs.resize(2, b.w.fbPairs[0]);
    b.w.fbPairCount = 2;
    for (FramebufferPair& pair : b.w.fbPairs) pair.depthUpdate = true;
    b.w.fbPairs[1].depthImage.address = 0x200000;
    // The checks build on one another. Different depth images separate the pairs while both update
    // depth; once one stops updating, the depth image no longer counts.
    EXPECT_FALSE(GameFrame::areFramebufferPairsCompatible(*queue, {0, 0}, {0, 1}));
    b.w.fbPairs[1].depthUpdate = false;
    EXPECT_TRUE(GameFrame::areFramebufferPairsCompatible(*queue, {0, 0}, {0, 1}));
    b.w.fbPairs[1].colorImage.width = 640;
    EXPECT_FALSE(GameFrame::areFramebufferPairsCompatible(*queue, {0, 0}, {0, 1}));
    EXPECT_TRUE(GameFrame::areFramebufferPairsCompatible(*queue, {0, 1}, {0, 1}));
    // Pair 7 is past the two that exist, and an index out of range gives false.
    EXPECT_FALSE(GameFrame::areFramebufferPairsCompatible(*queue, {0, 0}, {0, 7}));
}

TEST(GameFrameScenes, CamerasPairByTheirGroup) {
    struct Case {
        uint32_t currentId, previousId;
        bool matched;
    };
    // Two never ids do not pair even though they are equal, whereas an automatic id accepts a
    // previous camera with id 12. Two different explicit ids do not pair.
    const Case cases[] = {
        {kMatrixIdNever, kMatrixIdNever, false}, {kMatrixIdAuto, 12, true}, {12, 12, true}, {12, 13, false}};
    for (const Case& k : cases) {
        Frames f;
        WorkloadBuilder p(*f.queue, 0), c(*f.queue, 1);
        GameScene ps{{p.addProjection(p.addCamera(at(0), group(k.previousId)), Projection::Type::Perspective, {})}};
        GameScene cs{{c.addProjection(c.addCamera(at(1), group(k.currentId)), Projection::Type::Perspective, {}),
                      c.addProjection(c.addCamera(at(5), group(kMatrixIdNever)), Projection::Type::Perspective, {})}};
        f.previous.workloadIndices = {0};
        f.current.workloadIndices = {1};
        f.previous.perspectiveScenes = {ps};
        f.current.perspectiveScenes = {cs};
        f.match();
        const auto& maps = f.current.workloadMaps[1].viewProjMaps;
        ASSERT_EQ(maps.size(), 2u);
        EXPECT_EQ(maps[0].matched, k.matched);
        // The second projection has no counterpart: it shares the first camera's record when that one matched.
        EXPECT_EQ(maps[1].matched, k.matched);
    }
}

// The same object drawn twice with identical state: four proposals, the nearest pairs taken first.
TEST(GameFrameScenes, RepeatedObjectsPairWithTheirNearestCounterpart) {
    Frames f;
    WorkloadBuilder p(*f.queue, 0), c(*f.queue, 1);
    // By drawing order ca would go with pa, but by distance 11 belongs to 10 and 1 belongs to 0,
    // so the expected pairs are crossed.
    uint32_t pa = p.addTransform(at(0), group(kMatrixIdAuto)), pb = p.addTransform(at(10), group(kMatrixIdAuto));
    uint32_t ca = c.addTransform(at(11), group(kMatrixIdAuto)), cb = c.addTransform(at(1), group(kMatrixIdAuto));
    // The negative x scale flips the handedness, so this transform must stay unmatched.
    uint32_t mirrored = c.addTransform(matrixScale(glm::vec3(-1.0f, 1.0f, 1.0f)), group(kMatrixIdAuto));
    // This becomes previous transform 2, drawn by the literal 2 below. It sits at the origin like
    // the mirrored one, so the mirrored transform does not go unmatched for want of a nearby
    // partner.
    p.addTransform(at(0), group(kMatrixIdAuto));
    GameScene ps{
        {p.addProjection(p.addCamera(at(0), group(kMatrixIdAuto)), Projection::Type::Perspective, {pa, pb, 2})}};
    GameScene cs{
        {c.addProjection(c.addCamera(at(0), group(kMatrixIdAuto)), Projection::Type::Perspective, {ca, cb, mirrored})}};
    f.previous.workloadIndices = {0};
    f.current.workloadIndices = {1};
    f.previous.perspectiveScenes = {ps};
    f.current.perspectiveScenes = {cs};
    f.match();
    const auto& maps = f.current.workloadMaps[1].transformMaps;
    ASSERT_TRUE(maps[ca].matched && maps[cb].matched);
    EXPECT_EQ(maps[ca].prevIndex, pb);
    EXPECT_EQ(maps[cb].prevIndex, pa);
    EXPECT_FALSE(maps[mirrored].matched);
}

TEST(GameFrameScenes, PerspectiveNeverPairsWithOrthographic) {
    Frames f;
    WorkloadBuilder p(*f.queue, 0), c(*f.queue, 1);
    // Ids and views are the same in both frames; the projection type, and with it the scene list,
    // is the one difference.
    GameScene ps{{p.addProjection(p.addCamera(at(0), group(kMatrixIdAuto)), Projection::Type::Orthographic, {})}};
    GameScene cs{{c.addProjection(c.addCamera(at(0), group(kMatrixIdAuto)), Projection::Type::Perspective, {})}};
    f.previous.workloadIndices = {0};
    f.current.workloadIndices = {1};
    f.previous.orthographicScenes = {ps};
    f.current.perspectiveScenes = {cs};
    f.match();
    EXPECT_FALSE(f.current.workloadMaps[1].viewProjMaps[0].matched);
}

// Scenes gather projections with equal cameras; lights reach perspective projections once, however often the
// workload is set; matching state from an earlier use is gone.
TEST(GameFrameSet, ScenesLightsAndFreshMaps) {
    Frames f;
    WorkloadBuilder w(*f.queue, 2);
    const uint32_t a = w.addCamera(at(1), group(kMatrixIdAuto));
    const uint32_t b = w.addCamera(at(2), group(kMatrixIdAuto));
    // Camera a is used by projections 0 and 2, with camera b in between, so grouping has to reach
    // across neighbours. Projections 3 and 4 also use camera a but have other types, and must not
    // join its perspective scene.
    w.addProjection(a, Projection::Type::Perspective, {});
    w.addProjection(b, Projection::Type::Perspective, {});
    w.addProjection(a, Projection::Type::Perspective, {});
    w.addProjection(a, Projection::Type::Orthographic, {});
    w.addProjection(a, Projection::Type::Rectangle, {});
    w.w.pointLights.assign(2, interop::PointLight{});
    // Stale results are planted here so that the checks after set can tell that it cleared them.
    f.current.matched = true;
    f.current.workloadMaps[2].prevWorkloadValid = true;
    for (int round = 0; round < 2; round++) {
        // No builder prepared slot 7, and it is expected to be dropped from the list.
        f.current.set(*f.queue, {2, 7});
        EXPECT_EQ(f.current.workloadIndices, std::vector<uint32_t>{2});
        EXPECT_FALSE(f.current.matched);
        EXPECT_FALSE(f.current.workloadMaps[2].prevWorkloadValid);
        ASSERT_EQ(f.current.perspectiveScenes.size(), 2u);
        EXPECT_EQ(f.current.perspectiveScenes[0].projections.size(), 2u);
        EXPECT_EQ(f.current.perspectiveScenes[0].projections[1].projectionIndex, 2u);
        EXPECT_EQ(f.current.perspectiveScenes[1].projections[0].projectionIndex, 1u);
        ASSERT_EQ(f.current.orthographicScenes.size(), 1u);
        const std::vector<Projection>& projections = w.w.fbPairs[0].projections;
        // The second round would give 4 if set added the lights to the earlier count.
        for (uint32_t k : {0u, 1u, 2u}) EXPECT_EQ(projections[k].pointLightCount, 2u) << round << " " << k;
        EXPECT_EQ(projections[3].pointLightCount, 0u);
    }
}

}  // namespace
}  // namespace PRISMO::game_frame_test
