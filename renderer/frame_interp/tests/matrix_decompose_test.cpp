/*
 * Checks splitting a matrix into rotation, scale, skew, translation and perspective, blending two
 * such sets, and splitting a combined view and projection. Most expectations come from the
 * reference file, read in the order in which the case stores them. Recomposing the parts closes
 * the circle, so an error in either direction shows up. Special inputs such as mirrored, all-zero
 * and unsplittable matrices are built by hand.
 */
#include "renderer/frame_interp/matrix_decompose.h"

#include <gtest/gtest.h>

#include "matrix_cases.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {
namespace {

using test::loadMatrixCases;
using test::nearlyEqual;

TEST(MatrixDecompose, PartsMatchTheFloat64Reference) {
    auto cases = loadMatrixCases("decompose");
    // Without this, a missing or shortened file would let the loop pass with little or nothing
    // checked.
    ASSERT_GE(cases.size(), 14u);
    for (test::MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        glm::mat4 m = c.mat4();
        bool ok = c.take() != 0.0;
        DecomposedTransform d(m);
        ASSERT_EQ(d.valid, ok);
        // A case marked as not decomposable has no use for expected parts, so only the flag is
        // compared.
        if (!ok) continue;
        glm::vec4 q = c.vec4();
        // q and -q are the same rotation.
        EXPECT_TRUE(nearlyEqual(glm::dot(d.rotation, q) < 0.0f ? -d.rotation : d.rotation, q, 1e-4f));
        // Each take advances the case, so these lines must keep the order scale, skew,
        // translation, perspective.
        EXPECT_TRUE(nearlyEqual(d.scale, c.vec3(), 1e-4f));
        EXPECT_TRUE(nearlyEqual(d.skew, c.vec3(), 1e-4f));
        EXPECT_TRUE(nearlyEqual(d.translation, c.vec3(), 1e-4f));
        EXPECT_TRUE(nearlyEqual(d.perspective, c.vec4(), 1e-4f));
        glm::mat4 back = recomposeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective);
        // The decomposition works on the matrix divided by its corner element, so that scaled form
        // is what comes back.
        EXPECT_TRUE(nearlyEqual(back, m / m[3][3], 1e-4f));
    }
}

TEST(MatrixDecompose, MirroringGivesNegativeScalesAndAProperRotation) {
    glm::mat4 m = matrixScale(glm::vec3(-2.0f, 3.0f, 4.0f));
    DecomposedTransform d(m);
    ASSERT_TRUE(d.valid);
    // One negative axis makes the determinant negative, which no rotation can express. All three
    // axes are negated, so 3 and 4 come back negative as well.
    EXPECT_TRUE(nearlyEqual(d.scale, glm::vec3(-2.0f, -3.0f, -4.0f)));
    // Negating every axis of (-1, 1, 1) leaves a half turn about x.
    EXPECT_TRUE(nearlyEqual(glm::abs(d.rotation), glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(nearlyEqual(recomposeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective), m));
}

TEST(MatrixDecompose, AffineMatrixHasNoPerspective) {
    glm::mat4 m = matrixTranslation(glm::vec3(1.0f, 2.0f, 3.0f));
    DecomposedTransform d(m);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.perspective, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(d.skew, glm::vec3(0.0f));
}

TEST(MatrixDecompose, FailedConstructionLeavesZeros) {
    // The corner element is 0, so the matrix cannot be normalised. The parts must then read as
    // zeros and not as leftover memory.
    DecomposedTransform d(glm::mat4(0.0f));
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.rotation, glm::vec4(0.0f));
    EXPECT_EQ(d.scale, glm::vec3(0.0f));
}

TEST(LerpTransforms, BlendsMatchTheFloat64Reference) {
    auto cases = loadMatrixCases("blend");
    ASSERT_GE(cases.size(), 32u);
    for (test::MatrixCase& c : cases) {
        // Declarators are initialised from left to right, so a takes the first matrix of the case
        // and b the second.
        glm::mat4 a = c.mat4(), b = c.mat4();
        float t = float(c.take());
        bool spherical = c.take() != 0.0;
        SCOPED_TRACE(c.name + " t " + std::to_string(t) + (spherical ? " spherical" : " linear"));
        DecomposedTransform da(a), db(b);
        ASSERT_TRUE(da.valid && db.valid);
        DecomposedTransform d = lerpTransforms(da, db, t, true, true, true, true, true, spherical);
        EXPECT_TRUE(d.valid);
        glm::mat4 got = recomposeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective);
        EXPECT_TRUE(nearlyEqual(got, c.mat4(), 1e-4f));
    }
}

TEST(LerpTransforms, ComponentsWithTheirFlagOffAreTheCurrentOnes) {
    DecomposedTransform a(glm::mat4(1.0f));
    DecomposedTransform b(rowMultiply(matrixScale(2.0f), matrixTranslation(glm::vec3(10.0f, 0.0f, 0.0f))));
    // The first flag is off, so the translation is the 10 of b instead of the halfway 5, while the
    // scale is blended from 1 and 2 to 1.5.
    DecomposedTransform d = lerpTransforms(a, b, 0.5f, false, true, true, false, false, true);
    EXPECT_EQ(d.translation, b.translation);
    EXPECT_TRUE(nearlyEqual(d.scale, glm::vec3(1.5f)));
    EXPECT_TRUE(d.valid);
}

TEST(LerpTransforms, IdenticalRotationsStayPutWithTheSphericalBlend) {
    glm::mat4 m(1.0f);
    glm::mat3 r = matrixRotationY(0.7f);
    for (int i = 0; i < 3; i++) m[i] = glm::vec4(r[i], 0.0f);
    DecomposedTransform a(m);
    // A spherical blend divides by the sine of the angle between the rotations, which is 0 here.
    // Without a special path the result would be NaN.
    DecomposedTransform d = lerpTransforms(a, a, 0.3f, true, true, true, true, true, true);
    EXPECT_FALSE(std::isnan(d.rotation.x));
    EXPECT_TRUE(nearlyEqual(d.rotation, a.rotation));
}

TEST(MatrixDecomposeViewProj, SplitsMatchTheFloat64Reference) {
    auto cases = loadMatrixCases("viewproj");
    ASSERT_GE(cases.size(), 3u);
    for (test::MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        glm::mat4 vp = c.mat4(), view, proj;
        matrixDecomposeViewProj(vp, view, proj);
        EXPECT_TRUE(nearlyEqual(view, c.mat4(), 1e-4f));
        EXPECT_TRUE(nearlyEqual(proj, c.mat4(), 1e-4f));
    }
}

TEST(MatrixDecomposeViewProj, UnsplittableMatrixStaysWhole) {
    glm::mat4 vp(1.0f);  // vp[0][3] = 0: the z column of the view would be zero and A a NaN
    glm::mat4 view, proj;
    matrixDecomposeViewProj(vp, view, proj);
    // An identity view with the input as projection still multiplies to the original matrix, so
    // callers can use the pair without a special case.
    EXPECT_TRUE(isMatrixIdentity(view));
    EXPECT_EQ(proj, vp);
}

}  // namespace
}  // namespace PRISMO
