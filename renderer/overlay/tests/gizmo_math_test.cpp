// The geometry of the overlay's 3D guides: projecting and unprojecting with a camera, which sphere the cursor's ray
// meets first, and dragging a handle along one axis; cameras and rays without a usable geometry change nothing.
#include "renderer/overlay/gizmo_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "guide_scene.h"

namespace PRISMO::test {
namespace {

using gizmos::AxisDrag;
using gizmos::Ray;
using gizmos::Sphere;

// At namespace scope, so the lambdas in the camera table can use it without a capture and still
// convert to plain function pointers.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes the part of the offset that lies along the ray away and measures what is left, the
// perpendicular distance. That only works for a unit direction, which the caller checks first. The
// ray counts as an endless line here, so a point behind its origin can measure 0 too.
float rayPointDistance(const Ray& ray, const glm::vec3& point) {
    const glm::vec3 to = point - ray.origin;
    return glm::length(to - ray.direction * glm::dot(to, ray.direction));
}

// The ray through the pixel a point lands on passes through the point, and the origin's pixel is the picture's
// centre.
TEST(GizmoMathTest, TheCursorRayThroughAPointsPixelPassesThroughThePoint) {
    const gizmos::Projector projector = guideProjector();
    // The camera looks at the world's origin, so it lands in the middle of the picture: 0 + 400 /
    // 2 = 200 across and 100 + 300 / 2 = 250 down, in window pixels rather than pixels of the
    // picture.
    const glm::vec2 centre = *gizmos::toScreen(projector, glm::vec3(0.0f));
    EXPECT_NEAR(centre.x, 200.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 250.0f, 1e-3f);
    // Up in the world is up on the screen.
    EXPECT_LT(gizmos::toScreen(projector, glm::vec3(0.0f, 50.0f, 0.0f))->y, centre.y);
    // The third point lands left of the picture, at about x = -23, and must still get a pixel:
    // projecting doesn't clip to the picture. The last lies only about 22 units in front of the
    // eye, just past the near plane at 10.
    for (const glm::vec3 point : {glm::vec3(0.0f), glm::vec3(120.0f, 60.0f, -40.0f), glm::vec3(-300.0f, -20.0f, 90.0f),
                                  glm::vec3(10.0f, 140.0f, 380.0f)}) {
        const std::optional<glm::vec2> pixel = gizmos::toScreen(projector, point);
        ASSERT_TRUE(pixel) << point.x;
        const std::optional<Ray> ray = gizmos::cursorRay(projector, *pixel);
        ASSERT_TRUE(ray);
        EXPECT_NEAR(glm::length(ray->direction), 1.0f, 1e-5f);
        EXPECT_LT(rayPointDistance(*ray, point), 0.05f) << point.x << " " << point.y << " " << point.z;
    }
    // At the eye the perspective divisor is zero, and behind it negative, which would mirror the
    // point onto the screen as if it were in front. Both must give no pixel.
    EXPECT_FALSE(gizmos::toScreen(projector, glm::vec3(0.0f, 150.0f, 400.0f))) << "the eye";
    EXPECT_FALSE(gizmos::toScreen(projector, glm::vec3(0.0f, 200.0f, 600.0f))) << "behind the eye";
}

TEST(GizmoMathTest, CamerasWithoutAGeometryGiveNoProjectorAndDataThatDrawsNothing) {
    struct Case {
        const char* what;
        void (*spoil)(gizmos::View&);
    };
    // Each case spoils one value of an otherwise good view. glm indexes the column first, so
    // view[3][0] is the x translation; picture holds x, y, width and height in that order.
    const Case cases[] = {
        {"zero view", [](gizmos::View& v) { v.view = glm::mat4(0.0f); }},
        {"zero projection", [](gizmos::View& v) { v.proj = glm::mat4(0.0f); }},
        {"NaN in the projection", [](gizmos::View& v) { v.proj[0][0] = kNaN; }},
        {"infinite view", [](gizmos::View& v) { v.view[3][0] = std::numeric_limits<float>::infinity(); }},
        {"picture without width", [](gizmos::View& v) { v.picture.z = 0.0f; }},
        {"picture without height", [](gizmos::View& v) { v.picture.w = 0.0f; }},
        {"picture of NaN height", [](gizmos::View& v) { v.picture.w = kNaN; }},
    };
    for (const Case& c : cases) {
        gizmos::View view = guideView();
        c.spoil(view);
        EXPECT_FALSE(gizmos::makeProjector(view)) << c.what;
        // The mouse input is fully active, so the false flags below can only come from the camera.
        const gizmos::AppData data = gizmos::appDataFor(view, {glm::vec2(200.0f, 250.0f), true, true, true});
        EXPECT_FALSE(data.visible) << c.what;
        EXPECT_FALSE(data.cursorValid) << c.what;
        EXPECT_FALSE(data.mouseClicked) << c.what;
    }
    const gizmos::AppData good = gizmos::appDataFor(guideView(), {glm::vec2(200.0f, 250.0f), true, true, true});
    EXPECT_TRUE(good.visible && good.cursorValid && good.mouseDown && good.mouseClicked);
    EXPECT_NEAR(glm::length(good.viewOrigin - glm::vec3(0.0f, 150.0f, 400.0f)), 0.0f, 1e-3f);
    // The camera's target is the world's origin, so -viewOrigin points at it; a unit viewDirection
    // gives a product of 1 only when it points the same way.
    EXPECT_NEAR(glm::dot(good.viewDirection, glm::normalize(-good.viewOrigin)), 1.0f, 1e-5f);
    // Same good camera, but the first flag says the cursor isn't usable: the guides stay visible
    // while the button states passed as true are dropped.
    const gizmos::AppData offWindow = gizmos::appDataFor(guideView(), {glm::vec2(200.0f, 250.0f), false, true, true});
    EXPECT_TRUE(offWindow.visible);
    EXPECT_FALSE(offWindow.cursorValid || offWindow.mouseDown || offWindow.mouseClicked);
}

TEST(GizmoMathTest, TheRayPicksTheNearestSphereItEnters) {
    const Ray ray{glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f)};
    struct Case {
        const char* what;
        std::vector<Sphere> spheres;
        std::optional<size_t> picked;
    };
    // The expected value is an index into the spheres. Entry distance decides, not the centre: in
    // the overlapping case the first sphere is entered at 60 - 30 = 30, the second at 50 - 5 = 45,
    // so the farther centre wins. A sphere around the origin beats one entered at 20 - 5 = 15.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"the nearer of two on the ray", {{{0, 0, -100}, 5}, {{0, 0, -50}, 5}}, 1},
        {"the nearer entry of two overlapping", {{{0, 0, -60}, 30}, {{0, 0, -50}, 5}}, 0},
        {"a grazed one", {{{5, 0, -50}, 5}}, 0},
        {"one just beside the ray", {{{5.01f, 0, -50}, 5}}, std::nullopt},
        {"one behind the origin", {{{0, 0, 50}, 5}, {{0, 0, -500}, 1}}, 1},
        {"the one the origin is inside", {{{0, 0, -20}, 5}, {{0, 0, 1}, 2}}, 1},
        {"the first of two at the same distance", {{{0, 0, -50}, 5}, {{0, 0, -50}, 5}}, 0},
        {"one of no size on the ray", {{{0, 0, -50}, 0}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gizmos::nearestHit(ray, c.spheres), c.picked) << c.what;
    // EXPECT_FALSE on the optional asks whether it holds a value, so a wrongly returned index 0
    // would fail here as well.
    EXPECT_FALSE(gizmos::nearestHit({glm::vec3(0.0f), glm::vec3(0.0f)}, std::vector<Sphere>{{{0, 0, -50}, 5}}))
        << "a ray without direction";
    EXPECT_FALSE(gizmos::nearestHit({glm::vec3(0.0f), glm::vec3(kNaN)}, std::vector<Sphere>{{{0, 0, -50}, 5}}))
        << "a ray of NaNs";
}

// The cursor grabs a handle at a point of its axis and moves to another pixel: the position follows along that
// axis only, by the distance between the two axis points nearest to the rays; the other two components keep their
// exact values.
TEST(GizmoMathTest, ADragMovesThePositionAlongTheGrabbedAxisOnly) {
    const gizmos::Projector projector = guideProjector();
    const glm::vec3 start(20.0f, 30.0f, -10.0f);
    struct Case {
        int axis;
        glm::vec2 grab, release;
    };
    // Each axis is dragged both ways from one grab: x right and left, y up and down, z down the
    // screen towards the eye and up away from it.
    const Case cases[] = {
        {0, {230.0f, 240.0f}, {300.0f, 200.0f}}, {0, {230.0f, 240.0f}, {120.0f, 280.0f}},
        {1, {211.0f, 200.0f}, {250.0f, 140.0f}}, {1, {211.0f, 200.0f}, {211.0f, 330.0f}},
        {2, {212.0f, 230.0f}, {180.0f, 300.0f}}, {2, {212.0f, 230.0f}, {260.0f, 150.0f}},
    };
    for (const Case& c : cases) {
        glm::vec3 axis(0.0f);
        axis[c.axis] = 1.0f;
        const Ray grab = *gizmos::cursorRay(projector, c.grab);
        const Ray release = *gizmos::cursorRay(projector, c.release);
        // The distance along the axis from start to the point nearest the grabbing ray. It is
        // subtracted later so the position doesn't jump when the handle is grabbed away from its
        // origin: grabbed at 4 and released at 34, the position moves by 30.
        const float grabbed = *gizmos::closestAxisParam(grab, start, axis);
        // The drag keeps the starting position, and results are measured from it. That is why the
        // return to the grabbing pixel below, called with the moved position as current, must
        // still give start.
        const AxisDrag drag{axis, start, grabbed};
        const glm::vec3 moved = gizmos::dragAlongAxis(drag, release, start);
        const float expected = *gizmos::closestAxisParam(release, start, axis) - grabbed;
        // The untouched components are compared exactly, so they have to be carried over and not
        // recomputed through the axis.
        for (int i = 0; i < 3; i++) {
            if (i == c.axis)
                EXPECT_NEAR(moved[i], start[i] + expected, 1e-3f) << "axis " << c.axis;
            else
                EXPECT_EQ(moved[i], start[i]) << "axis " << c.axis << " component " << i;
        }
        // Without this, a drag that did nothing could pass whenever the expected movement was
        // close to zero.
        EXPECT_GT(std::abs(expected), 1.0f) << "axis " << c.axis << ": the case moves the cursor along the axis";
        // Moving back to the grabbing pixel puts the position back.
        EXPECT_NEAR(glm::length(gizmos::dragAlongAxis(drag, grab, moved) - start), 0.0f, 1e-3f);
    }
}

TEST(GizmoMathTest, ADragWithoutAUsableRayLeavesThePositionAsItIs) {
    // Differs from the drag's start at zero, so falling back to the start instead of the current
    // position would show.
    const glm::vec3 current(5.0f, 6.0f, 7.0f);
    const AxisDrag drag{glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f), 0.0f};
    const struct {
        const char* what;
        Ray ray;
    } cases[] = {
        {"parallel to the axis", {glm::vec3(0.0f, 10.0f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f)}},
        {"nearly parallel", {glm::vec3(0.0f, 10.0f, 0.0f), glm::vec3(1.0f, 1e-8f, 0.0f)}},
        {"no direction", {glm::vec3(0.0f, 10.0f, 0.0f), glm::vec3(0.0f)}},
        {"NaN direction", {glm::vec3(0.0f, 10.0f, 0.0f), glm::vec3(kNaN, 1.0f, 0.0f)}},
        {"NaN origin", {glm::vec3(kNaN), glm::vec3(0.0f, 0.0f, -1.0f)}},
        {"infinite origin", {glm::vec3(std::numeric_limits<float>::infinity()), glm::vec3(0.0f, 0.0f, -1.0f)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gizmos::dragAlongAxis(drag, c.ray, current), current) << c.what;
        // A ray parallel to the handle still has a meaningful distance to it, so both a value and
        // no value are accepted; only NaN or infinity is ruled out.
        const std::optional<float> distance = gizmos::rayHandleDistance(c.ray, glm::vec3(0.0f), drag.axis, 10.0f);
        EXPECT_TRUE(!distance || std::isfinite(*distance)) << c.what;
    }
}

// The handle's distance: along its length the distance across, past its ends the distance to the end.
TEST(GizmoMathTest, TheDistanceToAHandleEndsAtItsEnds) {
    // Runs down the z axis from z = 100, so a handle's distance across can be read from its x and
    // y.
    const Ray ray{glm::vec3(0.0f, 0.0f, 100.0f), glm::vec3(0.0f, 0.0f, -1.0f)};
    const glm::vec3 axis(1.0f, 0.0f, 0.0f);
    // Each handle is 10 long from its origin along x, so the second spans x = -20 to -10. In the
    // last case an endless line would give 0, since it crosses the handle at z = 200; the ray
    // starts at 100, which leaves 100.
    const struct {
        glm::vec3 origin;
        float distance;
    } cases[] = {
        {{-5.0f, 3.0f, 0.0f}, 3.0f},      // crosses below the ray
        {{-20.0f, 0.0f, 0.0f}, 10.0f},    // ends 10 short of it
        {{4.0f, 0.0f, 0.0f}, 4.0f},       // starts beyond it
        {{-5.0f, 0.0f, 200.0f}, 100.0f},  // the nearest point lies behind the ray's origin: the distance to it
    };
    for (const auto& c : cases) {
        const std::optional<float> distance = gizmos::rayHandleDistance(ray, c.origin, axis, 10.0f);
        ASSERT_TRUE(distance);
        EXPECT_NEAR(*distance, c.distance, 1e-4f) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
    }
}

}  // namespace
}  // namespace PRISMO::test
