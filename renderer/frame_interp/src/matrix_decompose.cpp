/*
 * Splits a matrix into rotation, scale, skew, translation and perspective, blends two such splits
 * part by part, and multiplies the parts together again. Matrices are indexed row first, with
 * translation in row 3 and perspective in column 3. Callers check valid on both inputs before
 * blending, because lerpTransforms marks its result valid without looking.
 */
#include "renderer/frame_interp/matrix_decompose.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_lists/row_math.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {

namespace {

// Removes the perspective column of n, returning it as the row vector r times the inverse of p.
glm::vec4 splitPerspective(glm::mat4& n, const glm::mat4& p) {
    // Without perspective the result is the neutral column, and no inverse is needed.
    if (std::abs(n[0][3]) < kMatrixEpsilon && std::abs(n[1][3]) < kMatrixEpsilon && std::abs(n[2][3]) < kMatrixEpsilon)
        return glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    glm::vec4 r(n[0][3], n[1][3], n[2][3], n[3][3]);
    glm::vec4 perspective = rowTransform(r, rowInverse(p));
    n[0][3] = n[1][3] = n[2][3] = 0.0f;
    n[3][3] = 1.0f;
    return perspective;
}

// Gram-Schmidt over the three rows: scales and shears out, orthonormal rows left in rows.
void splitScaleAndSkew(glm::vec3 (&rows)[3], glm::vec3& scale, glm::vec3& skew) {
    scale.x = glm::length(rows[0]);
    rows[0] /= scale.x;
    // The skews are measured against unnormalised rows, so they are divided by the row's length
    // once it is known. Rows (2, 0, 0) and (3, 3, 0) give scale.x 2, scale.y 3 and skew.z 3 / 3 =
    // 1.
    skew.z = glm::dot(rows[0], rows[1]);
    rows[1] -= skew.z * rows[0];
    scale.y = glm::length(rows[1]);
    rows[1] /= scale.y;
    skew.z /= scale.y;
    skew.y = glm::dot(rows[0], rows[2]);
    rows[2] -= skew.y * rows[0];
    skew.x = glm::dot(rows[1], rows[2]);
    rows[2] -= skew.x * rows[1];
    scale.z = glm::length(rows[2]);
    rows[2] /= scale.z;
    skew.y /= scale.z;
    skew.x /= scale.z;
}

}  // namespace

bool decomposeMatrix(const glm::mat4& m, glm::vec4& rotation, glm::vec3& scale, glm::vec3& skew, glm::vec3& translation,
                     glm::vec4& perspective) {
    // Both early returns come before any output is written, so a failed call leaves the arguments
    // as they were.
    if (std::abs(m[3][3]) < kMatrixEpsilon) return false;
    glm::mat4 n = m / m[3][3];
    glm::mat4 p = n;
    p[0][3] = p[1][3] = p[2][3] = 0.0f;
    p[3][3] = 1.0f;
    // A flattened matrix would leave a row of zero length, by which splitScaleAndSkew divides.
    if (std::abs(rowDeterminant(p)) < kMatrixEpsilon) return false;
    perspective = splitPerspective(n, p);
    translation = rowXYZ(n, 3);
    glm::vec3 rows[3] = {rowXYZ(n, 0), rowXYZ(n, 1), rowXYZ(n, 2)};
    splitScaleAndSkew(rows, scale, skew);
    // A mirrored matrix has no rotation quaternion. Negating three rows and three scales keeps
    // their product but turns the determinant positive: scale (-1, 1, 1) becomes scale (-1, -1,
    // -1) with a half turn about the first axis.
    if (glm::dot(rows[0], glm::cross(rows[1], rows[2])) < 0.0f) {
        scale = -scale;
        for (glm::vec3& row : rows) row = -row;
    }
    rotation = rowQuaternionFromRotation(glm::mat3(rows[0], rows[1], rows[2]));
    return true;
}

glm::mat4 recomposeMatrix(const glm::vec4& rotation, const glm::vec3& scale, const glm::vec3& skew,
                          const glm::vec3& translation, const glm::vec4& perspective) {
    // Built from the last factor to the first, each new one multiplied on the left.
    glm::mat4 m(1.0f);
    for (int r = 0; r < 4; r++) m[r][3] = perspective[r];
    m = rowMultiply(matrixTranslation(translation), m);
    m = rowMultiply(rowRotationFromQuaternion(rotation), m);
    auto shear = [&](float amount, int r, int c) {
        if (amount == 0.0f) return;
        glm::mat4 x(1.0f);
        x[r][c] = amount;
        m = rowMultiply(x, m);
    };
    // Order matters: row 2 must take its share of row 1 before skew.z shears row 1, which undoes
    // splitScaleAndSkew in reverse.
    shear(skew.x, 2, 1);
    shear(skew.y, 2, 0);
    shear(skew.z, 1, 0);
    return rowMultiply(matrixScale(scale), m);
}

DecomposedTransform::DecomposedTransform(const glm::mat4& m) {
    valid = decomposeMatrix(m, rotation, scale, skew, translation, perspective);
}

namespace {

// Spherical or linear blend along the short way, renormalised.
glm::vec4 blendRotation(const glm::vec4& a, glm::vec4 b, float t, bool spherical) {
    float d = glm::dot(a, b);
    // A quaternion and its negative are the same rotation; flipping b takes the shorter way and
    // keeps the blend of unit inputs away from zero length.
    if (d <= 0.0f) {
        b = -b;
        d = -d;
    }
    float w = t;
    if (spherical) {
        float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
        float s = std::sin(theta);
        // Equal rotations give a sine of 0; w then stays t instead of becoming 0 / 0.
        if (s != 0.0f) w = std::sin(t * theta) / s;
    }
    glm::vec4 q = a + w * (b - a);
    return q / glm::length(q);
}

}  // namespace

DecomposedTransform lerpTransforms(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                   bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                   bool spherical) {
    // A part whose flag is off keeps the value of b, so it jumps straight to the newer transform.
    DecomposedTransform out = b;
    if (translation) out.translation = a.translation + (b.translation - a.translation) * t;
    if (scale) out.scale = a.scale + (b.scale - a.scale) * t;
    if (skew) out.skew = a.skew + (b.skew - a.skew) * t;
    if (perspective) out.perspective = a.perspective + (b.perspective - a.perspective) * t;
    if (rotation) out.rotation = blendRotation(a.rotation, b.rotation, t, spherical);
    out.valid = true;
    return out;
}

}  // namespace PRISMO
