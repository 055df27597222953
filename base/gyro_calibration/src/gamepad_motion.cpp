/*
 * Estimates a gyroscope's bias and the direction of gravity from a stream of motion readings. Each
 * reading is tested for stillness against the smoothed accelerometer and the previous gyro values,
 * and only then updates both. The getters derive their results from that stored state, so they
 * reflect the latest reading processed.
 */
#include "base/gyro_calibration/gamepad_motion.h"

#include <cmath>

namespace gyro_calibration {

void GamepadMotion::ProcessMotion(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z,
                                  float delta_seconds) {
    const float gyro[3] = {gyro_x, gyro_y, gyro_z};
    const float accel[3] = {accel_x, accel_y, accel_z};
    // A negative, zero or non-finite step counts as no time: it adds nothing to the still stretch.
    float dt = delta_seconds > 0.0f && std::isfinite(delta_seconds) ? delta_seconds : 0.0f;

    // Seeding from the first reading makes its differences zero, so it is not mistaken for
    // movement.
    if (!has_reading_) {
        for (int i = 0; i < 3; i++) {
            accel_lowpass_[i] = accel[i];
            previous_gyro_[i] = gyro[i];
        }
        has_reading_ = true;
    }

    bool still = true;
    for (int i = 0; i < 3; i++) {
        if (std::fabs(accel[i] - accel_lowpass_[i]) > settings_.still_accel_tolerance ||
            std::fabs(gyro[i] - previous_gyro_[i]) > settings_.still_gyro_step ||
            std::fabs(gyro[i]) > settings_.max_bias) {
            still = false;
        }
    }
    if (still) {
        still_seconds_ += dt;
        for (int i = 0; i < 3; i++) still_sum_[i] += gyro[i] * dt;
        if (still_seconds_ >= settings_.still_time) {
            // Time-weighted mean of the whole still stretch, refined by each further still
            // reading.
            for (int i = 0; i < 3; i++) bias_[i] = still_sum_[i] / still_seconds_;
        }
    } else {
        // Movement discards the unfinished average but keeps the bias already learned.
        still_seconds_ = 0.0f;
        for (float& sum : still_sum_) sum = 0.0f;
    }

    // Makes smoothing depend on elapsed time, not reading rate: a step equal to the time constant
    // blends in about 63%, a zero step nothing.
    float blend =
        settings_.gravity_time_constant > 0.0f ? 1.0f - std::exp(-dt / settings_.gravity_time_constant) : 1.0f;
    for (int i = 0; i < 3; i++) {
        accel_lowpass_[i] += (accel[i] - accel_lowpass_[i]) * blend;
        previous_gyro_[i] = gyro[i];
        gyro_[i] = gyro[i];
    }
}

void GamepadMotion::GetCalibratedGyro(float& x, float& y, float& z) const {
    x = gyro_[0] - bias_[0];
    y = gyro_[1] - bias_[1];
    z = gyro_[2] - bias_[2];
}

void GamepadMotion::GetGravity(float& x, float& y, float& z) const {
    // The accelerometer reads the reaction to gravity, so gravity points the other way.
    float length = std::sqrt(accel_lowpass_[0] * accel_lowpass_[0] + accel_lowpass_[1] * accel_lowpass_[1] +
                             accel_lowpass_[2] * accel_lowpass_[2]);
    if (!has_reading_ || length <= 0.0f) {
        x = y = z = 0.0f;
        return;
    }
    x = -accel_lowpass_[0] / length;
    y = -accel_lowpass_[1] / length;
    z = -accel_lowpass_[2] / length;
}

void GamepadMotion::GetGyroBias(float& x, float& y, float& z) const {
    x = bias_[0];
    y = bias_[1];
    z = bias_[2];
}

void GamepadMotion::Reset() { *this = GamepadMotion(settings_); }

}  // namespace gyro_calibration
