#include "base/gyro_calibration/gamepad_motion.h"

#include <gtest/gtest.h>

using gyro_calibration::GamepadMotion;

namespace {

// A deterministic jitter of about +-0.3 deg/s, like a sensor at rest.
float jitter(int i, int axis) { return 0.3f * float(((i * 7 + axis * 3) % 5) - 2) / 2.0f; }

}  // namespace

TEST(GamepadMotion, LearnsBiasOnlyAfterEnoughStillness) {
    GamepadMotion motion;
    const float bias[3] = {2.0f, -1.5f, 0.75f};
    float x, y, z;
    // 0.4 s still at 100 Hz: not yet long enough.
    for (int i = 0; i < 40; i++) {
        motion.ProcessMotion(bias[0] + jitter(i, 0), bias[1] + jitter(i, 1), bias[2] + jitter(i, 2), 0, 1, 0, 0.01f);
    }
    motion.GetGyroBias(x, y, z);
    EXPECT_EQ(x, 0.0f);
    for (int i = 40; i < 100; i++) {
        motion.ProcessMotion(bias[0] + jitter(i, 0), bias[1] + jitter(i, 1), bias[2] + jitter(i, 2), 0, 1, 0, 0.01f);
    }
    motion.GetGyroBias(x, y, z);
    EXPECT_NEAR(x, bias[0], 0.05f);
    EXPECT_NEAR(y, bias[1], 0.05f);
    EXPECT_NEAR(z, bias[2], 0.05f);

    // A real turn is reported without the bias and does not move it.
    for (int i = 0; i < 100; i++) motion.ProcessMotion(bias[0], bias[1] + 90.0f, bias[2], 0, 1, 0, 0.01f);
    motion.GetCalibratedGyro(x, y, z);
    EXPECT_NEAR(x, 0.0f, 0.05f);
    EXPECT_NEAR(y, 90.0f, 0.05f);
    EXPECT_NEAR(z, 0.0f, 0.05f);
}

TEST(GamepadMotion, ShakingOrTurningIsNotStillness) {
    struct Case {
        const char* name;
        float gyro_y_a, gyro_y_b;    // alternating gyro readings
        float accel_y_a, accel_y_b;  // alternating accelerometer readings
    };
    const Case cases[] = {
        {"steady slow turn above the bias limit", 20.0f, 20.0f, 1.0f, 1.0f},
        {"gyro jumping", 0.0f, 5.0f, 1.0f, 1.0f},
        {"accelerometer shaking", 1.0f, 1.0f, 0.5f, 1.5f},
    };
    for (const Case& c : cases) {
        GamepadMotion motion;
        for (int i = 0; i < 300; i++) {
            bool odd = i & 1;
            motion.ProcessMotion(0, odd ? c.gyro_y_b : c.gyro_y_a, 0, 0, odd ? c.accel_y_b : c.accel_y_a, 0, 0.01f);
        }
        float x, y, z;
        motion.GetGyroBias(x, y, z);
        EXPECT_EQ(y, 0.0f) << c.name;
    }
}

TEST(GamepadMotion, GravityFollowsTheLowPassedAccelerometer) {
    GamepadMotion motion;
    float x, y, z;
    motion.GetGravity(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);

    // Lying flat: the sensor reads +1 g upwards, so gravity points down the y axis.
    motion.ProcessMotion(0, 0, 0, 0, 1, 0, 0.01f);
    motion.GetGravity(x, y, z);
    EXPECT_FLOAT_EQ(y, -1.0f);

    // Tilted onto its side: one reading barely moves the direction, a second of readings settles it.
    motion.ProcessMotion(0, 0, 0, 1, 0, 0, 0.01f);
    motion.GetGravity(x, y, z);
    EXPECT_LT(-x, 0.1f);
    for (int i = 0; i < 100; i++) motion.ProcessMotion(0, 0, 0, 2, 0, 0, 0.01f);
    motion.GetGravity(x, y, z);
    EXPECT_NEAR(x, -1.0f, 1e-3f);
    EXPECT_NEAR(y, 0.0f, 0.05f);
    EXPECT_NEAR(x * x + y * y + z * z, 1.0f, 1e-5f);
}
