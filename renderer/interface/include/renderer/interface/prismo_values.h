#pragma once
// Small value types shared by every renderer part: fixed-point rectangles and matrices, colour conversions,
// a stopwatch and the calling thread's name, priority and sleep.
#include <chrono>
#include <cstdint>
#include <glm/glm.hpp>
#include <string>

#include "base/platform/timer.h"

namespace PRISMO {

// The platform's steady clock as time points.
struct SteadyTime {
    using TimePoint = std::chrono::steady_clock::time_point;
    static TimePoint current() { return TimePoint(std::chrono::nanoseconds(platform::Timer::current())); }
    static int64_t deltaMicroseconds(TimePoint earlier, TimePoint later) {
        return std::chrono::duration_cast<std::chrono::microseconds>(later - earlier).count();
    }
};

// Rectangle in the console's 10.2 fixed-point screen coordinates (quarter pixels).
struct FixedRect {
    int32_t x0, y0, x1, y1;

    FixedRect() { reset(); }
    FixedRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) : x0(x0), y0(y0), x1(x1), y1(y1) {}
    void reset();
    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
    bool isNull() const { return x0 > x1 || y0 > y1; }
    void merge(const FixedRect& other);
    FixedRect intersection(const FixedRect& other) const;
    bool contains(int32_t x, int32_t y) const;
    bool fullyInside(const FixedRect& other) const;
    int32_t left(bool roundUp) const { return (x0 + (roundUp ? 3 : 0)) >> 2; }
    int32_t top(bool roundUp) const { return (y0 + (roundUp ? 3 : 0)) >> 2; }
    int32_t right(bool roundUp) const { return (x1 + (roundUp ? 3 : 0)) >> 2; }
    int32_t bottom(bool roundUp) const { return (y1 + (roundUp ? 3 : 0)) >> 2; }
    int32_t width(bool roundLeft, bool roundRight) const { return right(roundRight) - left(roundLeft); }
    int32_t height(bool roundTop, bool roundBottom) const { return bottom(roundBottom) - top(roundTop); }
    FixedRect scaled(float scaleX, float scaleY) const;
    bool operator==(const FixedRect& other) const = default;
};

// The console's fixed-point 4x4 matrix exactly as it lies in RDRAM (host order per 32-bit word).
struct FixedMatrix {
    int16_t integer[4][4];
    uint16_t frac[4][4];

    float toFloat(uint32_t row, uint32_t column) const;
    static float fixedToFloat(int16_t integer, uint16_t fraction);
    glm::mat4 toMatrix4x4() const;  // element (i, j) is m[i][j]
    static void modifyMatrix4x4Integer(glm::mat4& matrix, uint32_t row, uint32_t column, int16_t integer);
    static void modifyMatrix4x4Fraction(glm::mat4& matrix, uint32_t row, uint32_t column, uint16_t fraction);
};
static_assert(sizeof(FixedMatrix) == 64);

struct ColorConverter {
    struct RGBA16 {
        static uint16_t toRGBA(const glm::vec4& color);
        static glm::vec4 toRGBAF(uint16_t value);
    };
    struct RGBA32 {
        static uint32_t toRGBA(const glm::vec4& color);
        static glm::vec4 toRGBAF(uint32_t value);
    };
    struct D16 {
        static float toF(uint16_t value);
    };
    // Clamp to 0..255, then round to nearest with exact halves rounding down.
    static uint8_t toByte(float channel);
};

struct ElapsedTimer {
    SteadyTime::TimePoint startTime;

    ElapsedTimer() { reset(); }
    void reset() { startTime = SteadyTime::current(); }
    int64_t elapsedMicroseconds() const { return SteadyTime::deltaMicroseconds(startTime, SteadyTime::current()); }
    double elapsedMilliseconds() const { return double(elapsedMicroseconds()) / 1000.0; }
    double elapsedSeconds() const { return double(elapsedMicroseconds()) / 1000000.0; }
};

struct Thread {
    enum class Priority : uint32_t { IDLE = 0, LOWEST = 1, LOW = 2, NORMAL = 3, HIGH = 4, HIGHEST = 5 };
    static void setCurrentThreadName(const std::string& name);
    static void setCurrentThreadPriority(Priority priority);
    // The relative priority a value maps to: IDLE -15, LOWEST -2, LOW -1, NORMAL 0, HIGH 1, HIGHEST 2, others 0.
    static int relativePriority(Priority priority);
    static void sleepMilliseconds(uint32_t milliseconds);
};

}  // namespace PRISMO
