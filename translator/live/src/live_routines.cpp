#include "translator/live/live_routines.h"

#include <cfenv>
#include <cmath>

namespace N64Vantic {

namespace {

int32_t to_s32(double x) { return (x >= -2147483648.0 && x < 2147483648.0) ? int32_t(x) : INT32_MAX; }
int64_t to_s64(double x) { return (x >= -9223372036854775808.0 && x < 9223372036854775808.0) ? int64_t(x) : INT64_MAX; }

// Halves go to the even neighbour whatever the rounding mode.
double round_even(double x) {
    double r = std::round(x);
    if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x * 0.5);
    return r;
}

// Chosen explicitly from the mode: the compiler may assume the default mode around rint.
double round_current(double x) {
    switch (std::fegetround()) {
        case FE_TOWARDZERO:
            return std::trunc(x);
        case FE_UPWARD:
            return std::ceil(x);
        case FE_DOWNWARD:
            return std::floor(x);
        default:
            return round_even(x);
    }
}

}  // namespace

uint32_t get_cop1_cs() {
    switch (std::fegetround()) {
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

void set_cop1_cs(uint32_t value) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[value & 3]);
}

int32_t do_cvt_w_s(float x) { return to_s32(round_current(x)); }
int32_t do_cvt_w_d(double x) { return to_s32(round_current(x)); }
int64_t do_cvt_l_s(float x) { return to_s64(round_current(x)); }
int64_t do_cvt_l_d(double x) { return to_s64(round_current(x)); }
int32_t do_trunc_w_s(float x) { return to_s32(std::trunc(double(x))); }
int32_t do_trunc_w_d(double x) { return to_s32(std::trunc(x)); }
int64_t do_trunc_l_s(float x) { return to_s64(std::trunc(double(x))); }
int64_t do_trunc_l_d(double x) { return to_s64(std::trunc(x)); }
int32_t do_round_w_s(float x) { return to_s32(round_even(x)); }
int32_t do_round_w_d(double x) { return to_s32(round_even(x)); }
int64_t do_round_l_s(float x) { return to_s64(round_even(x)); }
int64_t do_round_l_d(double x) { return to_s64(round_even(x)); }
int32_t do_ceil_w_s(float x) { return to_s32(std::ceil(double(x))); }
int32_t do_ceil_w_d(double x) { return to_s32(std::ceil(x)); }
int64_t do_ceil_l_s(float x) { return to_s64(std::ceil(double(x))); }
int64_t do_ceil_l_d(double x) { return to_s64(std::ceil(x)); }
int32_t do_floor_w_s(float x) { return to_s32(std::floor(double(x))); }
int32_t do_floor_w_d(double x) { return to_s32(std::floor(x)); }
int64_t do_floor_l_s(float x) { return to_s64(std::floor(double(x))); }
int64_t do_floor_l_d(double x) { return to_s64(std::floor(x)); }

}  // namespace N64Vantic
