#pragma once
// Row-vector maths of the interpreter: a point is the row vector (x, y, z, w) times a matrix, so A x B applies A
// first. glm stores column-major and multiplies column vectors; these helpers keep the row form in one place.
// Element [r][c] of a row-form matrix is glm m[r][c] (glm's first index picks a column, used here as our row).
#include <cmath>
#include <glm/glm.hpp>

namespace PRISMO {

// v x M.
inline glm::vec4 rowTransform(const glm::vec4& v, const glm::mat4& m) {
    return glm::vec4(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
                     v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
                     v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
                     v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]);
}

// A x B in row form: the product that applies A first. With m[r][c] meaning row r, glm's B * A computes it.
inline glm::mat4 rowMultiply(const glm::mat4& a, const glm::mat4& b) { return b * a; }

// A x B for 3x3 blocks, same order as rowMultiply.
inline glm::mat3 rowMultiply(const glm::mat3& a, const glm::mat3& b) { return b * a; }

// Inverse and determinant do not depend on which index is the row (the transpose of an inverse is the inverse of
// the transpose), so glm's serve the row form unchanged.
inline glm::mat4 rowInverse(const glm::mat4& m) { return glm::inverse(m); }
inline glm::mat3 rowInverse(const glm::mat3& m) { return glm::inverse(m); }
inline float rowDeterminant(const glm::mat4& m) { return glm::determinant(m); }
inline float rowDeterminant(const glm::mat3& m) { return glm::determinant(m); }

// The cofactor matrix: element [r][c] is the signed determinant of the 3x3 left after removing row r and column
// c. Divided by the determinant it is the inverse's transpose, and it stays finite when the matrix is singular.
inline glm::mat4 rowCofactors(const glm::mat4& m) {
    glm::mat4 out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            glm::mat3 minor;
            for (int i = 0, mi = 0; i < 4; i++) {
                if (i == r) continue;
                for (int j = 0, mj = 0; j < 4; j++)
                    if (j != c) minor[mi][mj++] = m[i][j];
                mi++;
            }
            out[r][c] = ((r + c) % 2 ? -1.0f : 1.0f) * glm::determinant(minor);
        }
    return out;
}

// Row i xyz of a 4x4.
inline glm::vec3 rowXYZ(const glm::mat4& m, int i) { return glm::vec3(m[i][0], m[i][1], m[i][2]); }

// The rotation of the unit quaternion q = (x, y, z, w) for row vectors: rotates v by v x R.
inline glm::mat4 rowRotationFromQuaternion(const glm::vec4& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    glm::mat4 r(1.0f);
    r[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r[0][1] = 2.0f * (x * y + w * z);
    r[0][2] = 2.0f * (x * z - w * y);
    r[1][0] = 2.0f * (x * y - w * z);
    r[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r[1][2] = 2.0f * (y * z + w * x);
    r[2][0] = 2.0f * (x * z + w * y);
    r[2][1] = 2.0f * (y * z - w * x);
    r[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

// The unit quaternion (x, y, z, w) of an orthonormal rotation in row form (the inverse of
// rowRotationFromQuaternion); the largest diagonal term picks the root that stays away from zero.
inline glm::vec4 rowQuaternionFromRotation(const glm::mat3& r) {
    float trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0f) {
        float root = std::sqrt(trace + 1.0f);
        float k = 0.5f / root;
        return glm::vec4(k * (r[1][2] - r[2][1]), k * (r[2][0] - r[0][2]), k * (r[0][1] - r[1][0]), 0.5f * root);
    }
    static constexpr int next[3] = {1, 2, 0};
    int i = r[0][0] < r[1][1] ? 1 : 0;
    if (r[2][2] > r[i][i]) i = 2;
    int j = next[i], k = next[j];
    float root = std::sqrt(r[i][i] - r[j][j] - r[k][k] + 1.0f);
    float f = 0.5f / root;
    glm::vec4 q;
    q[i] = 0.5f * root;
    q[j] = f * (r[i][j] + r[j][i]);
    q[k] = f * (r[i][k] + r[k][i]);
    q.w = f * (r[j][k] - r[k][j]);
    return q;
}

// Neither orthographic (w column 1) nor a plain perspective (w column 0): a projection with a view folded in.
inline bool isMatrixViewProj(const glm::mat4& m) {
    return std::abs(m[3][3]) >= 1e-6f && std::abs(1.0f - m[3][3]) >= 1e-6f;
}

// Splits view x proj, with proj rows (sx, 0, 0, 0), (0, sy, 0, 0), (0, 0, A, -1), (0, 0, B, 0) and a rigid view.
// Anything that does not split cleanly (a NaN anywhere) stays whole: view identity, proj the input.
inline void matrixDecomposeViewProj(const glm::mat4& vp, glm::mat4& view, glm::mat4& proj) {
    view = glm::mat4(1.0f);
    proj = glm::mat4(1.0f);
    proj[2][3] = -1.0f;
    proj[3][3] = 0.0f;
    for (int i = 0; i < 4; i++) view[i][2] = -vp[i][3];
    proj[2][2] = vp[0][2] / view[0][2];
    proj[3][2] = vp[3][2] - proj[2][2] * view[3][2];
    proj[0][0] = std::sqrt(vp[0][0] * vp[0][0] + vp[1][0] * vp[1][0] + vp[2][0] * vp[2][0]);
    proj[1][1] = std::sqrt(vp[0][1] * vp[0][1] + vp[1][1] * vp[1][1] + vp[2][1] * vp[2][1]);
    for (int i = 0; i < 4; i++) {
        view[i][0] = vp[i][0] / proj[0][0];
        view[i][1] = vp[i][1] / proj[1][1];
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (std::isnan(view[r][c]) || std::isnan(proj[r][c])) {
                view = glm::mat4(1.0f);
                proj = vp;
                return;
            }
}

}  // namespace PRISMO
