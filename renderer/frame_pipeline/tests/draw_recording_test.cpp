// The placement maths of game calls on wide and large targets, the draw commands one pair yields, the texture
// slots and the debugger's pair and call limits, against values worked out by hand.
#include <gtest/gtest.h>

#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"
#include "workload_builder.h"

namespace prismo_test {
namespace {

using namespace PRISMO;

FixedRect pixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return FixedRect(x0 * 4, y0 * 4, x1 * 4, y1 * 4); }

// The raster vertex stage maps console positions over the whole framebuffer (64 x 48 here), so a rectangle spanning
// console [20, 40) x [6, 18) is drawn through the framebuffer-sized viewport that puts its corners on the placed
// rectangle; placed where scale 2 puts it, that is the whole 128 x 96 target.
TEST(DrawPlacement, RectangleViewportsLandTheirCornersOnThePlacedRectangle) {
    struct Case {
        const char* name;
        RenderViewport placed;
        FixedRect span;
        float x, y, width, height;
    };
    const Case cases[] = {
        {"in place", {40, 12, 40, 24, 0, 1}, pixels(20, 6, 40, 18), 0, 0, 128, 96},
        {"moved half-way back", {24, 12, 40, 24, 0, 1}, pixels(20, 6, 40, 18), -16, 0, 128, 96},
        {"narrowed by the ratio 0.75", {30, 12, 30, 24, 0, 1}, pixels(20, 6, 40, 18), 0, 0, 96, 96},
        {"grown to twice the size", {40, 12, 80, 48, 0, 1}, pixels(20, 6, 40, 18), -40, -12, 256, 192},
        {"empty span", {40, 12, 40, 24, 0, 1}, pixels(20, 6, 20, 18), 40, 12, 0, 0},
        {"sliver past any device's viewport", {0, 0, 4000, 24, 0, 1}, FixedRect(0, 0, 1, 72), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderViewport v = spanViewport(c.placed, c.span, 64.0f, 48.0f);
        EXPECT_FLOAT_EQ(v.width, c.width);
        EXPECT_FLOAT_EQ(v.height, c.height);
        if (c.width > 0) {
            EXPECT_FLOAT_EQ(v.x, c.x);
            EXPECT_FLOAT_EQ(v.y, c.y);
        }
        EXPECT_EQ(v.minDepth, 0.0f);
        EXPECT_EQ(v.maxDepth, 1.0f);
    }
    const RenderViewport blended = blendViewport({8, 12, 20, 24, 0, 1}, {40, 4, 40, 24, 0, 1}, 0.25f);
    EXPECT_FLOAT_EQ(blended.x, 16.0f);
    EXPECT_FLOAT_EQ(blended.y, 10.0f);
    EXPECT_FLOAT_EQ(blended.width, 25.0f);
    EXPECT_FLOAT_EQ(blended.height, 24.0f);
}

TEST(DrawPlacement, RectanglesOnWideTargets) {
    const RenderRect full = convertFixedRect(pixels(0, 0, 320, 240), {6.0f, 4.5f}, 320, 1.0f, 1.0f, 0, 2048, 2048);
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_EQ(full.right, 1920);
    EXPECT_EQ(full.bottom, 1080);
    const RenderRect none = convertFixedRect(FixedRect(), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0, 2048, 2048);
    EXPECT_EQ(none.right, 0);
    // Left-anchored at scale (3, 3): pixel 7 lands on 21 and moves down to the grid of 3.
    const RenderRect anchored = convertFixedRect(pixels(7, 0, 20, 10), {3.0f, 3.0f}, 320, 1.0f, 1.0f, 0, 0, 2048);
    EXPECT_EQ(anchored.left % 3, 0);
    EXPECT_EQ(anchored.left, 21);
    // A misalignment of 1 moves the anchored edge one further.
    EXPECT_EQ(convertFixedRect(pixels(7, 0, 20, 10), {3.0f, 3.0f}, 320, 1.0f, 1.0f, 1, 0, 2048).left, 20);
    // A vertical scale below one half has no grid to snap to; the edge stays where it was.
    EXPECT_EQ(convertFixedRect(pixels(7, 0, 20, 10), {0.4f, 0.4f}, 320, 1.0f, 1.0f, 0, 0, 2048).left, 2);
    // Widened 4:3 -> 16:9: the centre stays, the edges move in by the ratio.
    const RenderRect narrowed = convertFixedRect(pixels(0, 0, 320, 240), {1.0f, 1.0f}, 320, 0.75f, 1.0f, 0, 2048, 2048);
    EXPECT_EQ(narrowed.left, 40);
    EXPECT_EQ(narrowed.right, 280);
    const RenderViewport viewport =
        convertViewportRect(pixels(10, 20, 110, 70), {2.0f, 2.0f}, 320, 1.0f, 1.0f, 0.0f, 2048, 2048);
    EXPECT_EQ(viewport.x, 20.0f);
    EXPECT_EQ(viewport.y, 40.0f);
    EXPECT_EQ(viewport.width, 200.0f);
    EXPECT_EQ(viewport.height, 100.0f);
}

TEST(DrawPlacement, LowerRightEdgesSnapWithinOnePixel) {
    const FixedRect reference(0, 0, 1280, 960);
    EXPECT_EQ(fixRect(FixedRect(0, 0, 1276, 956), reference, true).x1, 1280);
    EXPECT_EQ(fixRect(FixedRect(0, 0, 1276, 956), reference, true).y1, 960);
    EXPECT_EQ(fixRect(FixedRect(0, 0, 1275, 955), reference, true).x1, 1275);
    EXPECT_EQ(fixRect(FixedRect(0, 0, 1276, 956), reference, false).x1, 1276);
}

TEST(DrawPlacement, ViewportsMoveWithTheirAnchor) {
    RenderViewport v{0, 0, 100, 100, 0, 1};
    moveViewportRect(v, 240.0f, 1.0f, 0.0f, 2048);
    EXPECT_EQ(v.x, 240.0f);
    v.x = 0;
    moveViewportRect(v, 240.0f, 1.0f, 2.0f, 1024);
    EXPECT_EQ(v.x, 478.0f);
}

// A pair of 320 pixels at scale (6, 4.5) with one call per projection: fullWidth 1920, nativeWidth 1440, offset 240.
class PairDraws : public ::testing::Test {
protected:
    void SetUp() override {
        WorkloadBuilder b(workload);
        b.pair(0x100000, 2, 320, 240);
        params.workload = &workload;
        params.fbWidth = 320;
        params.targetWidth = 1920;
        params.targetHeight = 1080;
        params.resolutionScale = {6.0f, 4.5f};
        params.aspectRatioSource = 4.0f / 3.0f;
        params.aspectRatioTarget = 16.0f / 9.0f;
    }
    void project(Projection::Type type, uint32_t transformsIndex, RdpRect scissor, uint8_t vertexTest = 0,
                 uint32_t triangles = 1) {
        FramebufferPair& p = workload.currentPair();
        p.changeProjection(transformsIndex, type);
        GameCall call;
        call.callDesc.callIndex = workload.gameCallCount++;
        call.callDesc.scissorRect = scissor;
        call.callDesc.rect = scissor;
        call.callDesc.triangleCount = triangles;
        call.callDesc.vertexTestZ = vertexTest;
        call.rspIndexStart = 30;
        p.addGameCall(call);
        p.drawColorRect.merge(scissor);
    }
    const std::vector<InstanceDrawCall>& drawAll() {
        renderer.addFramebuffer(params);
        return renderer.drawCalls();
    }

    Workload workload;
    FramebufferRenderer::DrawParams params;
    FramebufferRenderer renderer{nullptr, nullptr};
    const RdpRect whole = RdpRect::of(0, 0, 1280, 960);
};

TEST_F(PairDraws, ViewportsFollowTheProjectionAndItsOrigin) {
    workload.drawData.viewportOrigins = {2048, 0, 1024};
    project(Projection::Type::Perspective, 0, whole);
    project(Projection::Type::Orthographic, 1, whole);
    project(Projection::Type::Orthographic, 2, whole);
    project(Projection::Type::Perspective, 0, RdpRect::of(0, 0, 640, 960));
    // Past the recorded origins: no anchor rather than a read past the list.
    project(Projection::Type::Orthographic, 9, whole);
    const std::vector<InstanceDrawCall>& d = drawAll();
    ASSERT_EQ(d.size(), 5u);
    const float expected[5][2] = {{0, 1920}, {0, 1440}, {480, 1440}, {240, 1440}, {0, 1920}};
    for (size_t i = 0; i < d.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].type, InstanceDrawType::RSPTriangles);
        EXPECT_EQ(d[i].viewport.x, expected[i][0]);
        EXPECT_EQ(d[i].viewport.width, expected[i][1]);
        EXPECT_EQ(d[i].viewport.height, 1080.0f);
        EXPECT_EQ(d[i].start, 30u);
    }
    // The centred half-width call's scissor is narrowed by the ratio 0.75 around the centre: 40..160 -> 240..960.
    EXPECT_EQ(d[3].scissor.left, 240);
    EXPECT_EQ(d[3].scissor.right, 960);
}

TEST_F(PairDraws, VertexDepthTestsCollectTheIndicesOfTheirCalls) {
    project(Projection::Type::Perspective, 0, whole, 1);
    project(Projection::Type::Perspective, 0, whole, 0, 2);
    project(Projection::Type::Perspective, 0, whole, 0, 3);
    project(Projection::Type::Perspective, 0, whole, 2);
    project(Projection::Type::Perspective, 0, whole, 0, 1);
    const std::vector<InstanceDrawCall>& d = drawAll();
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].type, InstanceDrawType::VertexTestZ);
    EXPECT_EQ(d[0].vertexTestZ.srcIndexStart, 33u);
    EXPECT_EQ(d[0].vertexTestZ.indexCount, 15u);
    EXPECT_EQ(d[1].flags & DrawFromTestZIndices, DrawFromTestZIndices);
    EXPECT_EQ(d[1].start, 0u);
    EXPECT_EQ(d[2].start, 6u);
    EXPECT_EQ(d[3].type, InstanceDrawType::Nothing);
    EXPECT_EQ(d[4].flags & DrawFromTestZIndices, 0);
    EXPECT_EQ(d[4].start, 30u);
}

TEST_F(PairDraws, FillsCoveringTheImageAreNotNarrowed) {
    WorkloadBuilder b(workload);
    b.pair(0x100000, 3, 320, 240);
    b.fill(0, 0, 320, 240, 0xFF0000FF);
    b.fill(40, 0, 80, 240, 0x00FF00FF);
    params.maxGameCalls = 2;
    const std::vector<InstanceDrawCall>& d = drawAll();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].type, InstanceDrawType::Clear);
    EXPECT_EQ(d[0].rect.right, 1920);
    EXPECT_EQ(d[0].rect.bottom, 1080);
    // Without a colour target the fill colour is a depth value from its low half, 0x00FF.
    EXPECT_EQ(d[0].color.r, ColorConverter::D16::toF(0x00FF));
    // 40..80 narrowed by 0.75 around 160: 70..100, times 6.
    EXPECT_EQ(d[1].rect.left, 420);
    EXPECT_EQ(d[1].rect.right, 600);
}

TEST(TextureSlotsTest, ArraysGrowByHalfUpToTheLimit) {
    EXPECT_EQ(textureSetCapacity(10), 16u);
    EXPECT_EQ(textureSetCapacity(16), 25u);
    EXPECT_EQ(textureSetCapacity(6000), TextureSlotLimit);
    EXPECT_EQ(textureSetCapacity(UINT32_MAX), TextureSlotLimit);
    TextureSlots slots;
    slots.reset({4, 9000, 2}, 8190);
    EXPECT_EQ(slots.take(), 2u);
    EXPECT_EQ(slots.take(), 4u) << "a freed index past the array is never handed out";
    EXPECT_EQ(slots.take(), 8190u);
    EXPECT_EQ(slots.take(), 8191u);
    EXPECT_EQ(slots.take(), 0u);
    EXPECT_EQ(slots.count(), TextureSlotLimit);
}

TEST(DebuggerLimits, PairsAndCallsDrawn) {
    struct Case {
        int32_t index;
        uint32_t count;
        size_t stored;
        uint32_t expected;
    };
    for (const Case& c : {Case{-1, 3, 3, 3}, Case{2, 5, 5, 3}, Case{7, 3, 3, 3}, Case{0, 0, 1, 0}, Case{-1, 5, 2, 2},
                          Case{1, 4, 1, 1}}) {
        EXPECT_EQ(drawnPairCount(c.index, c.count, c.stored), c.expected) << c.index << " " << c.count;
    }
    const uint32_t limit = drawnCallLimit(9, 16);
    EXPECT_EQ(limit, 10u);
    EXPECT_EQ(drawnCallLimit(-1, 16), 16u);
    uint32_t counted = 0;
    std::vector<uint32_t> perPair;
    for (int i = 0; i < 4; i++, counted += 4) perPair.push_back(pairCallLimit(4, counted, limit));
    EXPECT_EQ(perPair, (std::vector<uint32_t>{4, 4, 2, 0}));
}

}  // namespace
}  // namespace prismo_test
