/*
 * Checks the object that follows one transform from frame to frame and blends between its last two
 * matrices. The linear and angular updates decide which parts may be blended, the decomposition
 * update stores the current matrix in one of two slots, and lerp then uses both. A body keeps its
 * last step and slots between calls, so the tests feed frames in order and start each sequence
 * with a new body.
 */
#include "renderer/frame_interp/rigid_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "matrix_cases.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace PRISMO {
namespace {

using test::nearlyEqual;

glm::mat4 placed(float x) { return matrixTranslation(glm::vec3(x, 2.0f, -3.0f)); }

// Replaces the upper three rows with a turn about y. The last row, which holds the position, stays
// as placed made it.
glm::mat4 turned(float angle, float x) {
    glm::mat4 m = placed(x);
    glm::mat3 r = matrixRotationY(angle);
    for (int i = 0; i < 3; i++) m[i] = glm::vec4(r[i], 0.0f);
    return m;
}

TEST(RigidBody, AutomaticTranslationTellsStepsFromTeleports) {
    struct Sequence {
        const char* name;
        std::vector<float> steps;
        std::vector<bool> linear;
    };
    // Each step is judged against the one before it. A first step of 1 or 100 has nothing to
    // compare with and is refused, but a second 100 passes. A jump from 1 to 100 and a reversal
    // are refused, and a tiny first step is let through.
    const Sequence sequences[] = {
        {"steady then a jump of 100", {1, 1, 1, 100}, {false, true, true, false}},
        {"reversal", {1, 1, -1}, {false, true, false}},
        {"fast but steady", {100, 100, 100}, {false, true, true}},
        {"tiny first step", {1e-6f, 1e-6f}, {true, true}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        RigidBody body;
        float x = 0.0f;
        for (size_t i = 0; i < s.steps.size(); i++) {
            body.updateLinear(placed(x), placed(x + s.steps[i]), kInterpolateAuto);
            EXPECT_EQ(body.linear, s.linear[i]) << "step " << i;
            // The step is stored even when it was refused; otherwise the next equal one could not
            // be recognised as steady.
            EXPECT_FLOAT_EQ(body.linearDelta.x, s.steps[i]);
            x += s.steps[i];
        }
    }
}

TEST(RigidBody, FixedModesForgetTheStep) {
    RigidBody body;
    body.updateLinear(placed(0), placed(100), kInterpolateAlways);
    EXPECT_TRUE(body.linear);
    // A fixed mode does not measure the move of 100, so the stored step is zero.
    EXPECT_EQ(body.linearDelta, glm::vec4(0.0f));
    body.updateLinear(placed(0), placed(1), kInterpolateNever);
    EXPECT_FALSE(body.linear);
}

TEST(RigidBody, AngularModesAndTheirScaleAndSkew) {
    struct Case {
        uint8_t angular, scale, skew;
        bool wantAngular, wantScale, wantSkew;
    };
    // 0 switches a part off and 1 switches it on. 2 leaves it to the measured turn: scale and skew
    // on 2 are blended in the first row, but not in the third, where the angular mode is fixed and
    // no angle is measured.
    const Case cases[] = {
        {2, 2, 2, true, true, true},
        {2, 0, 1, true, false, true},
        {1, 2, 2, true, false, false},
        {0, 1, 0, false, true, false},
    };
    for (const Case& c : cases) {
        RigidBody body;
        body.updateAngular(turned(0.0f, 0), turned(0.5f, 0), c.angular, c.scale, c.skew);
        EXPECT_EQ(body.angular, c.wantAngular);
        EXPECT_EQ(body.scale, c.wantScale);
        EXPECT_EQ(body.skew, c.wantSkew);
        EXPECT_NEAR(body.angularDelta, c.angular == 2 ? 0.5f : 0.0f, 1e-5f);
    }
}

// Rounding in the rows' normalisation and the inverse can leave the cosine of an unchanged rotation just above 1.
TEST(RigidBody, UnchangedRotationsMeasureNoAngleAndNoNaN) {
    // The fixed seed repeats the same run, so the case number in a failure message can be found
    // again.
    std::mt19937 random(2115);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), size(0.01f, 300.0f);
    for (int i = 0; i < 2000; i++) {
        glm::mat4 m = rowMultiply(matrixScale(size(random)), turned(angle(random), 1.0f));
        glm::mat3 z = matrixRotationZ(angle(random));
        // The rows are extended with w = 0 so that the last column stays clear. Row 3 is left
        // alone, so only the orientation changes.
        for (int r = 0; r < 3; r++) m[r] = glm::vec4(rowTransform(glm::vec4(glm::vec3(m[r]), 0.0f), glm::mat4(z)));
        RigidBody body;
        body.updateAngular(m, m, kInterpolateAuto, kInterpolateAuto, kInterpolateAuto);
        ASSERT_FALSE(std::isnan(body.angularDelta)) << "case " << i;
        // Near a cosine of 1 an error e shows up as an angle of about sqrt(2e), so rounding of
        // 1e-7 already reads as 0.00045. The limit leaves room for that.
        ASSERT_LT(body.angularDelta, 1e-2f) << "case " << i;
    }
}

TEST(RigidBody, DecompositionSlotsAlternate) {
    RigidBody body;
    body.updateDecomposition(placed(1), true);
    // Each update switches slots before writing, so the first one lands in slot 1 and slot 0 stays
    // invalid.
    EXPECT_EQ(body.currentDecomposition, 1);
    EXPECT_TRUE(body.decompositions[1].valid);
    EXPECT_FALSE(body.decompositions[0].valid);
    body.updateDecomposition(glm::mat4(0.0f), true);
    // A matrix that cannot be decomposed still takes its turn and leaves its slot invalid, so an
    // older decomposition cannot pass for the current one.
    EXPECT_EQ(body.currentDecomposition, 0);
    EXPECT_FALSE(body.decompositions[0].valid);
    body.updateDecomposition(placed(2), false);
    EXPECT_FALSE(body.decomposition);
    // Switching decomposition off also invalidates the slot that still held the first matrix.
    EXPECT_FALSE(body.decompositions[1].valid);
}

// Both paths: decomposition once both slots are valid, the component blend before.
TEST(RigidBody, EndsOfTheBlendAreThePreviousAndCurrentMatrices) {
    glm::mat4 a = rowMultiply(matrixScale(glm::vec3(1.0f, 2.0f, 0.5f)), turned(0.3f, -4.0f));
    glm::mat4 b = rowMultiply(matrixScale(glm::vec3(1.5f, 2.0f, 0.5f)), turned(1.1f, 6.0f));
    for (bool twoFrames : {false, true}) {
        SCOPED_TRACE(twoFrames ? "decomposed" : "component blend");
        RigidBody body;
        // Storing a first makes both slots valid once b follows. Without it only the slot of b is
        // valid and lerp takes the component blend.
        if (twoFrames) body.updateDecomposition(a, true);
        body.updateLinear(a, b, kInterpolateAlways);
        body.updateAngular(a, b, kInterpolateAlways, kInterpolateAlways, kInterpolateAlways);
        body.updateDecomposition(b, true);
        for (bool spherical : {false, true}) {
            EXPECT_TRUE(nearlyEqual(body.lerp(0.0f, a, b, spherical), a, 1e-5f));
            EXPECT_TRUE(nearlyEqual(body.lerp(1.0f, a, b, spherical), b, 1e-5f));
        }
    }
}

TEST(RigidBody, TeleportKeepsTheCurrentPlaceAtEveryWeight) {
    glm::mat4 a = turned(0.2f, 0.0f), b = turned(0.4f, 100.0f);
    RigidBody body;
    body.updateDecomposition(a, true);
    // This is the first step of the body and 100 long, so the automatic mode takes it for a
    // teleport.
    body.updateLinear(a, b, kInterpolateAuto);
    body.updateAngular(a, b, kInterpolateAuto, kInterpolateAuto, kInterpolateAuto);
    body.updateDecomposition(b, true);
    ASSERT_FALSE(body.linear);
    for (float t : {0.25f, 0.5f}) {
        glm::mat4 m = body.lerp(t, a, b, true);
        // The position is that of b from the first weight on, while the turn is still blended: 0.2
        // + 0.2 * 0.25 = 0.25 and 0.2 + 0.2 * 0.5 = 0.3 radians.
        EXPECT_TRUE(nearlyEqual(glm::vec4(m[3]), glm::vec4(b[3])));
        EXPECT_TRUE(nearlyEqual(glm::vec4(m[0]), glm::vec4(turned(0.2f + 0.2f * t, 0.0f)[0]), 1e-3f));
    }
}

}  // namespace
}  // namespace PRISMO
