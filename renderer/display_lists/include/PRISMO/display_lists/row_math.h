#pragma once
// Row-vector maths of the interpreter: a point is the row vector (x, y, z, w) times a matrix, so A x B applies A
// first. glm stores column-major and multiplies column vectors; these helpers keep the row form in one place.
// Element [r][c] of a row-form matrix is glm m[r][c] (glm's first index picks a column, used here as our row).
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

}  // namespace PRISMO
