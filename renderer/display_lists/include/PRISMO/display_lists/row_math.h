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
