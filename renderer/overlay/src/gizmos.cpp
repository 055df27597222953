/*
 * Collects a frame's guides and runs the translation handles in immediate mode. appDataFor turns
 * the view and mouse into the data a Context works from; the draw methods and gizmoTranslation
 * then append to one list of shapes, with color, alpha and sorting read from the tops of three
 * stacks where a shape does not bring its own. reset begins a frame, and endFrame expects the
 * stacks back at one entry. A drag outlives the frame: its id, axis and start stay in the Context
 * until the button is up or the gizmo is no longer submitted.
 */
#include "renderer/overlay/gizmos.h"

#include <cassert>
#include <cmath>

#include "renderer/display_lists/row_math.h"

namespace PRISMO::gizmos {
namespace {

// A handle is this share of the picture's height long, and grabbed within this many pixels of it.
constexpr float kHandleLength = 0.1f;
constexpr float kHandleGrabPixels = 8.0f;
const glm::vec3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
const glm::vec4 kAxisColors[3] = {{0.9f, 0.2f, 0.2f, 1.0f}, {0.2f, 0.85f, 0.2f, 1.0f}, {0.25f, 0.4f, 1.0f, 1.0f}};
const glm::vec4 kHotColor{1.0f, 0.85f, 0.1f, 1.0f};

}  // namespace

AppData appDataFor(const View& view, const MouseState& mouse) {
    AppData data;
    const std::optional<Projector> projector = makeProjector(view);
    if (!projector) return data;
    const glm::mat4 invView = rowInverse(view.view);
    data.visible = true;
    data.projector = *projector;
    data.viewOrigin = rowXYZ(invView, 3);
    // The camera looks down its own negative z axis.
    data.viewDirection = -glm::normalize(rowXYZ(invView, 2));
    data.viewportSize = glm::vec2(view.picture.z, view.picture.w);
    // A perspective matrix has 0 in this corner, an orthographic one 1.
    data.projOrtho = view.proj[3][3] != 0.0f;
    // The height in view at distance 1, or at every distance when orthographic: a matrix scale of
    // 2 gives 1 unit.
    data.projScaleY = 2.0f / std::abs(view.proj[1][1]);
    if (!mouse.onScreen) return data;
    // The buttons are set only together with a ray, so without one they keep their defaults.
    if (const std::optional<Ray> ray = cursorRay(*projector, mouse.cursor)) {
        data.cursorValid = true;
        data.cursorRay = *ray;
        data.mouseDown = mouse.down;
        data.mouseClicked = mouse.clicked;
    }
    return data;
}

Context::Context() { reset(); }

void Context::reset() {
    colors.assign(1, glm::vec4(1.0f));
    alphas.assign(1, 1.0f);
    sorting.assign(1, false);
    drawn.clear();
    // A dragged gizmo that was not submitted since the last reset gives up its drag here;
    // otherwise its id would keep every other gizmo from being grabbed.
    if (!activeSeen) activeId.clear();
    activeSeen = false;
    hotBefore = hotNow;
    hotNow = false;
}

void Context::endFrame() {
    assert(colors.size() == 1 && alphas.size() == 1 && sorting.size() == 1);
    frames++;
}

void Context::popColor() {
    assert(colors.size() > 1);
    colors.pop_back();
}

void Context::popAlpha() {
    assert(alphas.size() > 1);
    alphas.pop_back();
}

void Context::popEnableSorting() {
    assert(sorting.size() > 1);
    sorting.pop_back();
}

float Context::pixelsToWorldSize(const glm::vec3& position, float pixels) const {
    if (!(appData.viewportSize.y > 0.0f)) return 0.0f;
    const float distance = appData.projOrtho ? 1.0f : glm::length(position - appData.viewOrigin);
    // With projScaleY 1, distance 100 and a picture 200 high, 10 pixels are 5 units.
    return appData.projScaleY * distance * (pixels / appData.viewportSize.y);
}

void Context::add(Shape shape) {
    shape.sorted = sortingEnabled();
    drawn.push_back(shape);
}

void Context::drawLine(const glm::vec3& a, const glm::vec3& b, float width, const glm::vec4& lineColor) {
    add({Shape::Kind::Line, a, b, width, -1, lineColor});
}

// The normal travels in the shape's second point and the radius in its width; the color's own w
// gives way to alpha().
void Context::drawCircle(const glm::vec3& center, const glm::vec3& normal, float radius, int32_t segments) {
    add({Shape::Kind::Circle, center, normal, radius, segments, glm::vec4(glm::vec3(color()), alpha())});
}

void Context::drawSphere(const glm::vec3& center, float radius, int32_t segments) {
    add({Shape::Kind::Sphere, center, glm::vec3(0.0f), radius, segments, glm::vec4(glm::vec3(color()), alpha())});
}

void Context::drawSphereFilled(const glm::vec3& center, float radius, int32_t segments) {
    add({Shape::Kind::SphereFilled, center, glm::vec3(0.0f), radius, segments, glm::vec4(glm::vec3(color()), alpha())});
}

int Context::hoveredAxis(const glm::vec3& position, float length) const {
    if (!appData.cursorValid) return -1;
    const float reach = pixelsToWorldSize(position, kHandleGrabPixels);
    int nearest = -1;
    float best = reach;
    for (int axis = 0; axis < 3; axis++) {
        const std::optional<float> distance = rayHandleDistance(appData.cursorRay, position, kAxes[axis], length);
        // best starts at the reach, so a handle exactly that far still counts; on a tie the later
        // axis wins.
        if (distance && *distance <= best) {
            nearest = axis;
            best = *distance;
        }
    }
    return nearest;
}

bool Context::gizmoTranslation(const std::string& id, float* position) {
    assert(!id.empty());
    const glm::vec3 before(position[0], position[1], position[2]);
    glm::vec3 now = before;
    int hot = -1;
    if (activeId == id) {
        activeSeen = true;
        // The frame of the release moves nothing and highlights no axis; hovering resumes in the
        // next.
        if (!appData.mouseDown) {
            activeId.clear();
        } else {
            hot = activeAxisIndex;
            if (appData.cursorValid) now = dragAlongAxis(drag, appData.cursorRay, before);
        }
    } else if (activeId.empty() && appData.visible) {
        const float length = pixelsToWorldSize(before, appData.viewportSize.y * kHandleLength);
        hot = hoveredAxis(before, length);
        if (hot >= 0 && appData.mouseClicked) {
            activeId = id;
            activeSeen = true;
            activeAxisIndex = hot;
            // Where on the axis the grab took place. dragAlongAxis subtracts it, so the object
            // does not jump to the cursor.
            const std::optional<float> start = closestAxisParam(appData.cursorRay, before, kAxes[hot]);
            drag = {kAxes[hot], before, start.value_or(0.0f)};
        }
    }
    hotNow = hotNow || hot >= 0;
    const float length = pixelsToWorldSize(now, appData.viewportSize.y * kHandleLength);
    for (int axis = 0; axis < 3; axis++) {
        Shape handle{Shape::Kind::Line,         now, now + kAxes[axis] * length,
                     axis == hot ? 5.0f : 3.0f, -1,  axis == hot ? kHotColor : kAxisColors[axis]};
        handle.onTop = true;
        // Pushed directly, not through add, so the sorting stack has no say over handles.
        drawn.push_back(handle);
    }
    // The caller's three floats are written only after a real move, and the result tells it so.
    if (now == before) return false;
    position[0] = now.x;
    position[1] = now.y;
    position[2] = now.z;
    return true;
}

}  // namespace PRISMO::gizmos
