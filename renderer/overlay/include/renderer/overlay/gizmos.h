#pragma once
// A small kit for 3D guides drawn by the overlay's editors: one context per overlay, advanced with the overlay's
// frames, that knows where the camera looks and where the cursor points, keeps a current colour, alpha and sorting
// switch, collects the shapes an editor draws in one frame and runs the translation handles.
#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "renderer/overlay/gizmo_math.h"

namespace PRISMO::gizmos {

// Set by the host before each frame (appDataFor).
struct AppData {
    // Without a camera nothing is drawn; without a cursor ray nothing is picked or dragged.
    bool visible = false;
    bool cursorValid = false;
    Ray cursorRay;
    // The left button over the game (not over an overlay window): held, and pressed in this frame.
    bool mouseDown = false;
    bool mouseClicked = false;
    glm::vec3 viewOrigin{0.0f};
    // Where the camera looks.
    glm::vec3 viewDirection{0.0f, 0.0f, -1.0f};
    glm::vec2 viewportSize{0.0f};
    // tan(fov / 2) * 2 for a perspective view; the view height in world units for an orthographic one.
    float projScaleY = 1.0f;
    bool projOrtho = false;
    Projector projector;
};

struct MouseState {
    glm::vec2 cursor{0.0f};
    // False while the mouse is outside the window: there is no cursor ray.
    bool onScreen = true;
    bool down = false;
    bool clicked = false;
};
// The frame's data for a camera; a camera that cannot be inverted gives data that draws and picks nothing.
AppData appDataFor(const View& view, const MouseState& mouse);

struct Shape {
    enum class Kind : uint32_t { Line, Circle, Sphere, SphereFilled };
    Kind kind = Kind::Line;
    glm::vec3 a{0.0f};
    // Line: the second end; circle: the normal.
    glm::vec3 b{0.0f};
    float size = 0.0f;  // radius, or line width in pixels
    int32_t segments = -1;
    glm::vec4 color{1.0f};
    bool sorted = false;
    // Handles are drawn over everything else.
    bool onTop = false;
};

class Context {
public:
    Context();
    // Starts a frame: the shapes of the last one are gone, and colour, alpha and sorting are back to their defaults.
    void reset();
    // Ends the frame; the shapes stay readable until the next reset.
    void endFrame();
    uint64_t frameCount() const { return frames; }

    AppData appData;

    // The tops of the stacks, overwritten in place by editors.
    glm::vec4& color() { return colors.back(); }
    float& alpha() { return alphas.back(); }
    void pushColor(const glm::vec4& value) { colors.push_back(value); }
    void popColor();
    void pushAlpha(float value) { alphas.push_back(value); }
    void popAlpha();
    void pushEnableSorting(bool enabled) { sorting.push_back(enabled); }
    void popEnableSorting();
    bool sortingEnabled() const { return sorting.back(); }

    // The world length that covers `pixels` screen pixels at `position`.
    float pixelsToWorldSize(const glm::vec3& position, float pixels) const;

    // In the current colour and alpha; a segment count of -1 lets the kit choose.
    void drawLine(const glm::vec3& a, const glm::vec3& b, float width, const glm::vec4& lineColor);
    void drawCircle(const glm::vec3& center, const glm::vec3& normal, float radius, int32_t segments);
    void drawSphere(const glm::vec3& center, float radius, int32_t segments);
    void drawSphereFilled(const glm::vec3& center, float radius, int32_t segments);
    const std::vector<Shape>& shapes() const { return drawn; }

    // A world-space translation handle per axis at `position` (three floats), moved in place while one is dragged
    // with the left button. True when the position changed.
    bool gizmoTranslation(const std::string& id, float* position);
    // A handle was under the cursor or dragged in the last frame: a click there is the handle's, not a pick.
    bool gizmoHot() const { return hotBefore || !activeId.empty(); }
    // The axis being dragged (0, 1, 2), or -1.
    int activeAxis() const { return activeId.empty() ? -1 : activeAxisIndex; }

private:
    void add(Shape shape);
    // The handle under the cursor ray, or -1.
    int hoveredAxis(const glm::vec3& position, float length) const;

    std::vector<glm::vec4> colors;
    std::vector<float> alphas;
    std::vector<bool> sorting;
    std::vector<Shape> drawn;
    uint64_t frames = 0;
    // The handle being dragged lives across frames; it is let go when its gizmo is not shown in a frame.
    std::string activeId;
    int activeAxisIndex = -1;
    AxisDrag drag;
    bool activeSeen = false;
    bool hotNow = false, hotBefore = false;
};

}  // namespace PRISMO::gizmos
