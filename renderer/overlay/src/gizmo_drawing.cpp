/*
 * Draws the guide shapes collected in a Context into an ImGui draw list, over the game's picture.
 * drawShapes splits them into three groups and paints depth-sorted ones first, then plain ones,
 * then those marked on top, so later groups cover earlier ones. Painter breaks circles and wire
 * spheres into line segments, which are cut at the eye's plane before projection; a filled sphere
 * becomes a flat disc.
 */
#include "gizmo_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "renderer/display_lists/row_math.h"

namespace PRISMO::gizmos {
namespace {

constexpr int32_t kAutomaticSegments = 32;
// Lines are cut where they pass this close to the eye's plane.
constexpr float kNearW = 1e-3f;

ImU32 packed(const glm::vec4& color) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(color.r, color.g, color.b, color.a));
}

class Painter {
public:
    // Only references are kept, so the context and the list must outlive the painter.
    Painter(const Context& context, ImDrawList& list) : context(context), data(context.appData), list(list) {}

    void shape(const Shape& s) {
        switch (s.kind) {
            case Shape::Kind::Line:
                line(s.a, s.b, s.size, packed(s.color));
                break;
            case Shape::Kind::Circle:
                circle(s.a, s.b, s.size, s.segments, packed(s.color));
                break;
            case Shape::Kind::Sphere:
                for (const glm::vec3& normal : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)})
                    circle(s.a, normal, s.size, s.segments, packed(s.color));
                break;
            case Shape::Kind::SphereFilled:
                filledSphere(s.a, s.size, packed(s.color));
                break;
        }
    }

private:
    // Maps clip space to window pixels, with y flipped because window rows grow downwards: x / w
    // of 0 lands in the middle of the picture, y / w of 1 on its top edge. It divides by w, so
    // callers must cut the segment first.
    ImVec2 screen(const glm::vec4& clip) const {
        const glm::vec4& picture = data.projector.picture;
        return ImVec2(picture.x + (clip.x / clip.w + 1.0f) * 0.5f * picture.z,
                      picture.y + (1.0f - clip.y / clip.w) * 0.5f * picture.w);
    }

    // The part of the segment in front of the eye.
    void line(const glm::vec3& a, const glm::vec3& b, float width, ImU32 color) {
        glm::vec4 ca = rowTransform(glm::vec4(a, 1.0f), data.projector.viewProj);
        glm::vec4 cb = rowTransform(glm::vec4(b, 1.0f), data.projector.viewProj);
        if (ca.w < kNearW && cb.w < kNearW) return;
        // At most one end is behind the limit here, so the divisor is above zero. With w of -1 and
        // 3 the cut lies at 1.001 / 4, about a quarter of the way from a to b.
        if (ca.w < kNearW) ca = glm::mix(ca, cb, (kNearW - ca.w) / (cb.w - ca.w));
        if (cb.w < kNearW) cb = glm::mix(cb, ca, (kNearW - cb.w) / (ca.w - cb.w));
        list.AddLine(screen(ca), screen(cb), color, width);
    }

    void circle(const glm::vec3& center, const glm::vec3& normal, float radius, int32_t segments, ImU32 color) {
        const float length = glm::length(normal);
        // Written as negated comparisons so that NaN is rejected along with zero and negative
        // sizes.
        if (!(radius > 0.0f) || !(length > 0.0f)) return;
        const glm::vec3 n = normal / length;
        // The helper must not be parallel to the normal, or the cross product would be zero and
        // normalizing it would give NaNs; a normal along x therefore takes the y axis.
        const glm::vec3 helper = std::abs(n.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        const glm::vec3 u = glm::normalize(glm::cross(n, helper)) * radius;
        const glm::vec3 v = glm::cross(n, u);
        // Fewer than three segments cannot enclose an area, so such counts, zero included, take
        // the automatic one.
        const int32_t count = segments > 2 ? segments : kAutomaticSegments;
        glm::vec3 previous = center + u;
        for (int32_t i = 1; i <= count; i++) {
            const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(count);
            const glm::vec3 next = center + u * std::cos(angle) + v * std::sin(angle);
            line(previous, next, 1.5f, color);
            previous = next;
        }
    }

    void filledSphere(const glm::vec3& center, float radius, ImU32 color) {
        const std::optional<glm::vec2> at = toScreen(data.projector, center);
        // Converts the radius to pixels at the centre's depth: radius 10 at 0.5 world units per
        // pixel draws a disc of 20 pixels.
        const float worldPerPixel = context.pixelsToWorldSize(center, 1.0f);
        if (!at || !(worldPerPixel > 0.0f)) return;
        list.AddCircleFilled(ImVec2(at->x, at->y), radius / worldPerPixel, color);
    }

    const Context& context;
    const AppData& data;
    ImDrawList& list;
};

// The distance that orders sorted shapes: far ones are drawn first.
float depthOf(const AppData& data, const Shape& shape) {
    return glm::dot(shape.a - data.viewOrigin, data.viewDirection);
}

}  // namespace

void drawShapes(const Context& context, ImDrawList& list) {
    const AppData& data = context.appData;
    if (!data.visible) return;
    std::vector<const Shape*> sorted, plain, top;
    // The on-top mark outranks the sorted one: a shape with both is drawn last, in submission
    // order.
    for (const Shape& shape : context.shapes()) (shape.onTop ? top : shape.sorted ? sorted : plain).push_back(&shape);
    // Stable, so shapes at equal depth keep their submission order and do not swap between frames.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Shape* a, const Shape* b) { return depthOf(data, *a) > depthOf(data, *b); });
    Painter painter(context, list);
    // Guides belong to the game's picture and stop at its edges.
    const glm::vec4& picture = data.projector.picture;
    // The picture holds x, y, width and height, while the clip rectangle wants two corners; the
    // last argument intersects it with the clip already in force.
    list.PushClipRect(ImVec2(picture.x, picture.y), ImVec2(picture.x + picture.z, picture.y + picture.w), true);
    for (const auto* group : {&sorted, &plain, &top})
        for (const Shape* shape : *group) painter.shape(*shape);
    list.PopClipRect();
}

}  // namespace PRISMO::gizmos
