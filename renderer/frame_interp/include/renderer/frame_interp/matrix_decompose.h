#pragma once
// A transform split into rotation, scale, shears, translation and perspective, so that two frames' transforms
// can be blended part by part. Row form; quaternions are (x, y, z, w) with w the scalar part.
#include <glm/glm.hpp>

namespace PRISMO {

bool decomposeMatrix(const glm::mat4& m, glm::vec4& rotation, glm::vec3& scale, glm::vec3& skew, glm::vec3& translation,
                     glm::vec4& perspective);

// Scale, then the shears (skew.x YZ, skew.y XZ, skew.z XY), rotation, translation and perspective.
glm::mat4 recomposeMatrix(const glm::vec4& rotation, const glm::vec3& scale, const glm::vec3& skew,
                          const glm::vec3& translation, const glm::vec4& perspective);

struct DecomposedTransform {
    glm::vec4 rotation{0.0f};
    glm::vec3 scale{0.0f};
    glm::vec3 skew{0.0f};
    glm::vec3 translation{0.0f};
    glm::vec4 perspective{0.0f};
    bool valid = false;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const glm::mat4& m);
};

// Blends a (previous) towards b (current); every component whose flag is off is b's.
DecomposedTransform lerpTransforms(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                   bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                   bool spherical);

}  // namespace PRISMO
