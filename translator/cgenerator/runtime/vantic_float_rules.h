/*
 * The console's float-to-integer and rounding rules, in plain C: the C generator's translated code (through
 * vantic_translated.h, shipped beside it in the game code's "include" folder) and the live generator's routines
 * both use them, so the two translations convert alike.
 */
#ifndef VANTIC_FLOAT_RULES_H
#define VANTIC_FLOAT_RULES_H

#include <fenv.h>
#include <math.h>
#include <stdint.h>

/*
 * The host's truncating conversions give the lowest integer for every input they cannot convert, so any other
 * result is the exact truncation: the conversions below try them first and keep their range checks for that one
 * value, one integer comparison in place of a float range test.
 */
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define VANTIC_HOST_TRUNC 1
static inline int32_t vantic_host_trunc_s32(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
static inline int32_t vantic_host_trunc_s32f(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
static inline int64_t vantic_host_trunc_s64(double x) { return _mm_cvttsd_si64(_mm_set_sd(x)); }
#endif

/* Rounding-mode field of the floating-point control register; the host's mode stands in for it. */
static inline uint32_t vantic_rounding_field(void) {
    switch (fegetround()) {
        case FE_TOWARDZERO:
            return 1;
        case FE_UPWARD:
            return 2;
        case FE_DOWNWARD:
            return 3;
        default:
            return 0;
    }
}

static inline void vantic_set_rounding_field(uint32_t value) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    fesetround(modes[value & 3]);
}

/*
 * Float to integer. Plain casts are undefined out of range; these give the largest positive value for NaN and
 * every out-of-range input, as the processor's invalid-operation default does.
 */
static inline int32_t vantic_to_s32(double x) {
#ifdef VANTIC_HOST_TRUNC
    const int32_t fast = vantic_host_trunc_s32(x);
    if (__builtin_expect(fast != INT32_MIN, 1)) {
        return fast;
    }
#endif
    if (__builtin_expect(fabs(x) < 2147483648.0, 1)) {
        return (int32_t)x;
    }
    return x == -2147483648.0 ? INT32_MIN : INT32_MAX;
}
static inline int64_t vantic_to_s64(double x) {
#ifdef VANTIC_HOST_TRUNC
    const int64_t fast = vantic_host_trunc_s64(x);
    if (__builtin_expect(fast != INT64_MIN, 1)) {
        return fast;
    }
#endif
    return (x >= -9223372036854775808.0 && x < 9223372036854775808.0) ? (int64_t)x : INT64_MAX;
}

/*
 * Truncation and the range check in one: C's conversion already truncates, so no rounding call is needed. The
 * lower bound is exclusive at -2^31 - 1 because everything above it truncates to INT32_MIN or more; for 64 bits no
 * double lies strictly between -2^63 - 1 and -2^63.
 */
static inline int32_t vantic_trunc_s32(double x) {
#ifdef VANTIC_HOST_TRUNC
    const int32_t fast = vantic_host_trunc_s32(x);
    if (__builtin_expect(fast != INT32_MIN, 1)) {
        return fast;
    }
#endif
    if (__builtin_expect(fabs(x) < 2147483648.0, 1)) {
        return (int32_t)x;
    }
    return (x <= -2147483648.0 && x > -2147483649.0) ? INT32_MIN : INT32_MAX;
}

/* The same for a single: no float lies between -2^31 - 1 and -2^31, and checking in single spares a widening. */
static inline int32_t vantic_trunc_s32f(float x) {
#ifdef VANTIC_HOST_TRUNC
    const int32_t fast = vantic_host_trunc_s32f(x);
    if (__builtin_expect(fast != INT32_MIN, 1)) {
        return fast;
    }
#endif
    if (__builtin_expect(fabsf(x) < 2147483648.0f, 1)) {
        return (int32_t)x;
    }
    return x == -2147483648.0f ? INT32_MIN : INT32_MAX;
}
static inline int64_t vantic_trunc_s64(double x) { return vantic_to_s64(x); }

/* Halves go to the even neighbour whatever the rounding mode. */
static inline double vantic_round_even(double x) {
    double r = round(x);
    if (fabs(x - trunc(x)) == 0.5) {
        r = 2.0 * round(x * 0.5);
    }
    return r;
}

/*
 * Rounding by the current mode, chosen explicitly: compilers assume the default mode around rint and may
 * rewrite it, which would lose a mode set through the control register.
 */
static inline double vantic_round_current(double x) {
    switch (fegetround()) {
        case FE_TOWARDZERO:
            return trunc(x);
        case FE_UPWARD:
            return ceil(x);
        case FE_DOWNWARD:
            return floor(x);
        default:
            return vantic_round_even(x);
    }
}

#endif
