/*
 * Checks the small matrix helpers against values that can be worked out by hand: camera values
 * read back from a projection, tests of matrix shape, partial blends, the random sequence and
 * barycentric weights. The tests are independent and share only the projection builder.
 */
#include "renderer/frame_interp/matrix_functions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace PRISMO {
namespace {

// Rows (sx, 0, 0, 0), (0, sy, 0, 0), (0, 0, A, -1), (0, 0, B, 0) of a camera looking down -z.
glm::mat4 perspective(float fovY, float aspect, float n, float f) {
    glm::mat4 p(0.0f);
    p[1][1] = 1.0f / std::tan(fovY / 2.0f);
    p[0][0] = p[1][1] / aspect;
    p[2][2] = -(f + n) / (f - n);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * f * n / (f - n);
    return p;
}

TEST(MatrixFunctions, CameraValuesOfAPerspectiveProjection) {
    glm::mat4 p = perspective(1.2f, 4.0f / 3.0f, 2.0f, 500.0f);
    EXPECT_NEAR(nearPlaneFromProj(p), 2.0f, 1e-4f);
    // The far distance depends on A + 1, about -0.008 here. Subtracting nearly equal floats loses
    // digits, hence the wider tolerance.
    EXPECT_NEAR(farPlaneFromProj(p), 500.0f, 0.05f);
    EXPECT_NEAR(fovFromProj(p), 1.2f, 1e-5f);
    // The floors win only over smaller numbers; a NaN passes through.
    EXPECT_EQ(nearPlaneFromProj(perspective(1.2f, 1.0f, 1e-7f, 10.0f)), 1e-5f);
    EXPECT_TRUE(std::isnan(nearPlaneFromProj(glm::mat4(0.0f))));
}

TEST(MatrixFunctions, MatrixTests) {
    glm::mat4 m(1.0f);
    EXPECT_TRUE(isMatrixIdentity(m) && isMatrixAffine(m));
    EXPECT_FALSE(isMatrixViewProj(m));
    m[3][0] = 5.0f;
    EXPECT_TRUE(isMatrixAffine(m));
    EXPECT_FALSE(isMatrixIdentity(m));
    // The corner element decides: anything but 1 ends being affine. A bare projection has 0 there
    // and is not taken for a view projection either.
    m[3][3] = 0.5f;
    EXPECT_TRUE(isMatrixViewProj(m));
    EXPECT_FALSE(isMatrixAffine(m));
    EXPECT_FALSE(isMatrixViewProj(perspective(1.0f, 1.0f, 1.0f, 10.0f)));
    EXPECT_FALSE(matrixIsNaN(m));
    m[2][1] = NAN;
    EXPECT_TRUE(matrixIsNaN(m));
    // The absolute differences are added up: 1 + 0 + 2 = 3.
    EXPECT_FLOAT_EQ(matrixDifference(glm::mat4(1.0f), matrixScale(glm::vec3(2.0f, 1.0f, -1.0f))), 3.0f);
}

TEST(MatrixFunctions, ComponentBlendTouchesOnlyTheChosenParts) {
    glm::vec4 fours(4.0f);
    // With a all 0 and b all 4, a blended element is 1 at weight 0.25 and an untouched one keeps
    // the 4 of b.
    glm::mat4 a(0.0f), b(fours, fours, fours, fours);
    struct Case {
        bool translation, linear, perspective;
        float block, row3, column3;
    };
    const Case cases[] = {
        {false, false, false, 4, 4, 4},
        {true, false, false, 4, 1, 4},
        {false, true, false, 1, 4, 4},
        {false, false, true, 4, 4, 1},
    };
    for (const Case& c : cases) {
        glm::mat4 m = lerpMatrixComponents(a, b, c.translation, c.linear, c.perspective, 0.25f);
        EXPECT_EQ(m[1][2], c.block);
        EXPECT_EQ(m[3][1], c.row3);
        EXPECT_EQ(m[0][3], c.column3);
        // The corner lies in both the last row and the last column, but it follows the perspective
        // flag and not the translation.
        EXPECT_EQ(m[3][3], c.perspective ? 1.0f : 4.0f);
    }
    EXPECT_EQ(lerpMatrix3x3(a, b, 0.25f), lerpMatrixComponents(a, b, false, true, false, 0.25f));
    glm::vec4 ones(1.0f);
    EXPECT_EQ(lerpMatrix(a, b, 0.25f), glm::mat4(ones, ones, ones, ones));
}

TEST(MatrixFunctions, PseudoRandomSequence) {
    uint32_t state = 0;
    // From state 0 the first step leaves just the increment. The low 24 bits divided by 2^24 give
    // a number from 0 up to but not including 1, and the state wraps at 32 bits.
    EXPECT_EQ(pseudoRandom(state), float(1013904223u & 0xFFFFFFu) / 16777216.0f);
    EXPECT_EQ(state, 1013904223u);
    EXPECT_EQ(pseudoRandom(state), float((1013904223u * 1664525u + 1013904223u) & 0xFFFFFFu) / 16777216.0f);
}

TEST(MatrixFunctions, BarycentricCorners) {
    glm::vec2 a(1.0f, 1.0f), b(5.0f, 1.0f), c(1.0f, 9.0f);
    EXPECT_EQ(barycentricCoordinates(a, a, b, c), glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(barycentricCoordinates(b, a, b, c), glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(barycentricCoordinates(c, a, b, c), glm::vec2(0.0f, 1.0f));
    // The result holds the weights of b and c, and a has the rest. (3, 5) is the midpoint of b and
    // c, so both are 0.5 and a has none.
    glm::vec2 w = barycentricCoordinates(glm::vec2(3.0f, 5.0f), a, b, c);
    EXPECT_FLOAT_EQ(w.x, 0.5f);
    EXPECT_FLOAT_EQ(w.y, 0.5f);
}

}  // namespace
}  // namespace PRISMO
