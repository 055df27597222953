#pragma once
// One transform followed from game frame to game frame: its two latest decompositions, which parts are blended
// and the last translation step, so that a teleport is drawn at the new place instead of sliding there.
#include <cstdint>
#include <glm/glm.hpp>

#include "renderer/frame_interp/matrix_decompose.h"

namespace PRISMO {

// Per-component settings of a transform group.
enum InterpolationMode : uint8_t { kInterpolateNever = 0, kInterpolateAlways = 1, kInterpolateAuto = 2 };

struct RigidBody {
    DecomposedTransform decompositions[2];
    glm::vec4 linearDelta{0.0f};
    float angularDelta = 0.0f;
    uint8_t currentDecomposition = 0;
    bool linear = false;
    bool angular = false;
    bool scale = false;
    bool skew = false;
    bool perspective = false;
    bool decomposition = true;

    // a is the previous frame's matrix, b the current one.
    void updateLinear(const glm::mat4& a, const glm::mat4& b, uint8_t mode);
    void updateAngular(const glm::mat4& a, const glm::mat4& b, uint8_t angularMode, uint8_t scaleMode,
                       uint8_t skewMode);
    void updatePerspective(const glm::mat4& a, const glm::mat4& b, uint8_t mode);
    void updateDecomposition(const glm::mat4& b, bool enabled);
    // t = 0 gives a, t = 1 gives b.
    glm::mat4 lerp(float t, const glm::mat4& a, const glm::mat4& b, bool spherical) const;
};

}  // namespace PRISMO
