// Which calls lie under a clicked point, nearest first.
#include "renderer/overlay/picking.h"

#include <gtest/gtest.h>

#include "workload_builder.h"

namespace PRISMO {
namespace {

using test::WorkloadBuilder;

std::vector<CallIndices> pick(const Workload& workload, float x, float y) {
    return callsUnderPoint(workload, glm::vec2(x, y));
}

TEST(PickingTest, EdgesAndCornersHitInBothWindings) {
    for (const bool clockwise : {false, true}) {
        WorkloadBuilder b;
        b.pair();
        b.projection(Projection::Type::Perspective);
        GameCall& call = b.call();
        const glm::vec3 a(10, 10, 0.5f), right(110, 10, 0.5f), down(10, 110, 0.5f);
        if (clockwise)
            b.triangle3D(call, a, right, down);
        else
            b.triangle3D(call, a, down, right);
        const struct {
            float x, y;
            bool hit;
        } points[] = {
            {10, 10, true},         // a corner
            {110, 10, true},        // another corner
            {60, 10, true},         // on an edge
            {60, 60, true},         // on the slanted edge, u + v = 1
            {30, 30, true},         // inside
            {60.5f, 60.5f, false},  // just beyond the slanted edge
            {9.9f, 50, false},      // just left of the left edge
        };
        for (const auto& p : points) {
            EXPECT_EQ(pick(b.workload, p.x, p.y).size(), p.hit ? 1u : 0u)
                << (clockwise ? "clockwise " : "counter-clockwise ") << p.x << "," << p.y;
        }
    }
}

TEST(PickingTest, DepthJustOutsideTheUnitRangeMisses) {
    const struct {
        float depth;
        bool hit;
    } cases[] = {{-0.001f, false}, {0.0f, true}, {1.0f, true}, {1.001f, false}};
    for (const auto& c : cases) {
        WorkloadBuilder b;
        b.pair();
        b.projection(Projection::Type::Orthographic);
        GameCall& call = b.call();
        b.triangle3D(call, {0, 0, c.depth}, {100, 0, c.depth}, {0, 100, c.depth});
        EXPECT_EQ(pick(b.workload, 20, 20).size(), c.hit ? 1u : 0u) << c.depth;
    }
}

TEST(PickingTest, TheFirstHittingTriangleGivesTheCallsDepth) {
    WorkloadBuilder b;
    b.pair();
    b.projection(Projection::Type::Perspective);
    GameCall& twoLayers = b.call();
    b.triangle3D(twoLayers, {0, 0, 0.8f}, {100, 0, 0.8f}, {0, 100, 0.8f});
    b.triangle3D(twoLayers, {0, 0, 0.2f}, {100, 0, 0.2f}, {0, 100, 0.2f});
    GameCall& middle = b.call();
    b.triangle3D(middle, {0, 0, 0.5f}, {100, 0, 0.5f}, {0, 100, 0.5f});
    // A triangle whose depth varies: 0.1 at the left, 0.9 at the right edge.
    b.projection(Projection::Type::Perspective);
    GameCall& slope = b.call();
    b.triangle3D(slope, {0, 0, 0.1f}, {100, 0, 0.9f}, {0, 100, 0.1f});
    const std::vector<CallIndices> expected = {{0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    EXPECT_EQ(pick(b.workload, 20, 20), expected);
    // Further right the slope lies behind the middle call.
    const std::vector<CallIndices> right = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    EXPECT_EQ(pick(b.workload, 60, 10), right);
}

TEST(PickingTest, LaterRectanglesAndTrianglesOfTheirOwnComeFirst) {
    WorkloadBuilder b;
    b.pair();
    b.projection(Projection::Type::Rectangle);
    GameCall& first = b.call();
    b.rect(first, 0, 0, 50, 50);
    GameCall& second = b.call();
    b.rect(second, 25, 25, 75, 75);
    b.pair();
    b.projection(Projection::Type::Rectangle);
    GameCall& third = b.call();
    b.rect(third, 40, 40, 45, 45);
    b.projection(Projection::Type::Triangle);
    GameCall& own = b.call();
    b.triangle2D(own, {0, 0, 0.95f}, {200, 0, 0.95f}, {0, 200, 0.95f});
    // Rectangle depths fall with the workload-wide call number (1, 0.75, 0.5); the own triangle lies at 0.95.
    const std::vector<CallIndices> expected = {{1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    EXPECT_EQ(pick(b.workload, 42, 42), expected);
    // Rectangle edges are inclusive: (50, 50) is the first rectangle's corner.
    EXPECT_EQ(pick(b.workload, 50, 50).size(), 3u);
    // Quarter pixels round half away from zero: 50.125 becomes 200.5 and then 201, past the corner.
    EXPECT_EQ(pick(b.workload, 50.125f, 10).size(), 1u);
}

TEST(PickingTest, NothingUnderThePointAndDegenerateTriangles) {
    WorkloadBuilder b;
    b.pair();
    b.projection(Projection::Type::Perspective);
    GameCall& flat = b.call();
    b.triangle3D(flat, {0, 0, 0.5f}, {50, 50, 0.5f}, {100, 100, 0.5f});
    EXPECT_TRUE(pick(b.workload, 50, 50).empty());
    EXPECT_TRUE(pick(b.workload, 500, 500).empty());
    EXPECT_TRUE(callsUnderPoint(Workload{}, glm::vec2(0, 0)).empty());
}

TEST(PickingTest, CallIndicesOrderAndExistence) {
    EXPECT_LT((CallIndices{0, 5, 9}), (CallIndices{1, 0, 0}));
    EXPECT_LT((CallIndices{1, 0, 9}), (CallIndices{1, 1, 0}));
    EXPECT_LT((CallIndices{1, 1, 0}), (CallIndices{1, 1, 1}));
    EXPECT_LT((CallIndices{0, 0, 0x7FFFFFFF}), (CallIndices{0, 0, 0x80000000}));
    WorkloadBuilder b;
    b.pair();
    b.projection(Projection::Type::Rectangle);
    b.call();
    EXPECT_TRUE(callExists(b.workload, {0, 0, 0}));
    EXPECT_FALSE(callExists(b.workload, {0, 0, 1}));
    EXPECT_FALSE(callExists(b.workload, {0, 1, 0}));
    EXPECT_FALSE(callExists(b.workload, {1, 0, 0}));
}

}  // namespace
}  // namespace PRISMO
