/*
 * Small matrix, vector and projection helpers without shared state, used by the decomposition and
 * rigid body code among others. Matrices are indexed row first, so translation sits in m[3] and
 * perspective in the fourth entry of each row.
 */
#include "renderer/frame_interp/matrix_functions.h"

#include <cmath>

namespace PRISMO {

namespace {

// max() where a NaN computed value passes through instead of losing to the constant.
float atLeast(float lowest, float value) { return value < lowest ? lowest : value; }

glm::mat3 rotation2D(float a, int i, int j) {
    glm::mat3 r(1.0f);
    r[i][i] = std::cos(a);
    r[i][j] = -std::sin(a);
    r[j][i] = std::sin(a);
    r[j][j] = std::cos(a);
    return r;
}

}  // namespace

float sqr(float x) { return x * x; }

// Infinite entries do not count as NaN.
bool matrixIsNaN(const glm::mat4& m) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (std::isnan(m[r][c])) return true;
    return false;
}

glm::mat4 matrixScale(float s) { return matrixScale(glm::vec3(s)); }

glm::mat4 matrixScale(const glm::vec3& s) {
    glm::mat4 m(0.0f);
    m[0][0] = s.x;
    m[1][1] = s.y;
    m[2][2] = s.z;
    m[3][3] = 1.0f;
    return m;
}

glm::mat4 matrixTranslation(const glm::vec3& t) {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(t, 1.0f);
    return m;
}

glm::mat3 matrixRotationX(float a) { return rotation2D(a, 0, 1); }

glm::mat3 matrixRotationY(float a) {
    glm::mat3 r(1.0f);
    r[0][0] = std::cos(a);
    r[0][2] = std::sin(a);
    r[2][0] = -std::sin(a);
    r[2][2] = std::cos(a);
    return r;
}

glm::mat3 matrixRotationZ(float a) { return rotation2D(a, 1, 2); }

glm::mat3 extract3x3(const glm::mat4& m) { return glm::mat3(m); }

// Divides out the length of each row, which removes scale but leaves shear. Rows must not have
// zero length.
glm::mat3 rotationFrom3x3(const glm::mat3& r) {
    glm::mat3 out;
    for (int i = 0; i < 3; i++) out[i] = r[i] / glm::length(r[i]);
    return out;
}

// For a rotation this is 1 + 2 cos(angle), from which RigidBody::updateAngular gets the turn: 3
// means none, 1 a quarter turn.
float traceFrom3x3(const glm::mat3& r) { return r[0][0] + r[1][1] + r[2][2]; }

float matrixDifference(const glm::mat4& a, const glm::mat4& b) {
    float sum = 0.0f;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) sum += std::abs(a[r][c] - b[r][c]);
    return sum;
}

// Compares exactly, so a matrix with m[3][3] = 2 is not affine even when its perspective entries
// are 0.
bool isMatrixAffine(const glm::mat4& m) {
    return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

bool isMatrixIdentity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

glm::mat4 lerpMatrix(const glm::mat4& a, const glm::mat4& b, float t) { return a + (b - a) * t; }

glm::mat4 lerpMatrix3x3(const glm::mat4& a, const glm::mat4& b, float t) {
    return lerpMatrixComponents(a, b, false, true, false, t);
}

glm::mat4 lerpMatrixComponents(const glm::mat4& a, const glm::mat4& b, bool translation, bool linear, bool perspective,
                               float t) {
    // Entries that are not blended keep the value of b. RigidBody::lerp falls back to this without
    // valid decompositions and passes its angular flag as linear, so rotation, scale and skew then
    // blend together.
    glm::mat4 m = b;
    auto blend = [&](int r, int c) { m[r][c] = a[r][c] + (b[r][c] - a[r][c]) * t; };
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (linear) blend(r, c);
    for (int c = 0; c < 3; c++)
        if (translation) blend(3, c);
    for (int r = 0; r < 4; r++)
        if (perspective) blend(r, 3);
    return m;
}

// Solves for the depth where clip z equals -w; the far plane below uses z equal to w. With p[2][2]
// = -2, p[2][3] = -1, p[3][2] = -3 and p[3][3] = 0, near is -3 / -3 = 1 and far is -3 / -1 = 3.
float nearPlaneFromProj(const glm::mat4& p) { return atLeast(1e-5f, (p[3][3] + p[3][2]) / (p[2][2] + p[2][3])); }

float farPlaneFromProj(const glm::mat4& p) { return atLeast(1e-4f, (p[3][2] - p[3][3]) / (p[2][2] - p[2][3])); }

// The result is in radians: p[1][1] = 1 with p[2][3] = -1 gives 2 * atan(1), a right angle.
float fovFromProj(const glm::mat4& p) { return atLeast(0.01f, 2.0f * std::atan(-p[2][3] / p[1][1])); }

// Advances the caller's state. The 24 bits kept fit a float exactly, so the result is at least 0
// and stays below 1.
float pseudoRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return float(state & 0xFFFFFFu) * 0x1p-24f;
}

// Returns the weights of b and c; that of a is 1 minus both. The corners must not lie on one line,
// or d is 0.
glm::vec2 barycentricCoordinates(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c) {
    float d = (b.y - c.y) * a.x + (c.x - b.x) * a.y - b.y * c.x + b.x * c.y;
    float wb = ((c.y - a.y) * p.x + (a.x - c.x) * p.y + a.y * c.x - a.x * c.y) / d;
    float wc = ((a.y - b.y) * p.x + (b.x - a.x) * p.y + b.y * a.x - b.x * a.y) / d;
    return glm::vec2(wb, wc);
}

bool epsilonEqual(float a, float b) { return std::abs(a - b) < kMatrixEpsilon; }

glm::vec3 vecCombine(const glm::vec3& a, const glm::vec3& b, float as, float bs) { return a * as + b * bs; }

// Gives v the length s, so (3, 4, 0) with s = 10 becomes (6, 8, 0). v must not be zero.
glm::vec3 vecScale(const glm::vec3& v, float s) { return v * s / glm::length(v); }

}  // namespace PRISMO
