#pragma once
// The debugger's free camera: a view of the current 3D scene from anywhere, started from the game's own view and
// projection and steered with the mouse. Matrices are in row form (points are row vectors, the translation is the
// fourth row, A x B applies A first); element [r][c] is glm m[r][c].
#include <cstdint>
#include <glm/glm.hpp>

namespace PRISMO {

struct DebuggerCamera {
    bool enabled = false;
    // The scene whose Perspective projections the frame pipeline draws with this view.
    uint32_t sceneIndex = 0;
    glm::mat4 viewMatrix{1.0f};
    // Kept the inverse of viewMatrix by every operation that moves the camera.
    glm::mat4 invViewMatrix{0.0f};
    glm::mat4 projMatrix{0.0f};
    float nearPlane = 1.0f;
    // (far - near) / 5 is also the speed of a drag across the whole window.
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

// Switches the camera on from a projection's estimated view and projection matrices. A view that cannot be
// inverted, or a projection whose planes or field of view come out non-finite, leaves the matrices and planes as
// they were and only switches the camera on.
void enableFreeCamera(DebuggerCamera& camera, const glm::mat4& view, const glm::mat4& projection);

// What steers the camera in one overlay frame.
struct CameraInput {
    bool middleButtonDown = false;
    bool overlayWantsMouse = false;
    bool leftAlt = false;
    bool leftCtrl = false;

    // The current overlay frame's mouse and key state.
    static CameraInput fromOverlay();
};

class CameraController {
public:
    // One frame of mouse steering with the middle button held over the game: Left Ctrl moves along the view axis,
    // else Left Alt turns, else the view pans with the mouse. The cursor is always remembered, so the next drag
    // starts without a jump; a window without area moves nothing.
    void moveCursor(DebuggerCamera& camera, glm::ivec2 cursor, glm::ivec2 windowSize, const CameraInput& input);

    static void movePerspective(DebuggerCamera& camera, const glm::vec3& offset);
    // Yaw about the world's vertical axis, pitch about the camera's own horizontal axis.
    static void rotatePerspective(DebuggerCamera& camera, float yaw, float pitch);
    // An eye straight above or below the target, or on it, has no horizontal axis: the camera stays.
    static void lookAtPerspective(DebuggerCamera& camera, const glm::vec3& eye, const glm::vec3& target);

    glm::ivec2 lastCursor{0, 0};
};

}  // namespace PRISMO
