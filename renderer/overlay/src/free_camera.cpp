#include "renderer/overlay/free_camera.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <cmath>

#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {
namespace {

// Radians per window width (or height) dragged.
constexpr float kTurnRate = 5.0f;
// The speed is this fraction of the depth range per window width.
constexpr float kSpeedDivisor = 5.0f;
constexpr float kDegenerateLength = 1e-6f;

bool finite(const glm::mat4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (!std::isfinite(m[r][c])) return false;
    return true;
}

// The inverse, or nothing when the matrix cannot be inverted.
bool invert(const glm::mat4& m, glm::mat4& inverse) {
    if (rowDeterminant(m) == 0.0f) return false;
    inverse = rowInverse(m);
    return finite(inverse);
}

// The planes and the field of view divide by these; a projection where one is zero has none of them.
bool projectionUsable(const glm::mat4& p) {
    return p[2][2] + p[2][3] != 0.0f && p[2][2] - p[2][3] != 0.0f && p[1][1] != 0.0f;
}

}  // namespace

void enableFreeCamera(DebuggerCamera& camera, const glm::mat4& view, const glm::mat4& projection) {
    camera.enabled = true;
    camera.sceneIndex = 0;
    glm::mat4 inverse;
    const float nearPlane = nearPlaneFromProj(projection);
    const float farPlane = farPlaneFromProj(projection);
    const float fov = fovFromProj(projection);
    if (!invert(view, inverse) || !projectionUsable(projection) || !std::isfinite(nearPlane) ||
        !std::isfinite(farPlane) || !std::isfinite(fov)) {
        return;
    }
    camera.viewMatrix = view;
    camera.invViewMatrix = inverse;
    camera.projMatrix = projection;
    camera.nearPlane = nearPlane;
    camera.farPlane = farPlane;
    camera.fovRadians = fov;
}

CameraInput CameraInput::fromOverlay() {
    const ImGuiIO& io = ImGui::GetIO();
    CameraInput input;
    input.middleButtonDown = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    input.overlayWantsMouse = io.WantCaptureMouse;
    // The overlay's keys are SDL scancodes.
    input.leftAlt = ImGui::IsKeyDown(SDL_SCANCODE_LALT);
    input.leftCtrl = ImGui::IsKeyDown(SDL_SCANCODE_LCTRL);
    return input;
}

void CameraController::moveCursor(DebuggerCamera& camera, glm::ivec2 cursor, glm::ivec2 windowSize,
                                  const CameraInput& input) {
    const bool steering = camera.enabled && !input.overlayWantsMouse && input.middleButtonDown;
    if (steering && windowSize.x != 0 && windowSize.y != 0) {
        const float speed = (camera.farPlane - camera.nearPlane) / kSpeedDivisor;
        const glm::vec2 delta = glm::vec2(cursor - lastCursor) / glm::vec2(windowSize);
        if (input.leftCtrl) {
            movePerspective(camera, glm::vec3(0.0f, 0.0f, speed * (delta.x + delta.y)));
        } else if (input.leftAlt) {
            rotatePerspective(camera, kTurnRate * delta.x, kTurnRate * delta.y);
        } else {
            movePerspective(camera, glm::vec3(speed * delta.x, -speed * delta.y, 0.0f));
        }
    }
    lastCursor = cursor;
}

void CameraController::movePerspective(DebuggerCamera& camera, const glm::vec3& offset) {
    camera.viewMatrix = rowMultiply(camera.viewMatrix, matrixTranslation(offset));
    camera.invViewMatrix = rowInverse(camera.viewMatrix);
}

// A camera that was switched on without a game view keeps its all-zero inverse, which no turn makes invertible: it
// stays where it is rather than taking a view of NaNs.
void CameraController::rotatePerspective(DebuggerCamera& camera, float yaw, float pitch) {
    const glm::mat3 turned =
        rowMultiply(rowMultiply(matrixRotationZ(pitch), extract3x3(camera.invViewMatrix)), matrixRotationY(yaw));
    glm::mat4 inverse = camera.invViewMatrix;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) inverse[r][c] = turned[r][c];
    glm::mat4 view;
    if (!invert(inverse, view)) return;
    camera.invViewMatrix = inverse;
    camera.viewMatrix = view;
}

void CameraController::lookAtPerspective(DebuggerCamera& camera, const glm::vec3& eye, const glm::vec3& target) {
    const glm::vec3 back = eye - target;
    const glm::vec3 side = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), back);
    if (glm::length(back) < kDegenerateLength || glm::length(side) < kDegenerateLength * glm::length(back)) return;
    const glm::vec3 z = glm::normalize(back);
    const glm::vec3 x = glm::normalize(side);
    const glm::vec3 y = glm::normalize(glm::cross(z, x));
    camera.invViewMatrix[0] = glm::vec4(x, 0.0f);
    camera.invViewMatrix[1] = glm::vec4(y, 0.0f);
    camera.invViewMatrix[2] = glm::vec4(z, 0.0f);
    camera.invViewMatrix[3] = glm::vec4(eye, 1.0f);
    camera.viewMatrix = rowInverse(camera.invViewMatrix);
}

}  // namespace PRISMO
