/*
 * What translated MIPS functions printed as C rely on beyond the shared register context and memory macros:
 * the function head, lookups, relocations, checks, conversions with the console's results and the runtime
 * hooks. Plain C; included by every translated source file.
 */
#ifndef VANTIC_TRANSLATED_H
#define VANTIC_TRANSLATED_H

#include <math.h>
#include <stdint.h>

#include "vantic_abi.h"
#include "vantic_float_rules.h"

#ifndef VANTIC_FUNC
#define VANTIC_FUNC
#endif

/* Runtime hooks: provided by the host (through the game module's glue). */
void cop0_status_write(vantic_context* ctx, uint32_t value);
gpr cop0_status_read(vantic_context* ctx);
void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
void do_break(uint32_t vram);
vantic_func_t get_function(int32_t vram);
void pause_self(uint8_t* rdram);
void vantic_syscall_handler(uint8_t* rdram, vantic_context* ctx, int32_t instruction_vram);
void vantic_trigger_event(uint8_t* rdram, vantic_context* ctx, uint32_t event_index);
void vantic_trace_entry(const char* func);
void vantic_trace_return(const char* func);
/* Current load address of each code section, by section index. */
extern int32_t* section_addresses;

#define LOOKUP_FUNC(addr) get_function((int32_t)(addr))

/* The high half is adjusted for the sign of the low half, as the paired addiu or load adds it signed. */
#define VANTIC_RELOC_ADDR(section_index, offset) ((uint32_t)section_addresses[(section_index)] + (uint32_t)(offset))
#define RELOC_HI16(section_index, offset) ((uint16_t)((VANTIC_RELOC_ADDR(section_index, offset) + 0x8000u) >> 16))
#define RELOC_LO16(section_index, offset) ((uint16_t)VANTIC_RELOC_ADDR(section_index, offset))
#define REF_RELOC_HI16(section_index, offset) RELOC_HI16(section_index, offset)
#define REF_RELOC_LO16(section_index, offset) RELOC_LO16(section_index, offset)

/* An odd register used as its own slot only exists in the 64-bit register mode. */
#define CHECK_FR(ctx, idx)                           \
    do {                                             \
        if (((idx)&1) != 0 && (ctx)->fr_mode == 0) { \
            __builtin_trap();                        \
        }                                            \
    } while (0)
#define NAN_CHECK(val) ((void)0)

#define TRACE_ENTRY() vantic_trace_entry(__func__);
#define TRACE_RETURN() vantic_trace_return(__func__);

/* Rounding-mode field of the floating-point control register. */
static inline gpr get_cop1_cs(void) { return (gpr)vantic_rounding_field(); }
static inline void set_cop1_cs(gpr value) { vantic_set_rounding_field((uint32_t)value); }

/* 32-bit divide into lo/hi with the console's results where C would trap. */
// `p ? a : b` that the host compiler keeps free of branches: on x86-64 a cmov. Written plainly, compilers turn
// the selects of a translated branch region back into branches, which mispredict on data they cannot foresee.
static inline gpr vantic_select(int p, gpr a, gpr b) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__("testl %1, %1\n\tcmovneq %2, %0" : "+r"(b) : "r"(p), "rm"(a) : "cc");
    return b;
#else
    return p ? a : b;
#endif
}

// The same for a value known to be a sign-extended word, kept in a 32-bit register.
static inline int32_t vantic_select32(int p, int32_t a, int32_t b) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__("testl %1, %1\n\tcmovnel %2, %0" : "+r"(b) : "r"(p), "rm"(a) : "cc");
    return b;
#else
    return p ? a : b;
#endif
}

static inline void DIV(int32_t a, int32_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = (gpr)(int64_t)(a >= 0 ? -1 : 1);
        *hi = (gpr)(int64_t)a;
    } else if (b == -1) {
        *lo = (gpr)(int64_t)(int32_t)(0u - (uint32_t)a);
        *hi = 0;
    } else {
        *lo = (gpr)(int64_t)(a / b);
        *hi = (gpr)(int64_t)(a % b);
    }
}

static inline void DIVU(uint32_t a, uint32_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = (gpr)(int64_t)-1;
        *hi = (gpr)(int64_t)(int32_t)a;
    } else {
        *lo = (gpr)(int64_t)(int32_t)(a / b);
        *hi = (gpr)(int64_t)(int32_t)(a % b);
    }
}

#undef S32
#undef S64
#define S32(val)                                     \
    _Generic((val), float                            \
             : vantic_to_s32((double)(val)), double  \
             : vantic_to_s32((double)(val)), default \
             : ((int32_t)(val)))
#define S64(val)                                     \
    _Generic((val), float                            \
             : vantic_to_s64((double)(val)), double  \
             : vantic_to_s64((double)(val)), default \
             : ((int64_t)(val)))

#undef CVT_W_S
#undef CVT_W_D
#undef CVT_L_S
#undef CVT_L_D
#undef TRUNC_W_S
#undef TRUNC_W_D
#undef TRUNC_L_S
#undef TRUNC_L_D
#define CVT_W_S(val) vantic_to_s32(vantic_round_current((double)(val)))
#define CVT_W_D(val) vantic_to_s32(vantic_round_current(val))
#define CVT_L_S(val) vantic_to_s64(vantic_round_current((double)(val)))
#define CVT_L_D(val) vantic_to_s64(vantic_round_current(val))
#define TRUNC_W_S(val) vantic_trunc_s32f(val)
#define TRUNC_W_D(val) vantic_trunc_s32(val)
#define TRUNC_L_S(val) vantic_trunc_s64((double)(val))
#define TRUNC_L_D(val) vantic_trunc_s64(val)
#define ROUND_W_S(val) vantic_to_s32(vantic_round_even((double)(val)))
#define ROUND_W_D(val) vantic_to_s32(vantic_round_even(val))
#define ROUND_L_S(val) vantic_to_s64(vantic_round_even((double)(val)))
#define ROUND_L_D(val) vantic_to_s64(vantic_round_even(val))

#endif /* VANTIC_TRANSLATED_H */
