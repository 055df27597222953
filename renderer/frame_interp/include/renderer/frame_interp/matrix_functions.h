#pragma once
// Matrix helpers of frame interpolation and the debugger's camera, in row form (m[r][c] is glm m[r][c], points are
// row vectors, the translation is row 3). Products and inverses go through display_lists/row_math.h.
#include <cstdint>
#include <glm/glm.hpp>

#include "renderer/display_lists/row_math.h"

namespace PRISMO {

inline constexpr float kMatrixEpsilon = 1.1920929e-7f;

float sqr(float x);
bool matrixIsNaN(const glm::mat4& m);
glm::mat4 matrixScale(float s);
glm::mat4 matrixScale(const glm::vec3& s);
glm::mat4 matrixTranslation(const glm::vec3& t);
glm::mat3 matrixRotationX(float a);
glm::mat3 matrixRotationY(float a);
glm::mat3 matrixRotationZ(float a);
glm::mat3 extract3x3(const glm::mat4& m);
// Each row divided by its own length.
glm::mat3 rotationFrom3x3(const glm::mat3& r);
float traceFrom3x3(const glm::mat3& r);
// Sum of the absolute element differences.
float matrixDifference(const glm::mat4& a, const glm::mat4& b);
bool isMatrixAffine(const glm::mat4& m);
bool isMatrixIdentity(const glm::mat4& m);
glm::mat4 lerpMatrix(const glm::mat4& a, const glm::mat4& b, float t);
// b with only its 3x3 block blended.
glm::mat4 lerpMatrix3x3(const glm::mat4& a, const glm::mat4& b, float t);
// b with the chosen parts blended: translation row, 3x3 block, perspective column.
glm::mat4 lerpMatrixComponents(const glm::mat4& a, const glm::mat4& b, bool translation, bool linear, bool perspective,
                               float t);
float nearPlaneFromProj(const glm::mat4& p);
float farPlaneFromProj(const glm::mat4& p);
float fovFromProj(const glm::mat4& p);
// A linear congruential step; returns a float in [0, 1) from the low 24 bits.
float pseudoRandom(uint32_t& state);
// The weights (wb, wc) of b and c with p = a + wb (b - a) + wc (c - a).
glm::vec2 barycentricCoordinates(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c);
bool epsilonEqual(float a, float b);
glm::vec3 vecCombine(const glm::vec3& a, const glm::vec3& b, float as, float bs);
glm::vec3 vecScale(const glm::vec3& v, float s);

}  // namespace PRISMO
