#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" {
void probe_div(int32_t a, int32_t b, uint64_t* lo, uint64_t* hi);
void probe_divu(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi);
void probe_ddiv(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi);
int32_t probe_round_w_s(float x);
int32_t probe_round_w_d(double x);
int32_t probe_trunc_w_s(float x);
int32_t probe_trunc_w_d(double x);
int64_t probe_trunc_l_d(double x);
int32_t probe_cvt_w_d(double x);
int32_t probe_ceil_w_s(float x);
int64_t probe_floor_l_d(double x);
uint64_t probe_reloc(int32_t section_address, uint32_t offset, int lo);
int32_t probe_cvt_w_s_in_mode(float x, uint32_t mode);
}

namespace {
constexpr uint64_t sx(int64_t v) { return uint64_t(v); }
}  // namespace

// The console's results, which QEMU's user mode does not reproduce for a zero divisor (it divides by one).
TEST(RuntimeHeader, DivisionEdgeCases) {
    struct Case {
        int32_t a, b;
        uint64_t lo, hi;
    } div_cases[] = {
        {7, 0, sx(-1), 7},       {-7, 0, 1, sx(-7)}, {0, 0, sx(-1), 0}, {INT32_MIN, -1, sx(INT32_MIN), 0},
        {-7, 2, sx(-3), sx(-1)},
    };
    for (const Case& c : div_cases) {
        uint64_t lo = 0, hi = 0;
        probe_div(c.a, c.b, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.a << "/" << c.b;
        EXPECT_EQ(hi, c.hi) << c.a << "/" << c.b;
    }
    uint64_t lo = 0, hi = 0;
    probe_divu(0x80000000u, 0, &lo, &hi);
    EXPECT_EQ(lo, sx(-1));
    EXPECT_EQ(hi, sx(INT32_MIN));  // the dividend, sign-extended like every 32-bit result
    probe_divu(0xFFFFFFFFu, 2, &lo, &hi);
    EXPECT_EQ(lo, 0x7FFFFFFFu);
    EXPECT_EQ(hi, 1u);
    probe_ddiv(INT64_MIN, -1, &lo, &hi);
    EXPECT_EQ(lo, uint64_t(INT64_MIN));
    EXPECT_EQ(hi, 0u);
}

TEST(RuntimeHeader, ConversionsRoundHalvesToEvenAndStayDefined) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        double x;
        int32_t round;
    } rounds[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {2.4, 2}, {-2.6, -3}};
    for (const Case& c : rounds) {
        EXPECT_EQ(probe_round_w_s(float(c.x)), c.round) << c.x;
        EXPECT_EQ(probe_round_w_d(c.x), c.round) << c.x;
    }
    EXPECT_EQ(probe_trunc_w_s(3e9f), INT32_MAX);
    EXPECT_EQ(probe_trunc_w_s(-3e9f), INT32_MAX);
    EXPECT_EQ(probe_trunc_w_s(nan), INT32_MAX);
    EXPECT_EQ(probe_trunc_w_s(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(probe_trunc_w_s(-7.9f), -7);
    EXPECT_EQ(probe_round_w_d(1e300), INT32_MAX);
    EXPECT_EQ(probe_trunc_l_d(1e19), INT64_MAX);
    EXPECT_EQ(probe_cvt_w_d(2.5), 2);  // default rounding mode: to nearest even
    EXPECT_EQ(probe_ceil_w_s(1.25f), 2);
    EXPECT_EQ(probe_ceil_w_s(5e9f), INT32_MAX);
    EXPECT_EQ(probe_floor_l_d(-1.5), -2);
}

// Truncation at the ends of the integer range: everything above -2^31 - 1 truncates into range, NaN and the rest
// give the largest value.
TEST(RuntimeHeader, TruncationAtTheEndsOfTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case32 {
        double x;
        int32_t w;
    } words[] = {{-2147483648.5, INT32_MIN}, {-2147483648.999, INT32_MIN},
                 {-2147483649.0, INT32_MAX}, {2147483647.999, INT32_MAX},
                 {2147483648.0, INT32_MAX},  {-0.999, 0},
                 {nan, INT32_MAX},           {-1e300, INT32_MAX},
                 {0x1p30 + 0.5, 0x40000000}};
    for (const Case32& c : words) EXPECT_EQ(probe_trunc_w_d(c.x), c.w) << c.x;
    const float inf = std::numeric_limits<float>::infinity();
    struct CaseSingle {
        float x;
        int32_t w;
    } singles[] = {{2147483520.0f, 2147483520},  // the largest float below 2^31
                   {2147483648.0f, INT32_MAX},
                   {-2147483648.0f, INT32_MIN},
                   {-2147483904.0f, INT32_MAX},  // the next float below -2^31
                   {inf, INT32_MAX},
                   {-inf, INT32_MAX},
                   {-0.0f, 0},
                   {-2147483520.0f, -2147483520}};
    for (const CaseSingle& c : singles) EXPECT_EQ(probe_trunc_w_s(c.x), c.w) << c.x;
    // Rounded conversions share the range check: -2^31 is the one value of magnitude 2^31 in range.
    struct CaseRounded {
        double x;
        int32_t w;
    } rounded[] = {{-2147483648.0, INT32_MIN}, {-2147483648.4, INT32_MIN}, {-2147483648.6, INT32_MAX},
                   {2147483647.4, INT32_MAX},  {2147483647.6, INT32_MAX},  {nan, INT32_MAX}};
    for (const CaseRounded& c : rounded) EXPECT_EQ(probe_cvt_w_d(c.x), c.w) << c.x;
    struct Case64 {
        double x;
        int64_t l;
    } doubles[] = {{-0x1p63, INT64_MIN}, {0x1p63, INT64_MAX}, {0x1p63 - 1024, int64_t(0x1p63 - 1024)},
                   {nan, INT64_MAX},     {-1e19, INT64_MAX},  {-7.5, -7}};
    for (const Case64& c : doubles) EXPECT_EQ(probe_trunc_l_d(c.x), c.l) << c.x;
}

// Every single truncates as its exact double does: a seeded sweep over bit patterns, NaNs and infinities included.
TEST(RuntimeHeader, SingleTruncationAgreesWithDouble) {
    uint32_t state = 0x2545F491u;
    for (int k = 0; k < 200000; ++k) {
        state = state * 1664525u + 1013904223u;
        const uint32_t bits = state ^ (state >> 13);
        float x = 0;
        std::memcpy(&x, &bits, sizeof x);
        ASSERT_EQ(probe_trunc_w_s(x), probe_trunc_w_d(double(x))) << std::hexfloat << x << " (bits " << bits << ")";
    }
}

// The conversions against a reference written with long double, over seeded doubles near the ends of both integer
// ranges (where the host's conversion and the range checks meet) and over any bit pattern.
TEST(RuntimeHeader, ConversionsMatchAReferenceNearTheRangeEnds) {
    const auto word = [](double x) -> int32_t {
        const long double t = std::trunc((long double)x);
        return !std::isnan(x) && t >= -0x1p31L && t < 0x1p31L ? int32_t(t) : INT32_MAX;
    };
    const auto dword = [](double x) -> int64_t {
        const long double t = std::trunc((long double)x);
        return !std::isnan(x) && t >= -0x1p63L && t < 0x1p63L ? int64_t(t) : INT64_MAX;
    };
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state ^ (state >> 29);
    };
    const double ends[] = {-0x1p31, 0x1p31, -0x1p63, 0x1p63, 0.0};
    for (int k = 0; k < 200000; ++k) {
        const uint64_t bits = next();
        double x = 0;
        if (k % 2 == 0) {
            std::memcpy(&x, &bits, sizeof x);
        } else {
            x = ends[bits % 5] + double(int64_t(bits >> 40) % 4096 - 2048) * 0.25 * (bits % 7 == 0 ? 0x1p20 : 1.0);
        }
        ASSERT_EQ(probe_trunc_w_d(x), word(x)) << std::hexfloat << x;
        ASSERT_EQ(probe_trunc_w_s(float(x)), word(double(float(x)))) << std::hexfloat << float(x);
        ASSERT_EQ(probe_trunc_l_d(x), dword(x)) << std::hexfloat << x;
        ASSERT_EQ(probe_cvt_w_d(std::nearbyint(x)), word(std::nearbyint(x))) << std::hexfloat << x;
    }
}

TEST(RuntimeHeader, RelocationHalves) {
    // 0x80012345 + 0x8000: the low half is negative, so the high half is rounded up.
    EXPECT_EQ(probe_reloc(int32_t(0x80010000u), 0xA345, 0), 0x8002u);
    EXPECT_EQ(probe_reloc(int32_t(0x80010000u), 0xA345, 1), uint64_t(int64_t(int16_t(0xA345))));
    EXPECT_EQ(probe_reloc(int32_t(0x80010000u), 0x1234, 0), 0x8001u);
}

TEST(RuntimeHeader, ConversionFollowsControlRegisterMode) {
    struct Case {
        uint32_t mode;
        int32_t pos, neg;
    } cases[] = {{0, 2, -2}, {1, 2, -2}, {2, 3, -2}, {3, 2, -3}};
    for (const Case& c : cases) {
        EXPECT_EQ(probe_cvt_w_s_in_mode(2.5f, c.mode), c.pos) << c.mode;
        EXPECT_EQ(probe_cvt_w_s_in_mode(-2.5f, c.mode), c.neg) << c.mode;
    }
}
