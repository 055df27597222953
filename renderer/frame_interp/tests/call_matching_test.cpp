/*
 * Tests the stages of frame matching separately: hashing draw calls, packing their map entries,
 * scoring transforms, choosing among candidates and following tile coordinates. The helpers build
 * small workloads, calls and tiles in which a few fields vary, and the expected values are worked
 * out by hand or by a reference hash.
 */
#include "renderer/frame_interp/call_matching.h"

#include <gtest/gtest.h>

#include "renderer/frame_interp/matrix_functions.h"
#include "renderer/frame_interp/tile_matching.h"

namespace PRISMO {
namespace {

// The defaults allow both automatic transform pairing and tile pairing; the tests switch one off
// through ordering or tileMode.
TransformGroup group(uint32_t id, uint8_t ordering = 1, uint8_t tileMode = 2) {
    TransformGroup g;
    g.matrixId = id;
    g.settings[kSettingOrdering] = ordering;
    g.settings[kSettingTile] = tileMode;
    return g;
}

// World transform t uses group t.
Workload workloadWithGroups(const std::vector<TransformGroup>& groups) {
    Workload w;
    w.drawData.transformGroups = groups;
    for (uint32_t t = 0; t < groups.size(); t++) w.drawData.worldTransformGroups.push_back(t);
    return w;
}

// A last index below first gives a call that covers no world matrix.
DrawCall callOver(uint16_t first, uint16_t last) {
    DrawCall c;
    // The halves differ, so a key that hashed them in the wrong order would not match; the low
    // half goes first.
    c.colorCombiner = 0x5566778811223344ull;
    c.otherModeL = 0x0C192078;
    c.otherModeH = 0xEF102CF0;
    c.geometryMode = 0x00220405;
    c.triangleCount = 12;
    c.minWorldMatrix = first;
    c.maxWorldMatrix = last;
    return c;
}

// Expected keys from python3-xxhash:
//   xxhash.xxh3_64_intdigest(struct.pack('<7I', 0x11223344, 0x55667788, 0x0C192078, 0xEF102CF0, 0x00220405, 12, h))
TEST(CallHash, KeyMatchesTheReferenceHash) {
    Workload w = workloadWithGroups({group(5), group(7)});
    DrawCall call = callOver(0, 1);
    uint32_t h = matrixIdHash(w.drawData, call);
    EXPECT_EQ(h, 162u);
    EXPECT_EQ(hashFromCall(call, h), 0xcc88ca74b843d691ull);
    DrawCall empty = callOver(1, 0);
    EXPECT_EQ(matrixIdHash(w.drawData, empty), 0u);
    EXPECT_EQ(hashFromCall(empty, 0), 0x69c3f954b20b00dfull);
}

TEST(CallHash, MapEntriesCarryTheCallsTransformKinds) {
    struct Case {
        TransformGroup g;
        bool automatic, tiles;
    };
    // An ordering of 0 or 2 stops automatic pairing for an explicit id, and tile mode 0 stops tile
    // pairing. The never id refuses automatic pairing even with ordering 1.
    const Case cases[] = {
        {group(kMatrixIdAuto), true, true},
        {group(7, 1, 0), true, false},
        {group(7, 0), false, true},
        {group(7, 2), false, true},
        {group(kMatrixIdNever, 1, 0), false, false},
    };
    for (const Case& c : cases) {
        Workload w = workloadWithGroups({c.g});
        Projection p;
        p.addGameCall(GameCall{callOver(0, 0)});
        // This call covers no matrix, so it gets another hash and must not disturb the entry
        // checked below.
        p.addGameCall(GameCall{callOver(1, 0)});
        CallHashMap map;
        buildCallHashMap(3, w, p, map);
        ASSERT_EQ(map.size(), 2u);
        // With a single transform the id hash is that transform's matrixId, so it can be passed
        // directly.
        auto it = map.find(hashFromCall(callOver(0, 0), c.g.matrixId));
        ASSERT_NE(it, map.end());
        EXPECT_EQ(it->second.projection(), 3u);
        EXPECT_EQ(it->second.call(), 0u);
        EXPECT_EQ(it->second.automatic(), c.automatic);
        EXPECT_EQ(it->second.tiles(), c.tiles);
    }
}

// Indices wider than their fields would alias other calls; they are left out instead.
TEST(CallHash, IndicesBeyondTheFieldsStayUnmatched) {
    // The largest indices that fit are 1023 for the projection and 0xFFFFF for the call; one more
    // in either gives no entry.
    EXPECT_TRUE(GameCallMap::pack(1023, 0xFFFFF, true, true).has_value());
    EXPECT_FALSE(GameCallMap::pack(1024, 0, false, false).has_value());
    EXPECT_FALSE(GameCallMap::pack(0, 0x100000, false, false).has_value());
    // With every index bit set and automatic off, a field that spilled into the flag would show.
    GameCallMap m = *GameCallMap::pack(1023, 0xFFFFF, false, true);
    EXPECT_EQ(m.projection(), 1023u);
    EXPECT_EQ(m.call(), 0xFFFFFu);
    EXPECT_FALSE(m.automatic());

    Workload w = workloadWithGroups({group(kMatrixIdAuto)});
    Projection p;
    p.addGameCall(GameCall{callOver(0, 0)});
    CallHashMap map;
    buildCallHashMap(1024, w, p, map);
    EXPECT_TRUE(map.empty());
}

TEST(TransformMatch, ScoresAndMirroring) {
    // The offset (3, 4, 0) has length 5, and identity cameras leave the screen distance the same.
    glm::mat4 a = matrixTranslation(glm::vec3(3.0f, 4.0f, 0.0f)), c(1.0f), vp(1.0f);
    TransformMatch m = computeTransformMatch(a, vp, c, vp, nullptr);
    ASSERT_TRUE(m.valid);
    EXPECT_FLOAT_EQ(m.distance, 5.0f);
    EXPECT_FLOAT_EQ(m.rotation, 0.0f);
    EXPECT_FLOAT_EQ(m.screenDistance, 5.0f);

    RigidBody moving;
    // The previous step equals the offset, so the predicted position is exact and the distance
    // drops to 0.
    moving.linearDelta = glm::vec4(3.0f, 4.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(computeTransformMatch(a, vp, c, vp, &moving).distance, 0.0f);

    // Negating one axis changes handedness, which no rotation can do, so the pair is invalid and
    // its distance stays at the largest float.
    TransformMatch mirrored = computeTransformMatch(matrixScale(glm::vec3(-1.0f, 1.0f, 1.0f)), vp, c, vp, nullptr);
    EXPECT_FALSE(mirrored.valid);
    EXPECT_EQ(mirrored.distance, 3.4028235e38f);
}

// The same object drawn twice in both frames: four proposals, cheapest first, then the cheapest disjoint one.
TEST(MatchCandidates, RepeatedObjectsPairCheapestFirst) {
    // The order by cost is (1, 1), (0, 1), (1, 0), (0, 0). The first is taken, the next two each
    // share an index with it, and (0, 0) is left. The choice is greedy: the total is 5.5, although
    // (0, 1) with (1, 0) would cost 3.
    std::vector<MatchCandidate> proposals = {{0, 0, 5.0f}, {0, 1, 1.0f}, {1, 0, 2.0f}, {1, 1, 0.5f}};
    std::vector<bool> current(2), previous(2);
    auto taken = pickCandidates(proposals, current, previous);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].current, 1u);
    EXPECT_EQ(taken[0].previous, 1u);
    EXPECT_EQ(taken[1].current, 0u);
    EXPECT_EQ(taken[1].previous, 0u);

    // Equal costs keep their order of creation; indices outside the arrays are dropped.
    std::vector<bool> c3(3), p3(3);
    // Index 9 is outside the three entries, (2, 1) is taken first, and (0, 1) then finds previous
    // 1 in use.
    taken = pickCandidates({{2, 9, 1.0f}, {2, 1, 1.0f}, {0, 1, 1.0f}}, c3, p3);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].current, 2u);
    EXPECT_EQ(taken[0].previous, 1u);
}

// The s coordinates alone move, at a fixed width of 124; the t coordinates stay 0.
interop::RDPTile tileAt(float s, uint32_t mask, uint32_t clampMirror) {
    interop::RDPTile t{};
    t.uls = s;
    t.lrs = s + 124.0f;
    t.masks = t.maskt = mask;
    t.cms = t.cmt = clampMirror;
    return t;
}

TEST(TileMatching, StepsAcrossWrapsAndJumps) {
    struct Case {
        const char* name;
        uint32_t mask, clampMirror;
        std::vector<float> uls;  // one per frame
        // One entry fewer than uls, since the first frame has no predecessor.
        std::vector<float> delta;
    };
    // In the clamp row the limit is 16: step 15 is taken, 31 - 15 = 16 is refused and 15 kept,
    // then 1 is taken. In the jump row the limit is 64, so 100 - 8 = 92 is refused.
    const Case cases[] = {
        // One texel per frame over a 32-texel mask: the wrap from 124 to 0 keeps the step of 4.
        {"scroll over the mask", 32, 0, {116, 120, 124, 0, 4}, {4, 4, 4, 4}},
        {"mask 0 never takes a step", 0, 0, {0, 4, 8}, {0, 0}},
        {"clamp takes any step below twice the mask", 8, 2, {0, 15, 31, 32}, {15, 15, 1}},
        {"a jump keeps the previous step", 32, 0, {0, 4, 8, 100}, {4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileMap r;
        for (size_t i = 1; i < c.uls.size(); i++) {
            interop::RDPTile t = tileAt(c.uls[i], c.mask, c.clampMirror),
                             u = tileAt(c.uls[i - 1], c.mask, c.clampMirror);
            ASSERT_TRUE(tilesAgree(t, u));
            // Saved because the update overwrites delta, while origin is computed from the step
            // before it.
            glm::vec4 old = r.delta;
            EXPECT_TRUE(updateTileMap(r, t, u));
            EXPECT_EQ(r.delta.x, c.delta[i - 1]) << "frame " << i;
            EXPECT_EQ(r.origin.x, c.uls[i] - old.x);
            EXPECT_TRUE(r.matched);
        }
    }
}

TEST(TileMatching, FieldsThatMustAgree) {
    interop::RDPTile t = tileAt(0, 32, 0), u = t;
    // Address and palette are not compared, so a tile may change them and still pair.
    u.address = 0x1234;
    u.palette = 3;
    EXPECT_TRUE(tilesAgree(t, u));
    // NaN is unequal to itself, so two tiles with NaN shifts do not agree.
    u.shifts = NAN;
    t.shifts = NAN;
    EXPECT_FALSE(tilesAgree(t, u));
    u = t;
    u.cmt = 1;
    EXPECT_FALSE(tilesAgree(t, u));
}

}  // namespace
}  // namespace PRISMO
