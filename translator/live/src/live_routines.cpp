/*
 * Turns floats and doubles into 32- and 64-bit integers, mostly in two steps: the value is first
 * rounded to a whole number while still floating point, then narrowed by one helper per integer
 * width. Truncation does both in a single helper call. No state is kept here; the rounding field
 * is read and written through the rules header.
 */
#include "translator/live/live_routines.h"

#include <cmath>

#include "vantic_float_rules.h"

namespace N64Vantic {

uint32_t get_cop1_cs() { return vantic_rounding_field(); }

void set_cop1_cs(uint32_t value) { vantic_set_rounding_field(value); }

int32_t do_cvt_w_s(float x) { return vantic_to_s32(vantic_round_current(x)); }
int32_t do_cvt_w_d(double x) { return vantic_to_s32(vantic_round_current(x)); }
int64_t do_cvt_l_s(float x) { return vantic_to_s64(vantic_round_current(x)); }
int64_t do_cvt_l_d(double x) { return vantic_to_s64(vantic_round_current(x)); }
int32_t do_trunc_w_s(float x) { return vantic_trunc_s32(x); }
int32_t do_trunc_w_d(double x) { return vantic_trunc_s32(x); }
int64_t do_trunc_l_s(float x) { return vantic_trunc_s64(x); }
int64_t do_trunc_l_d(double x) { return vantic_trunc_s64(x); }
int32_t do_round_w_s(float x) { return vantic_to_s32(vantic_round_even(x)); }
int32_t do_round_w_d(double x) { return vantic_to_s32(vantic_round_even(x)); }
int64_t do_round_l_s(float x) { return vantic_to_s64(vantic_round_even(x)); }
int64_t do_round_l_d(double x) { return vantic_to_s64(vantic_round_even(x)); }
// Widening a float to double is exact, so the ceiling is unchanged: -1.5f gives -1.0, then -1.
int32_t do_ceil_w_s(float x) { return vantic_to_s32(std::ceil(double(x))); }
int32_t do_ceil_w_d(double x) { return vantic_to_s32(std::ceil(x)); }
int64_t do_ceil_l_s(float x) { return vantic_to_s64(std::ceil(double(x))); }
int64_t do_ceil_l_d(double x) { return vantic_to_s64(std::ceil(x)); }
// Floor goes down for negatives too: -1.5f gives -2, where dropping the fraction would give -1.
int32_t do_floor_w_s(float x) { return vantic_to_s32(std::floor(double(x))); }
int32_t do_floor_w_d(double x) { return vantic_to_s32(std::floor(x)); }
int64_t do_floor_l_s(float x) { return vantic_to_s64(std::floor(double(x))); }
int64_t do_floor_l_d(double x) { return vantic_to_s64(std::floor(x)); }

}  // namespace N64Vantic
