/*
 * Does the arithmetic behind small value types: rectangles with two fraction bits, 16.16
 * fixed-point matrices, and packed colours and depths. The conversions keep no state, while
 * merging, resetting and the matrix edits change their target in place. The thread helpers at the
 * end act on the calling thread, apart from a plain lookup of priority numbers.
 */
#include "renderer/interface/prismo_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

#include "base/platform/thread.h"

namespace PRISMO {

// Inverted extremes are the neutral start for merge: the first rectangle merged in replaces all
// four bounds.
void FixedRect::reset() {
    x0 = y0 = INT32_MAX;
    x1 = y1 = INT32_MIN;
}

void FixedRect::merge(const FixedRect& other) {
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

// Rectangles that do not overlap give inverted bounds, for example x0 = 8 and x1 = 4, so check the
// result before using it.
FixedRect FixedRect::intersection(const FixedRect& other) const {
    if (isNull() || other.isNull()) return FixedRect();
    return FixedRect(std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1));
}

bool FixedRect::contains(int32_t x, int32_t y) const {
    if (isNull()) return false;
    // Both ends count as inside, so a point on x1 or y1 is contained.
    return x0 <= x && x <= x1 && y0 <= y && y <= y1;
}

// True when other lies within this rectangle, not the reverse; shared edges count.
bool FixedRect::fullyInside(const FixedRect& other) const {
    return other.x0 >= x0 && other.y0 >= y0 && other.x1 <= x1 && other.y1 <= y1;
}

// Rounds outwards to whole units before and after scaling, so the result covers the original. With
// scale 2, x0 = 5 becomes 1, then 2, stored as 8; x1 = 9 becomes 3, then 6, stored as 24.
FixedRect FixedRect::scaled(float scaleX, float scaleY) const {
    const int32_t left = int32_t(std::floor(float(x0 >> 2) * scaleX));
    const int32_t top = int32_t(std::floor(float(y0 >> 2) * scaleY));
    const int32_t right = int32_t(std::ceil(float((x1 + 3) >> 2) * scaleX));
    const int32_t bottom = int32_t(std::ceil(float((y1 + 3) >> 2) * scaleY));
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

float FixedMatrix::fixedToFloat(int16_t integer, uint16_t fraction) {
    // Joining as unsigned avoids shifting a negative number. Integer -1 with fraction 0x8000 gives
    // 0xFFFF8000, which is -0.5.
    const int32_t fixed = int32_t(uint32_t(uint16_t(integer)) << 16 | fraction);
    return float(fixed) / 65536.0f;
}

float FixedMatrix::toFloat(uint32_t row, uint32_t column) const {
    // The two halfwords of every 32-bit word are swapped in host order.
    const uint32_t swapped = column ^ 1;
    return fixedToFloat(integer[row][swapped], frac[row][swapped]);
}

glm::mat4 FixedMatrix::toMatrix4x4() const {
    glm::mat4 m;
    for (uint32_t i = 0; i < 4; i++) {
        // The first glm index selects a column, so fixed-point row i lands in glm column i. The
        // two modify functions index the same way.
        for (uint32_t j = 0; j < 4; j++) m[i][j] = toFloat(i, j);
    }
    return m;
}

// Replaces the upper 16 bits and keeps the fraction bits: -0.5 is 0xFFFF8000, and integer 2 turns
// it into 0x00028000, or 2.5.
void FixedMatrix::modifyMatrix4x4Integer(glm::mat4& matrix, uint32_t row, uint32_t column, int16_t integer) {
    const int32_t fixed = int32_t(matrix[row][column] * 65536.0f);
    const int32_t result = int32_t((uint32_t(uint16_t(integer)) << 16) | (uint32_t(fixed) & 0xFFFFu));
    matrix[row][column] = float(result) / 65536.0f;
}

// Keeps the upper 16 bits, sign included: 3.5 with fraction 0x4000 becomes 3.25.
void FixedMatrix::modifyMatrix4x4Fraction(glm::mat4& matrix, uint32_t row, uint32_t column, uint16_t fraction) {
    const int32_t fixed = int32_t(matrix[row][column] * 65536.0f);
    const int32_t result = int32_t((uint32_t(fixed) & 0xFFFF0000u) | fraction);
    matrix[row][column] = float(result) / 65536.0f;
}

uint8_t ColorConverter::toByte(float channel) {
    const float v = std::clamp(channel * 255.0f, 0.0f, 255.0f);
    const float whole = std::trunc(v);
    // The factor just below 2 makes an exact half round down: 0.5 gives 127.5 and then 127. Larger
    // fractions round up.
    return uint8_t(whole + std::trunc((v - whole) * 1.9999999f));
}

uint16_t ColorConverter::RGBA16::toRGBA(const glm::vec4& color) {
    const uint32_t r = toByte(color.r), g = toByte(color.g), b = toByte(color.b), a = toByte(color.a);
    // Five bits per colour and one for alpha, which is set for any non-zero alpha byte. Opaque red
    // is 0xF801.
    return uint16_t(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a != 0 ? 1 : 0));
}

glm::vec4 ColorConverter::RGBA16::toRGBAF(uint16_t value) {
    // Repeats the top bits at the bottom so that 31 widens to 255, not 248, and full intensity
    // reads back as 1.0.
    auto widen = [](uint32_t c) { return float((c << 3) | (c >> 2)) / 255.0f; };
    return glm::vec4(widen((value >> 11) & 0x1F), widen((value >> 6) & 0x1F), widen((value >> 1) & 0x1F),
                     (value & 1) ? 1.0f : 0.0f);
}

uint32_t ColorConverter::RGBA32::toRGBA(const glm::vec4& color) {
    return (uint32_t(toByte(color.r)) << 24) | (uint32_t(toByte(color.g)) << 16) | (uint32_t(toByte(color.b)) << 8) |
           uint32_t(toByte(color.a));
}

glm::vec4 ColorConverter::RGBA32::toRGBAF(uint32_t value) {
    return glm::vec4(float((value >> 24) & 0xFF), float((value >> 16) & 0xFF), float((value >> 8) & 0xFF),
                     float(value & 0xFF)) /
           255.0f;
}

float ColorConverter::D16::toF(uint16_t value) {
    const uint32_t e = (value >> 13) & 0x7;
    const uint32_t m = (value >> 2) & 0x7FF;
    const uint32_t shift = (e <= 6) ? (6 - e) : 0;
    // Three exponent and eleven mantissa bits are expanded to 18 bits; the low two bits are
    // ignored. Each exponent starts where the previous range ends: 0xFFFF gives 0x3F800 + 2047 =
    // 262143, exactly 1.0.
    return float((m << shift) + 0x40000 - (0x40000 >> e)) / 262143.0f;
}

void Thread::setCurrentThreadName(const std::string& name) { platform::set_current_thread_name(name); }

int Thread::relativePriority(Priority priority) {
    switch (priority) {
        case Priority::IDLE:
            return -15;
        case Priority::LOWEST:
            return -2;
        case Priority::LOW:
            return -1;
        case Priority::NORMAL:
            return 0;
        case Priority::HIGH:
            return 1;
        case Priority::HIGHEST:
            return 2;
    }
    // Reached only for a value outside the enum, which then counts as NORMAL.
    return 0;
}

void Thread::setCurrentThreadPriority(Priority priority) {
    // Raising priority needs privileges on this platform, so only the lowering levels take effect: idle work goes
    // to the idle scheduling class, low work below the process's niceness.
    if (priority == Priority::IDLE) {
        platform::set_current_thread_idle_priority();
    } else if (priority == Priority::LOWEST || priority == Priority::LOW) {
        platform::set_current_thread_below_normal_priority();
    }
}

void Thread::sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace PRISMO
