#pragma once
// The geometry behind the overlay's 3D guides: where a world point lands on the game's picture, the cursor's ray into
// the scene, which sphere the ray meets first, and how far a translation handle moves along its axis while dragged.
// Matrices are in row form (points are row vectors, see display_lists/row_math.h).
#include <glm/glm.hpp>
#include <optional>
#include <span>

namespace PRISMO::gizmos {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

struct Sphere {
    glm::vec3 center{0.0f};
    float radius = 0.0f;
};

// A camera and the window rectangle (x, y, width, height in pixels) that its clip space's square covers.
struct View {
    glm::mat4 view{1.0f};
    glm::mat4 proj{1.0f};
    glm::vec4 picture{0.0f};
};

// The world to clip matrix and its inverse, or nothing for a camera that cannot be inverted or a picture without
// area.
struct Projector {
    glm::mat4 viewProj{1.0f};
    glm::mat4 inverse{1.0f};
    glm::vec4 picture{0.0f};
};
std::optional<Projector> makeProjector(const View& view);

// Window pixels of a world point; nothing for a point at or behind the eye.
std::optional<glm::vec2> toScreen(const Projector& projector, const glm::vec3& world);
// The ray through a window pixel, from the near plane away from the eye, its direction of unit length.
std::optional<Ray> cursorRay(const Projector& projector, glm::vec2 cursor);

// How far along the ray (in units of its direction's length) it enters the sphere: 0 when it starts inside, nothing
// when it misses or the sphere lies behind its origin.
std::optional<float> hitDistance(const Ray& ray, const Sphere& sphere);
// The sphere the ray enters first; of spheres entered at the same distance, the first listed.
std::optional<size_t> nearestHit(const Ray& ray, std::span<const Sphere> spheres);

// The parameter t of the point origin + t x axis (axis of unit length) nearest to the ray's line; nothing when the
// ray runs parallel to the axis, which then cannot be dragged.
std::optional<float> closestAxisParam(const Ray& ray, const glm::vec3& origin, const glm::vec3& axis);
// The distance between the ray and the handle from origin to origin + length x axis; nothing when parallel.
std::optional<float> rayHandleDistance(const Ray& ray, const glm::vec3& origin, const glm::vec3& axis, float length);

// A drag along one axis from where the handle was grabbed.
struct AxisDrag {
    glm::vec3 axis{1.0f, 0.0f, 0.0f};
    glm::vec3 startPosition{0.0f};
    float startParam = 0.0f;
};
// The position under the cursor's ray: only the axis component moves. A ray parallel to the axis, or one that gives
// no finite point, leaves `current` as it is.
glm::vec3 dragAlongAxis(const AxisDrag& drag, const Ray& ray, const glm::vec3& current);

}  // namespace PRISMO::gizmos
