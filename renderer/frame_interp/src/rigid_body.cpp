#include "renderer/frame_interp/rigid_body.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_lists/row_math.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {

namespace {

// A step that is long both in units and against the previous step is a teleport. Dividing by the cosine of the
// turn makes a sharp turn (or a first step from standing still) count as long.
bool stepLooksContinuous(const glm::vec3& step, const glm::vec3& previous) {
    float pv = std::max(1e-6f, glm::length(previous));
    float dl = glm::length(step);
    float c = glm::dot(step / std::max(1e-6f, dl), previous / pv);
    float ratio = dl / std::max(1e-6f, c);
    return ratio < 5.0f || ratio / pv < 10.0f;
}

}  // namespace

void RigidBody::updateLinear(const glm::mat4& a, const glm::mat4& b, uint8_t mode) {
    if (mode != kInterpolateAuto) {
        linear = mode == kInterpolateAlways;
        linearDelta = glm::vec4(0.0f);
        return;
    }
    glm::vec4 d = b[3] - a[3];
    linear = stepLooksContinuous(glm::vec3(d), glm::vec3(linearDelta));
    linearDelta = d;
}

void RigidBody::updateAngular(const glm::mat4& a, const glm::mat4& b, uint8_t angularMode, uint8_t scaleMode,
                              uint8_t skewMode) {
    scale = scaleMode == kInterpolateAlways;
    skew = skewMode == kInterpolateAlways;
    if (angularMode != kInterpolateAuto) {
        angular = angularMode == kInterpolateAlways;
        angularDelta = 0.0f;
        return;
    }
    glm::mat3 ra = rotationFrom3x3(extract3x3(a));
    glm::mat3 rb = rotationFrom3x3(extract3x3(b));
    glm::mat3 r = rowMultiply(rowInverse(ra), rb);
    // Rounding can push the cosine of an unchanged rotation past 1; acos would then give NaN.
    angularDelta = std::acos(std::clamp((traceFrom3x3(r) - 1.0f) * 0.5f, -1.0f, 1.0f));
    angular = true;
    scale = scale || scaleMode == kInterpolateAuto;
    skew = skew || skewMode == kInterpolateAuto;
}

void RigidBody::updatePerspective(const glm::mat4&, const glm::mat4&, uint8_t mode) {
    perspective = mode == kInterpolateAlways;
}

void RigidBody::updateDecomposition(const glm::mat4& b, bool enabled) {
    uint8_t slot = currentDecomposition ^ 1;
    decompositions[slot] = enabled ? DecomposedTransform(b) : DecomposedTransform();
    currentDecomposition = slot;
    decomposition = enabled;
}

glm::mat4 RigidBody::lerp(float t, const glm::mat4& a, const glm::mat4& b, bool spherical) const {
    const DecomposedTransform& previous = decompositions[currentDecomposition ^ 1];
    const DecomposedTransform& current = decompositions[currentDecomposition];
    if (decomposition && previous.valid && current.valid) {
        DecomposedTransform d =
            lerpTransforms(previous, current, t, linear, angular, scale, skew, perspective, spherical);
        return recomposeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective);
    }
    return lerpMatrixComponents(a, b, linear, angular, perspective, t);
}

}  // namespace PRISMO
