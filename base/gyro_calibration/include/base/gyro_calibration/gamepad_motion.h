#pragma once
// Turns raw controller motion readings into a bias-free angular velocity and the direction of gravity. The gyro
// bias is learnt while the controller lies still; gravity follows the low-passed accelerometer.

namespace gyro_calibration {

class GamepadMotion {
public:
    struct Settings {
        // Still means: the accelerometer within this many g of its low-passed value, ...
        float still_accel_tolerance = 0.03f;
        // ... every gyro rate within this many degrees per second of the previous reading ...
        float still_gyro_step = 1.5f;
        // ... and no rate beyond this, so a slow steady turn is not taken for bias.
        float max_bias = 10.0f;
        // Seconds of stillness before the bias is trusted.
        float still_time = 0.5f;
        // Time constant of the gravity low-pass, in seconds.
        float gravity_time_constant = 0.25f;
    };

    GamepadMotion() = default;
    explicit GamepadMotion(const Settings& settings) : settings_(settings) {}

    // Gyro in degrees per second, accelerometer in g, elapsed time since the previous reading in seconds.
    void ProcessMotion(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z,
                       float delta_seconds);
    // The last gyro reading minus the learnt bias, in degrees per second.
    void GetCalibratedGyro(float& x, float& y, float& z) const;
    // Unit vector towards the earth in the controller's axes; zero before the first reading.
    void GetGravity(float& x, float& y, float& z) const;
    void GetGyroBias(float& x, float& y, float& z) const;
    void Reset();

private:
    Settings settings_;
    float gyro_[3] = {};
    float previous_gyro_[3] = {};
    float bias_[3] = {};
    float accel_lowpass_[3] = {};
    bool has_reading_ = false;
    // Gyro integral and duration of the current still period.
    float still_sum_[3] = {};
    float still_seconds_ = 0.0f;
};

}  // namespace gyro_calibration
