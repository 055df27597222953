// One hand-encoded scene per family gives the same workload; the rows around it vary one thing at a time.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder.h"

namespace PRISMO::test {
namespace {

// Encodes small display lists for several microcode families, runs them through the interpreter
// and compares the resulting workload with values worked out by hand. Scene puts a viewport, two
// matrices and three vertices into RDRAM; its prologue makes them current, the test adds the
// commands it is about, and finish closes and runs the list. A full sync hands the workload on to
// the seam's advanced list, which is where frame looks, while a list without one leaves it in
// current. The last test skips Scene and feeds raw RDP commands directly.
constexpr uint32_t kColor = 0x100000, kDepth = 0x200000, kViewport = 0x300000, kProjection = 0x300040,
                   kModelView = 0x300080, kVertices = 0x310000, kList = 0x400000;
constexpr int16_t kVerts[3][3] = {{0, 0, 0}, {40, 0, 0}, {0, 30, 0}};
constexpr float kTx = 10, kTy = -5;

// Holds one harness and the memory one list needs. The order of use is prologue, extra commands,
// finish, frame. Each encoder starts writing at kList again, so a second prologue on the same
// scene would overwrite the first.
struct Scene {
    Harness h;
    uint32_t family;
    explicit Scene(uint32_t f) : family(f) {
        h.useFamily(f);
        Rdram& r = h.rdram;
        // Scale first, then translation, both in quarter pixels: 4 is one pixel per clip unit and
        // (640, 480) puts the origin at pixel (160, 120).
        const int16_t vp[8] = {4, 4, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; i++) r.half(kViewport + i * 2, uint16_t(vp[i]));
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // The translation sits in the last row, since the microcode multiplies row vectors from
        // the left.
        const float translate[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {kTx, kTy, 0, 1}};
        r.matrix(kProjection, identity);
        r.matrix(kModelView, translate);
        for (int i = 0; i < 3; i++) r.vertex(kVertices + i * 16, kVerts[i][0], kVerts[i][1], kVerts[i][2]);
    }
    Encoder encoder() { return Encoder{family, h.rdram, kList}; }
    // Images, scissor, viewport, matrices and three vertices; the caller adds draws and the end.
    Encoder prologue() {
        Encoder e = encoder();
        e.colorImage(kColor, 320);
        e.depthImage(kDepth);
        e.scissor(0, 0, 1280, 960);
        // The viewport and both matrices come before the vertices because the vertices are
        // transformed when they are loaded; set later, they would not affect these three.
        e.viewport(kViewport);
        e.matrix(kProjection, true);
        e.matrix(kModelView, false);
        e.vertices(kVertices, 3, 0);
        return e;
    }
    void finish(Encoder& e) {
        e.fullSync();
        e.end();
        h.run(kList);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. With no advanced
    // workload, at(0) then throws instead of reading outside the vector.
    const Workload& frame() {
        EXPECT_EQ(h.seam.advanced.size(), 1u);
        return *h.seam.advanced.at(0);
    }
};

class SceneByFamily : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SceneByFamily, OneTriangleGivesTheSameWorkload) {
    Scene s(GetParam());
    Encoder e = s.prologue();
    // Set before the triangle, as a draw is recorded with the combiner that is current at that
    // moment.
    e.combine(0x00121824, 0xFF33FFFF);
    e.triangle(0, 1, 2);
    s.finish(e);
    const Workload& w = s.frame();

    ASSERT_EQ(w.fbPairCount, 1u);
    const FramebufferPair& pair = w.fbPairs[0];
    EXPECT_EQ(pair.colorImage.address, kColor);
    EXPECT_EQ(pair.colorImage.width, 320);
    EXPECT_EQ(pair.depthImage.address, kDepth);
    EXPECT_EQ(pair.flushReason, FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    ASSERT_EQ(pair.projectionCount, 1u);
    // The projection matrix is the identity, so w stays 1 and the projection is classed as
    // orthographic.
    EXPECT_EQ(pair.projections[0].type, Projection::Type::Orthographic);
    ASSERT_EQ(pair.projections[0].gameCallCount, 1u);
    const GameCall& call = pair.projections[0].gameCalls[0];
    EXPECT_EQ(call.callDesc.triangleCount, 1u);

    const DrawData& d = w.drawData;
    ASSERT_EQ(d.vertexCount(), 3u);
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
    // Start values beyond any screen position, so the first vertex replaces all four.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (int i = 0; i < 3; i++) {
        // The recorded positions are the model's own integers; the translation only shows in the
        // screen positions checked below.
        for (int k = 0; k < 3; k++) EXPECT_EQ(d.positions[i * 3 + k], kVerts[i][k]);
        // Viewport formula: translate + scale * clip / w, y flipped; scale (4, 4) and translation (640, 480) are
        // quarter pixels.
        const float x = 640 * 0.25f + 4 * 0.25f * (kVerts[i][0] + kTx);
        // For vertex 2, (0, 30), this gives x = 160 + 10 = 170 and y = 120 - 25 = 95. The three
        // corners are (170, 125), (210, 125) and (170, 95).
        const float y = 480 * 0.25f + 4 * 0.25f * -(kVerts[i][1] + kTy);
        EXPECT_FLOAT_EQ(d.interpreterScreenPositions[i].x, x);
        EXPECT_FLOAT_EQ(d.interpreterScreenPositions[i].y, y);
        EXPECT_FLOAT_EQ(d.interpreterScreenPositions[i].z, 511.0f / 1024.0f * 0 + 511.0f / 1024.0f);
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    // The upper left edge is truncated to a quarter pixel, while the lower right is rounded up to
    // a whole pixel before scaling. Here the result is (680, 380, 840, 500), which already lies
    // inside the scissor.
    const RdpRect expected = RdpRect::of(int32_t(std::trunc(left * 4)), int32_t(std::trunc(top * 4)),
                                         int32_t(std::ceil(right) * 4), int32_t(std::ceil(bottom) * 4))
                                 .intersection(RdpRect::of(0, 0, 1280, 960));
    EXPECT_EQ(pair.drawColorRect, expected);

    ASSERT_EQ(s.h.seam.keys.size(), 1u);
    const interop::RenderParams& key = s.h.seam.keys[0];
    // The key keeps the combine command's opcode byte 0xFC in the high word, although the test
    // passes only the 24 bits below it.
    EXPECT_EQ(key.ccL, 0xFC121824u);
    EXPECT_EQ(key.ccH, 0xFF33FFFFu);
    EXPECT_EQ(key.omL, 0u);
    EXPECT_EQ(key.omH, 0u);
    // Not a rectangle, no cull or smooth bits in the reset geometry mode; the first cycle's colour A input is
    // texel 0 (bit 17) and triangles are always upscaled (bit 27).
    EXPECT_EQ(key.flags, 1u << 27 | 1u << 17);
    EXPECT_EQ(w.drawData.renderParams.size(), 1u);
    EXPECT_EQ(w.drawData.rdpParams.size(), 1u);
    EXPECT_EQ(w.drawData.extraParams.at(0).enabledAttributes, 0u);

    // The single full sync in finish has to raise the DP interrupt bit, 0x20, and run the callback
    // exactly once.
    EXPECT_EQ(s.h.mi & 0x20u, 0x20u);
    EXPECT_EQ(s.h.callbacks, 1);
}

// The three families encode these commands differently, so equal expectations show that their
// decoders agree.
INSTANTIATE_TEST_SUITE_P(Families, SceneByFamily,
                         ::testing::Values(GBIFamily::F3D, GBIFamily::F3DEX, GBIFamily::F3DEX2));

// Cull rows: what is recorded and which corners widen the drawn area.
struct CullRow {
    // front and back choose the cull bits; clockwise swaps the last two indices so that the same
    // corners face the other way.
    bool front, back, clockwise;
    uint32_t triangles;
    std::vector<uint32_t> faces;
    bool bounds;
};

class CullRows : public ::testing::TestWithParam<std::tuple<uint32_t, CullRow>> {};

TEST_P(CullRows, RecordAndBounds) {
    const auto& [family, row] = GetParam();
    Scene s(family);
    Encoder e = s.prologue();
    // The cull bits have different values in F3DEX2 than in the older families, so the encoder
    // supplies them. With neither set, no geometry mode command is written and the reset mode
    // stays in force.
    uint32_t bits = (row.front ? e.cullFront() : 0) | (row.back ? e.cullBack() : 0);
    if (bits) e.setGeometry(bits);
    if (row.clockwise)
        e.triangle(0, 2, 1);
    else
        e.triangle(0, 1, 2);
    s.finish(e);
    const Workload& w = s.frame();
    uint32_t triangles = 0;
    // Triangles are summed over all pairs, projections and calls, so the count doesn't depend on
    // how the workload is divided, and a fully culled draw simply adds up to zero.
    for (uint32_t p = 0; p < w.fbPairCount; p++)
        for (uint32_t j = 0; j < w.fbPairs[p].projectionCount; j++)
            for (uint32_t k = 0; k < w.fbPairs[p].projections[j].gameCallCount; k++)
                triangles += w.fbPairs[p].projections[j].gameCalls[k].callDesc.triangleCount;
    EXPECT_EQ(triangles, row.triangles);
    EXPECT_EQ(w.drawData.faceIndices, row.faces);
    // A triangle can be recorded and still leave the drawn area empty: bounds grow only for one
    // that faces forward in its recorded order.
    EXPECT_EQ(!w.fbPairs[0].drawColorRect.isNull(), row.bounds);
}

// (0, 1, 2) lands at (170, 125), (210, 125), (170, 95): its cross product is +1200, so it faces forward; with
// front culling it is recorded reversed, which then faces away and widens nothing.
INSTANTIATE_TEST_SUITE_P(Families, CullRows,
                         ::testing::Combine(::testing::Values(GBIFamily::F3D, GBIFamily::F3DEX, GBIFamily::F3DEX2),
                                            ::testing::Values(CullRow{false, false, false, 1, {0, 1, 2}, true},
                                                              CullRow{true, true, false, 0, {}, false},
                                                              CullRow{true, false, false, 1, {2, 1, 0}, false},
                                                              CullRow{false, true, false, 1, {0, 1, 2}, true},
                                                              CullRow{false, true, true, 1, {0, 2, 1}, false})));

TEST(SceneRows, FillColorChangeSplitsTheCall) {
    Scene s(GBIFamily::F3DEX2);
    Encoder e = s.prologue();
    e.triangle(0, 1, 2);
    // A call holds one fill colour for all its triangles, so changing it between two draws has to
    // close the first call.
    e.fillColor(0x12345678);
    e.triangle(0, 1, 2);
    s.finish(e);
    const Projection& p = s.frame().fbPairs[0].projections[0];
    ASSERT_EQ(p.gameCallCount, 2u);
    // The change is noted on the call it closes, not on the one it opens; the new colour is then
    // found in the second.
    EXPECT_TRUE(p.gameCalls[0].callDesc.changedAttributes & (1u << DrawAttribute::FillColor));
    EXPECT_EQ(p.gameCalls[1].callDesc.fillColor, 0x12345678u);
    EXPECT_EQ(p.gameCalls[0].callDesc.callIndex + 1, p.gameCalls[1].callDesc.callIndex);
}

TEST(SceneRows, TwoDrawsWithoutChangeShareOneCall) {
    Scene s(GBIFamily::F3DEX);
    Encoder e = s.prologue();
    e.triangle(0, 1, 2);
    // The winding is opposite, but no state changed and nothing is culled by default, so both
    // triangles go into one call.
    e.triangle(2, 1, 0);
    s.finish(e);
    const Projection& p = s.frame().fbPairs[0].projections[0];
    ASSERT_EQ(p.gameCallCount, 1u);
    EXPECT_EQ(p.gameCalls[0].callDesc.triangleCount, 2u);
}

TEST(SceneRows, NestedCallJumpAndReturnThroughSegments) {
    // Main list calls A (via segment 5); A calls B and then draws; B jumps to C; C draws and returns to A.
    Scene s(GBIFamily::F3D);
    constexpr uint32_t a = 0x410000, b = 0x420000, c = 0x430000;
    Encoder e = s.prologue();
    // The segment base is 0x1000 below A, so address 0x05001000, segment 5 plus offset 0x1000,
    // resolves to A itself.
    e.segment(5, a - 0x1000);
    e.call(0x05001000);
    e.fullSync();
    e.end();
    Encoder ea{GBIFamily::F3D, s.h.rdram, a};
    ea.call(b);
    ea.triangle(0, 1, 2);
    ea.end();
    Encoder eb{GBIFamily::F3D, s.h.rdram, b};
    // The true makes this a jump that saves no return address. The end of C therefore pops the one
    // A saved when it called B, and A continues with its own triangle. That gives {1, 2, 0} first
    // and {0, 1, 2} second.
    eb.call(c, true);
    eb.triangle(2, 1, 0);  // never reached: the jump does not come back here
    eb.end();
    Encoder ec{GBIFamily::F3D, s.h.rdram, c};
    ec.triangle(1, 2, 0);
    ec.end();
    // The run comes after all four lists are written. finish isn't used here because it would
    // start the walk right after closing the main list.
    s.h.run(kList);
    EXPECT_EQ(s.frame().drawData.faceIndices, (std::vector<uint32_t>{1, 2, 0, 0, 1, 2}));
}

TEST(SceneRows, VertexCacheOverflowIsIgnored) {
    Scene s(GBIFamily::F3DEX2);
    Encoder e = s.prologue();
    // The command gives a count of 8 and an end index of 4, so the first index would be 4 - 8 =
    // -4, which wraps to a huge unsigned value. The load must be dropped and leave only the three
    // vertices of the prologue.
    e.put(0x01000000 | 8 << 12 | 4 << 1, kVertices);  // end index below the count: the first index wraps
    e.fullSync();
    e.end();
    s.h.run(kList);
    EXPECT_EQ(s.frame().drawData.vertexCount(), 3u);

    Scene direct(GBIFamily::F3DEX2);
    Encoder d = direct.prologue();
    // Ended without a full sync, so the workload stays in current and the direct calls below add
    // to it.
    d.end();
    direct.h.run(kList);
    // The cache has 256 entries: 224 + 32 = 256 just fits, while 225 + 32 = 257 does not. Only the
    // count is checked, so the memory behind the three written vertices needn't hold anything in
    // particular.
    direct.h.state.rsp->setVertex(kVertices, 32, 224);  // fits exactly
    direct.h.state.rsp->setVertex(kVertices, 32, 225);  // one past the cache: dropped whole
    EXPECT_EQ(direct.h.seam.current->drawData.vertexCount(), 3u + 32u);
}

TEST(SceneRows, LoadBeforeDrawBelongsToTheCall) {
    Scene s(GBIFamily::F3DEX2);
    Encoder e = s.prologue();
    // The load uses the image and tile 7 as they are when it runs, so both come first. The
    // triangle follows, and its call claims the load: index 0, count 1.
    e.image(0xFD, 0, 2, 1, 0x500000);
    e.put(0xF5100000, 0x07000000);               // set tile 7, RGBA16
    e.put(0xF3000000, 0x07000000 | 1023 << 12);  // load block of 1024 texels
    e.triangle(0, 1, 2);
    s.finish(e);
    const Workload& w = s.frame();
    ASSERT_EQ(w.drawData.loadOperations.size(), 1u);
    EXPECT_EQ(w.drawData.loadOperations[0].type, LoadOperation::Type::Block);
    const DrawCall& call = w.fbPairs[0].projections[0].gameCalls[0].callDesc;
    EXPECT_EQ(call.loadIndex, 0u);
    EXPECT_EQ(call.loadCount, 1u);
}

TEST(SceneRows, RawTriangleFromEdgeCoefficients) {
    // A flat triangle: YH = 10, YM = 20, YL = 30 (quarter pixels: 40, 80, 120), XH = 5 with slope 0.5, XL = 50.
    Harness h;
    Rdram& r = h.rdram;
    // The raw list contains no colour image command, so the image is set on the state directly.
    h.state.rdp->setColorImage(0, 2, 320, kColor);
    // 0x08 is a triangle with edge coefficients only, four double words long. Y values are quarter
    // pixels, packed as YL in the first word and YM, YH in the second.
    r.command(0x1000, 0x08000000 | 120, uint32_t(80) << 16 | 40);
    r.command(0x1008, uint32_t(50) << 16, 0);
    // Edge X values and slopes are 16.16 fixed point, so 1 << 15 is a slope of 0.5. The middle
    // edge that follows stays zero, as the expected corners come from the other two edges.
    r.command(0x1010, uint32_t(5) << 16, uint32_t(1) << 15);
    r.command(0x1018, 0, 0);
    r.command(0x1020, 0x29000000, 0);
    // The end address is exclusive: five commands of 8 bytes are 0x28. The last of them, 0x29, is
    // the full sync that advances the workload.
    h.interpreter.processRDPLists(0x1000, 0x1028);
    ASSERT_EQ(h.seam.advanced.size(), 1u);
    const Workload& w = *h.seam.advanced[0];
    const auto& p = w.drawData.rawTrianglePositions;
    ASSERT_EQ(p.size(), 12u);
    // V0 = (x(yh), yh), V1 = (x(yl), yl), V2 = (xl, ym), x(y) = 5 + 0.5 (y - 10).
    const float expected[12] = {5, 10, 0, 1, 15, 30, 0, 1, 50, 20, 0, 1};
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(p[i], expected[i]) << i;
    EXPECT_EQ(w.fbPairs[0].projections[0].type, Projection::Type::Triangle);
    // The corners span x 5 to 50 and y 10 to 30, which is (20, 40, 200, 120) in quarter pixels.
    EXPECT_EQ(w.fbPairs[0].drawColorRect, RdpRect::of(20, 40, 200, 120));
}

}  // namespace
}  // namespace PRISMO::test
