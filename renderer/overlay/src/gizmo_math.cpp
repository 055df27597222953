/*
 * Maps points between the world and the picture, and measures rays against spheres and axis
 * handles. makeProjector settles once whether a view can be used and stores its matrix with the
 * inverse; toScreen goes through the first and cursorRay through the second. Such rays feed the
 * hit tests and closestAxisParam, on which both the grab distance and the drag rest. Vectors are
 * rows, and input without a usable answer gives an empty optional or, in a drag, the current
 * position.
 */
#include "renderer/overlay/gizmo_math.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_lists/row_math.h"

namespace PRISMO::gizmos {
namespace {

// Below this w a point is taken to be at the eye's plane.
constexpr float kMinW = 1e-6f;
// Relative size of the cross product below which a ray and an axis count as parallel.
constexpr float kParallel = 1e-6f;

bool allFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool allFinite(const glm::mat4& m) {
    for (int r = 0; r < 4; r++)
        if (!allFinite(glm::vec3(m[r])) || !std::isfinite(m[r][3])) return false;
    return true;
}

std::optional<glm::vec3> unproject(const Projector& projector, const glm::vec2& ndc, float z) {
    const glm::vec4 p = rowTransform(glm::vec4(ndc, z, 1.0f), projector.inverse);
    if (std::abs(p.w) < kMinW) return std::nullopt;
    const glm::vec3 world = glm::vec3(p) / p.w;
    return allFinite(world) ? std::optional(world) : std::nullopt;
}

}  // namespace

std::optional<Projector> makeProjector(const View& view) {
    // Written as a negation so that a NaN size is refused along with zero and negative ones;
    // cursorRay divides by both.
    if (!(view.picture.z > 0.0f && view.picture.w > 0.0f)) return std::nullopt;
    const glm::mat4 viewProj = rowMultiply(view.view, view.proj);
    if (!allFinite(viewProj) || rowDeterminant(viewProj) == 0.0f) return std::nullopt;
    const glm::mat4 inverse = rowInverse(viewProj);
    // A determinant just off zero can still overflow the inverse.
    if (!allFinite(inverse)) return std::nullopt;
    return Projector{viewProj, inverse, view.picture};
}

std::optional<glm::vec2> toScreen(const Projector& projector, const glm::vec3& world) {
    const glm::vec4 clip = rowTransform(glm::vec4(world, 1.0f), projector.viewProj);
    // Points behind the eye, and NaN, have no place on the picture.
    if (!(clip.w > kMinW)) return std::nullopt;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // The console's viewport turns clip space's y upside down.
    return glm::vec2(projector.picture.x + (ndc.x + 1.0f) * 0.5f * projector.picture.z,
                     projector.picture.y + (1.0f - ndc.y) * 0.5f * projector.picture.w);
}

std::optional<Ray> cursorRay(const Projector& projector, glm::vec2 cursor) {
    // Undoes toScreen: in a 640 by 480 picture at (0, 0), the cursor (480, 120) gives (0.5, 0.5).
    const glm::vec2 ndc((cursor.x - projector.picture.x) / projector.picture.z * 2.0f - 1.0f,
                        1.0f - (cursor.y - projector.picture.y) / projector.picture.w * 2.0f);
    const std::optional<glm::vec3> nearPoint = unproject(projector, ndc, -1.0f);
    const std::optional<glm::vec3> farPoint = unproject(projector, ndc, 1.0f);
    if (!nearPoint || !farPoint) return std::nullopt;
    const glm::vec3 along = *farPoint - *nearPoint;
    const float length = glm::length(along);
    if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
    return Ray{*nearPoint, along / length};
}

std::optional<float> hitDistance(const Ray& ray, const Sphere& sphere) {
    const float a = glm::dot(ray.direction, ray.direction);
    if (!(a > 0.0f)) return std::nullopt;
    const glm::vec3 fromCenter = ray.origin - sphere.center;
    const float c = glm::dot(fromCenter, fromCenter) - sphere.radius * sphere.radius;
    if (c <= 0.0f) return 0.0f;
    const float b = glm::dot(fromCenter, ray.direction);
    // With the center 10 ahead, radius 2 and a unit direction, c is 96, b is -10 and this is 4, so
    // the nearer root is 8.
    const float discriminant = b * b - a * c;
    // Outside the sphere both roots share a sign; a positive b puts them behind the origin.
    if (discriminant < 0.0f || b > 0.0f) return std::nullopt;
    return (-b - std::sqrt(discriminant)) / a;
}

std::optional<size_t> nearestHit(const Ray& ray, std::span<const Sphere> spheres) {
    std::optional<size_t> nearest;
    float best = 0.0f;
    for (size_t i = 0; i < spheres.size(); i++) {
        const std::optional<float> distance = hitDistance(ray, spheres[i]);
        // Strictly nearer, so the first sphere wins a tie, as when the ray starts inside several
        // and each gives 0.
        if (distance && (!nearest || *distance < best)) {
            nearest = i;
            best = *distance;
        }
    }
    return nearest;
}

std::optional<float> closestAxisParam(const Ray& ray, const glm::vec3& origin, const glm::vec3& axis) {
    const glm::vec3 d = glm::normalize(ray.direction);
    const float across = glm::length(glm::cross(d, axis));
    if (!(across > kParallel) || !allFinite(d)) return std::nullopt;
    // Closest points of two lines: the axis parameter solves both perpendicularity conditions.
    const glm::vec3 w = origin - ray.origin;
    const float b = glm::dot(d, axis);
    // With d of unit length, across squared is the axis' squared length less b squared. A ray from
    // (3, 0, 5) along -z passes the x axis at t = 3.
    const float t = (b * glm::dot(d, w) - glm::dot(axis, w)) / (across * across);
    return std::isfinite(t) ? std::optional(t) : std::nullopt;
}

std::optional<float> rayHandleDistance(const Ray& ray, const glm::vec3& origin, const glm::vec3& axis, float length) {
    const std::optional<float> t = closestAxisParam(ray, origin, axis);
    if (!t) return std::nullopt;
    // The axis must be of unit length for t and length to share a scale, and length must not be
    // negative.
    const glm::vec3 point = origin + axis * std::clamp(*t, 0.0f, length);
    const glm::vec3 d = glm::normalize(ray.direction);
    const glm::vec3 toPoint = point - ray.origin;
    const float along = glm::dot(toPoint, d);
    if (along < 0.0f) return glm::length(toPoint);
    return glm::length(toPoint - d * along);
}

glm::vec3 dragAlongAxis(const AxisDrag& drag, const Ray& ray, const glm::vec3& current) {
    const std::optional<float> t = closestAxisParam(ray, drag.startPosition, drag.axis);
    if (!t) return current;
    // Measured from the drag's start, not the last frame, so no error builds up: grabbed at 2 and
    // now at 5, the object stands 3 from where it began.
    const glm::vec3 moved = drag.startPosition + drag.axis * (*t - drag.startParam);
    return allFinite(moved) ? moved : current;
}

}  // namespace PRISMO::gizmos
