// The free camera's numbers: steering by drags, the operations keeping view and inverse paired, and the start from
// the game's matrices, degenerate ones included.
#include "renderer/overlay/free_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "renderer/display_lists/row_math.h"

namespace PRISMO {
namespace {

// Drives the free camera without a window and compares its matrices with ones worked out by hand.
// Drags go through moveCursor, which measures the way from the controller's lastCursor as a share
// of the window size; other tests call the move, turn and look-at operations directly or start
// from game matrices with enableFreeCamera. Matrices are in row form with the translation in row
// 3. Once a camera has started, viewMatrix and invViewMatrix must remain each other's inverse, and
// refused input must leave the matrices as they were.
constexpr glm::ivec2 kWindow{800, 600};

// A default camera has an all-zero inverse, with which turns do nothing. The identity matches the
// default view and makes the pair usable.
DebuggerCamera startedCamera() {
    DebuggerCamera camera;
    camera.enabled = true;
    camera.invViewMatrix = glm::mat4(1.0f);
    return camera;
}

// Compares element by element, so a failure names the row and column. A NaN fails at any
// tolerance, and a tolerance of 0 demands equal values.
void expectNear(const glm::mat4& a, const glm::mat4& b, float tolerance, const char* what) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

// One NaN or infinity in a matrix spreads through later multiplications, so every element counts,
// as do the planes and the angle.
bool finite(const DebuggerCamera& camera) {
    for (const glm::mat4* m : {&camera.viewMatrix, &camera.invViewMatrix, &camera.projMatrix})
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (!std::isfinite((*m)[r][c])) return false;
    return std::isfinite(camera.nearPlane) && std::isfinite(camera.farPlane) && std::isfinite(camera.fovRadians);
}

// A drag from (100, 100) by `delta` pixels with the given keys.
DebuggerCamera drag(glm::ivec2 delta, bool alt, bool ctrl) {
    DebuggerCamera camera = startedCamera();
    CameraController controller;
    CameraInput input;
    // With the button still up this call only sets lastCursor to (100, 100). Without it the drag
    // would be measured from wherever the controller's cursor starts.
    controller.moveCursor(camera, {100, 100}, kWindow, input);
    input.middleButtonDown = true;
    input.leftAlt = alt;
    input.leftCtrl = ctrl;
    controller.moveCursor(camera, glm::ivec2(100, 100) + delta, kWindow, input);
    return camera;
}

TEST(FreeCameraTest, AQuarterWidthAltDragYaws125Radians) {
    // 200 of 800 pixels is 0.25 of the width and turns by 1.25 radians, so a full width would be
    // 5.
    const DebuggerCamera camera = drag({kWindow.x / 4, 0}, true, false);
    const float c = std::cos(1.25f), s = std::sin(1.25f);
    glm::mat4 expected(1.0f);
    // Rows 0 and 2 of the inverse view are the camera's x and z axes in world space. The yaw takes
    // x from (1, 0, 0) to about (0.315, 0, 0.949) and leaves row 1, the y axis, alone.
    expected[0] = glm::vec4(c, 0, s, 0);
    expected[2] = glm::vec4(-s, 0, c, 0);
    expectNear(camera.invViewMatrix, expected, 1e-6f, "inverse view");
    expectNear(rowMultiply(camera.viewMatrix, camera.invViewMatrix), glm::mat4(1.0f), 1e-5f, "view x inverse");
}

// Each axis is measured against its own window side: 800 pixels across and 600 pixels down both
// move by 199.8.
TEST(FreeCameraTest, AFullWidthPanMoves199Point8Units) {
    const DebuggerCamera camera = drag({kWindow.x, 0}, false, false);
    EXPECT_NEAR(camera.viewMatrix[3][0], 199.8f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.viewMatrix[3][1], 0.0f);
    EXPECT_FLOAT_EQ(camera.viewMatrix[3][2], 0.0f);
    // Dragging down pans the other way up.
    const DebuggerCamera down = drag({0, kWindow.y}, false, false);
    // Window y grows downwards and view y upwards, hence the minus sign.
    EXPECT_NEAR(down.viewMatrix[3][1], -199.8f, 1e-3f);
}

// With both keys held only the depth changes. Half the width and half the height together give the
// 199.8 of one full-width pan.
TEST(FreeCameraTest, CtrlWinsOverAltAndDollies) {
    const DebuggerCamera camera = drag({kWindow.x / 2, kWindow.y / 2}, true, true);
    EXPECT_NEAR(camera.viewMatrix[3][2], 199.8f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.viewMatrix[3][0], 0.0f);
    // No turn: the 3x3 part is still the identity.
    expectNear(glm::mat4(glm::mat3(camera.viewMatrix)), glm::mat4(1.0f), 0.0f, "rotation");
}

// Each case has a single condition that forbids movement. The cursor must be stored all the same,
// or the next permitted drag would start from an old position and make the camera jump.
TEST(FreeCameraTest, NoMovementButTheCursorIsRemembered) {
    const struct {
        const char* what;
        bool enabled, middle, wantsMouse;
        glm::ivec2 window;
    } cases[] = {
        {"middle button up", true, false, false, kWindow},
        {"over an overlay window", true, true, true, kWindow},
        {"camera off", false, true, false, kWindow},
        {"window without width", true, true, false, {0, 600}},
        {"window without height", true, true, false, {800, 0}},
    };
    for (const auto& c : cases) {
        DebuggerCamera camera = startedCamera();
        camera.enabled = c.enabled;
        const DebuggerCamera before = camera;
        CameraController controller;
        CameraInput input;
        input.middleButtonDown = c.middle;
        input.overlayWantsMouse = c.wantsMouse;
        controller.moveCursor(camera, {321, 123}, c.window, input);
        EXPECT_EQ(controller.lastCursor, glm::ivec2(321, 123)) << c.what;
        EXPECT_EQ(camera.viewMatrix, before.viewMatrix) << c.what;
        EXPECT_EQ(camera.invViewMatrix, before.invViewMatrix) << c.what;
        // Also covers the projection, planes and angle, which are not compared above. A division
        // by a zero window side would show up as an infinity or NaN.
        EXPECT_TRUE(finite(camera)) << c.what;
    }
}

TEST(FreeCameraTest, ViewTimesInverseStaysTheIdentity) {
    DebuggerCamera camera = startedCamera();
    // Starts from a turned and shifted camera, since an identity view could hide a wrong order of
    // multiplication.
    CameraController::lookAtPerspective(camera, {10, 20, 30}, {0, 0, 0});
    std::mt19937 random(104);
    std::uniform_real_distribution<float> step(-50.0f, 50.0f), angle(-1.0f, 1.0f);
    for (int i = 0; i < 60; i++) {
        if (i % 3 == 0) CameraController::movePerspective(camera, {step(random), step(random), step(random)});
        if (i % 3 == 1) CameraController::rotatePerspective(camera, angle(random), angle(random));
        if (i % 3 == 2)
            CameraController::lookAtPerspective(camera, {step(random), step(random), step(random)},
                                                {step(random), step(random), step(random)});
        // Checked after each step, so a failure points to the operation that broke the pair. The
        // tolerance is wider than elsewhere because rounding grows with positions of tens of
        // units.
        expectNear(rowMultiply(camera.viewMatrix, camera.invViewMatrix), glm::mat4(1.0f), 2e-4f, "view x inverse");
    }
}

// From (0, 0, 10) to the origin the camera needs no turn, so the inverse view is the identity with
// the eye in row 3. The camera's z axis points away from the target.
TEST(FreeCameraTest, LookAtPlacesTheEyeAndRefusesAVerticalAxis) {
    DebuggerCamera camera = startedCamera();
    CameraController::lookAtPerspective(camera, {0, 0, 10}, {0, 0, 0});
    expectNear(camera.invViewMatrix,
               glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 10, 1)),
               1e-6f, "looking down -z");
    const DebuggerCamera before = camera;
    // Looking straight down, the direction is parallel to the up axis; in the next call eye and
    // target coincide. Neither gives a sideways axis that could be normalized, so both calls must
    // change nothing.
    CameraController::lookAtPerspective(camera, {0, 10, 0}, {0, 0, 0});
    CameraController::lookAtPerspective(camera, {1, 1, 1}, {1, 1, 1});
    EXPECT_EQ(camera.invViewMatrix, before.invViewMatrix);
    EXPECT_TRUE(finite(camera));
}

// A perspective projection in row form with the given planes and vertical field of view.
glm::mat4 perspective(float nearPlane, float farPlane, float fov) {
    glm::mat4 m(0.0f);
    m[0][0] = m[1][1] = 1.0f / std::tan(fov / 2.0f);
    // For planes 2 and 500, m22 is about -1.00803 and m32 about -4.01606. Dividing m32 by m22 +
    // m23 gives back 2, and dividing it by m22 - m23 gives back 500.
    m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m[2][3] = -1.0f;
    m[3][2] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    return m;
}

TEST(FreeCameraTest, EnablingStartsFromTheGamesMatrices) {
    DebuggerCamera camera;
    // A value other than 0, to show that enabling resets it.
    camera.sceneIndex = 3;
    glm::mat4 view(1.0f);
    view[3] = glm::vec4(5, -2, 7, 1);
    enableFreeCamera(camera, view, perspective(2.0f, 500.0f, 0.9f));
    EXPECT_TRUE(camera.enabled);
    EXPECT_EQ(camera.sceneIndex, 0u);
    EXPECT_EQ(camera.viewMatrix, view);
    expectNear(camera.invViewMatrix, rowInverse(view), 1e-6f, "inverse");
    EXPECT_NEAR(camera.nearPlane, 2.0f, 1e-4f);
    // The far plane is a quotient by about -0.008, which magnifies rounding, so it gets a wider
    // tolerance than the near plane.
    EXPECT_NEAR(camera.farPlane, 500.0f, 0.05f);
    EXPECT_NEAR(camera.fovRadians, 0.9f, 1e-5f);
}

TEST(FreeCameraTest, ASingularViewOrProjectionLeavesTheCameraAsItWas) {
    const struct {
        const char* what;
        glm::mat4 view, projection;
    } cases[] = {
        {"singular view", glm::mat4(0.0f), perspective(1.0f, 100.0f, 0.8f)},
        {"zero projection", glm::mat4(1.0f), glm::mat4(0.0f)},
        {"planes dividing by zero", glm::mat4(1.0f),
         [] {
             glm::mat4 m = perspective(1.0f, 100.0f, 0.8f);
             m[2][2] = 1.0f;  // m22 - m23 is 2, m22 + m23 is 0
             return m;
         }()},
    };
    for (const auto& c : cases) {
        // A default camera and not startedCamera(), so that the all-zero inverse shows whether any
        // part of the refused matrices was taken over.
        DebuggerCamera camera;
        const DebuggerCamera before = camera;
        enableFreeCamera(camera, c.view, c.projection);
        // The camera is switched on even when its start is refused; only the matrices, planes and
        // angle stay.
        EXPECT_TRUE(camera.enabled) << c.what;
        EXPECT_EQ(camera.viewMatrix, before.viewMatrix) << c.what;
        EXPECT_EQ(camera.projMatrix, before.projMatrix) << c.what;
        EXPECT_EQ(camera.nearPlane, before.nearPlane) << c.what;
        EXPECT_EQ(camera.farPlane, before.farPlane) << c.what;
        EXPECT_EQ(camera.fovRadians, before.fovRadians) << c.what;
        // Its inverse is still all zero: an Alt drag turns nothing instead of filling the view with NaNs.
        CameraController controller;
        controller.rotatePerspective(camera, 1.25f, 0.5f);
        EXPECT_EQ(camera.viewMatrix, before.viewMatrix) << c.what;
        // In the last two cases the view itself is invertible, yet its inverse must not have been
        // stored either: a bad projection refuses the whole start.
        EXPECT_EQ(camera.invViewMatrix, before.invViewMatrix) << c.what;
    }
}

}  // namespace
}  // namespace PRISMO
