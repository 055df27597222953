/* Exposes the runtime header's helpers to the C++ test, which cannot include the C-only header itself. */
#include "vantic_translated.h"

void probe_div(int32_t a, int32_t b, uint64_t* lo, uint64_t* hi) { DIV(a, b, lo, hi); }
void probe_divu(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) { DIVU(a, b, lo, hi); }
void probe_ddiv(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) { DDIV(a, b, lo, hi); }
int32_t probe_round_w_s(float x) { return ROUND_W_S(x); }
int32_t probe_round_w_d(double x) { return ROUND_W_D(x); }
int32_t probe_trunc_w_s(float x) { return TRUNC_W_S(x); }
int32_t probe_trunc_w_d(double x) { return TRUNC_W_D(x); }
int64_t probe_trunc_l_d(double x) { return TRUNC_L_D(x); }
int32_t probe_cvt_w_d(double x) { return CVT_W_D(x); }
int32_t probe_ceil_w_s(float x) { return S32(ceilf(x)); }
int64_t probe_floor_l_d(double x) { return S64(floor(x)); }
uint64_t probe_reloc(int32_t section_address, uint32_t offset, int lo) {
    int32_t table[1] = {section_address};
    /* The table has a single entry, so the macros below are asked for section 0. */
    section_addresses = table;
    /* The low half passes through int16_t and int64_t, so a half of 0x8000 comes back as
       0xFFFFFFFFFFFF8000; the high half is only cast to 64 bits. */
    return lo ? (uint64_t)(int64_t)(int16_t)RELOC_LO16(0, offset) : (uint64_t)RELOC_HI16(0, offset);
}
int32_t* section_addresses;
int32_t probe_cvt_w_s_in_mode(float x, uint32_t mode) {
    set_cop1_cs(mode);
    int32_t r = CVT_W_S(x);
    /* Read back before the reset below, which would otherwise replace the mode under test. */
    uint32_t back = (uint32_t)get_cop1_cs();
    set_cop1_cs(0);
    /* A mode that does not read back unchanged yields -12345 in place of the conversion result. */
    return back == mode ? r : -12345;
}
