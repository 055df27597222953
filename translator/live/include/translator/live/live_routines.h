// Host routines that generated code calls for the floating-point control register and for conversions that
// round. Conversions give the width's largest positive value for NaN and out-of-range inputs, as the console's
// invalid-operation default does; round.* rounds halves to even.
#pragma once

#include <cstdint>

namespace N64Vantic {

uint32_t get_cop1_cs();
void set_cop1_cs(uint32_t value);
int32_t do_cvt_w_s(float x);
int32_t do_cvt_w_d(double x);
int64_t do_cvt_l_s(float x);
int64_t do_cvt_l_d(double x);
int32_t do_trunc_w_s(float x);
int32_t do_trunc_w_d(double x);
int64_t do_trunc_l_s(float x);
int64_t do_trunc_l_d(double x);
int32_t do_round_w_s(float x);
int32_t do_round_w_d(double x);
int64_t do_round_l_s(float x);
int64_t do_round_l_d(double x);
int32_t do_ceil_w_s(float x);
int32_t do_ceil_w_d(double x);
int64_t do_ceil_l_s(float x);
int64_t do_ceil_l_d(double x);
int32_t do_floor_w_s(float x);
int32_t do_floor_w_d(double x);
int64_t do_floor_l_s(float x);
int64_t do_floor_l_d(double x);

}  // namespace N64Vantic
