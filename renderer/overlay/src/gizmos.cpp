#include "renderer/overlay/gizmos.h"

#include <cassert>

namespace PRISMO::gizmos {

bool intersects(const Ray& ray, const Sphere& sphere) {
    const glm::vec3 toCenter = sphere.center - ray.origin;
    const float radius2 = sphere.radius * sphere.radius;
    if (glm::dot(toCenter, toCenter) <= radius2) return true;
    const glm::vec3 direction = glm::normalize(ray.direction);
    const float along = glm::dot(toCenter, direction);
    if (along < 0.0f) return false;
    const glm::vec3 closest = ray.origin + direction * along;
    const glm::vec3 miss = sphere.center - closest;
    return glm::dot(miss, miss) <= radius2;
}

Context::Context() { reset(); }

void Context::reset() {
    colors.assign(1, glm::vec4(1.0f));
    alphas.assign(1, 1.0f);
    sorting.assign(1, false);
    drawn.clear();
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
    const float distance = appData.projOrtho ? 1.0f : glm::length(position - appData.viewOrigin);
    return appData.projScaleY * distance * (pixels / appData.viewportSize.y);
}

void Context::add(Shape shape) {
    shape.sorted = sortingEnabled();
    drawn.push_back(shape);
}

void Context::drawLine(const glm::vec3& a, const glm::vec3& b, float width, const glm::vec4& lineColor) {
    add({Shape::Kind::Line, a, b, width, -1, lineColor});
}

void Context::drawCircle(const glm::vec3& center, const glm::vec3& normal, float radius, int32_t segments) {
    add({Shape::Kind::Circle, center, normal, radius, segments, glm::vec4(glm::vec3(color()), alpha())});
}

void Context::drawSphere(const glm::vec3& center, float radius, int32_t segments) {
    add({Shape::Kind::Sphere, center, glm::vec3(0.0f), radius, segments, glm::vec4(glm::vec3(color()), alpha())});
}

void Context::drawSphereFilled(const glm::vec3& center, float radius, int32_t segments) {
    add({Shape::Kind::SphereFilled, center, glm::vec3(0.0f), radius, segments, glm::vec4(glm::vec3(color()), alpha())});
}

}  // namespace PRISMO::gizmos
