/*
 * The convention that translated MIPS code and the host share: the register context and the RDRAM window.
 * Plain C so that the separately built game module, mod code and the host all compile the same layout.
 */
#ifndef VANTIC_ABI_H
#define VANTIC_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VANTIC_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define VANTIC_EXTERN_C extern "C"
#define VANTIC_EXTERN_C_BEGIN extern "C" {
#define VANTIC_EXTERN_C_END }
#else
#define VANTIC_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define VANTIC_EXTERN_C
#define VANTIC_EXTERN_C_BEGIN
#define VANTIC_EXTERN_C_END
#endif

/* A general register: 32-bit values are held sign-extended to 64 bits. */
typedef uint64_t gpr;

/* One floating-point register slot; the 32-bit views are the low half of the slot. */
typedef union fpr {
    double d;
    uint64_t u64;
    float fl;
    uint32_t u32l;
} fpr;

typedef struct vantic_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15;
    gpr r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15;
    fpr f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    /* Never touched by the runtime; present so the layout matches the game module's. */
    uint64_t reserved[2];
    /* Odd register n (32-bit mode) is f_odd[(n - 1) * 2]. */
    uint32_t* f_odd;
    uint32_t cop0_status;
    uint8_t fr_mode;
    uint8_t padding[3];
} vantic_context;

VANTIC_STATIC_ASSERT(sizeof(fpr) == 8, "fpr is one 8-byte slot");
VANTIC_STATIC_ASSERT(sizeof(void*) == 8, "the context layout assumes 8-byte pointers");
VANTIC_STATIC_ASSERT(sizeof(vantic_context) == 544, "vantic_context is 544 bytes");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, r0) == 0, "r0 at 0");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, r31) == 248, "r31 at 248");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, f0) == 256, "f0 at 256");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, f31) == 504, "f31 at 504");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, reserved) == 512, "reserved words at 512");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, f_odd) == 528, "f_odd at 528");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, cop0_status) == 536, "cop0_status at 536");
VANTIC_STATIC_ASSERT(offsetof(vantic_context, fr_mode) == 540, "fr_mode at 540");

/* Every translated function, library entry point and mod export has this form. */
typedef void (*vantic_func_t)(uint8_t* rdram, vantic_context* ctx);

/* Status register bit that selects the floating-point register mode. */
#define VANTIC_STATUS_FR 0x04000000u
/* Context offsets of f_odd's two targets: the upper half of f0 (mode 0) and f1 (mode 1). */
#define VANTIC_F_ODD_OFFSET_MODE0 260u
#define VANTIC_F_ODD_OFFSET_MODE1 264u

/* The RDRAM window: a 4 GiB reservation whose first byte is console address 0x80000000. */
#define VANTIC_RDRAM_VRAM_BASE 0x80000000u
#define VANTIC_RESERVATION_SIZE 0x100000000ull
#define VANTIC_WINDOW_SIZE 0x20000000ull
#define VANTIC_CONSOLE_RAM_SIZE 0x800000u

/*
 * Host offset of a console address. Truncating to 32 bits before the addition keeps every register value inside
 * the reservation; for sign-extended addresses it equals the plain 64-bit wrap-around sum.
 */
#define VANTIC_HOST_OFFSET(addr) ((uint64_t)(uint32_t)((uint32_t)(addr) + VANTIC_RDRAM_VRAM_BASE))
#define VANTIC_HOST_PTR(rdram, addr) ((rdram) + VANTIC_HOST_OFFSET(addr))

/*
 * Whether [address, address + length) lies in the window's read-write part: the one bounds check for guest
 * addresses and lengths that reach host services. No 32-bit wrap-around is accepted.
 */
static inline int vantic_in_window(uint32_t address, uint64_t length) {
    return address >= VANTIC_RDRAM_VRAM_BASE &&
           (uint64_t)(address - VANTIC_RDRAM_VRAM_BASE) + length <= VANTIC_WINDOW_SIZE;
}

/* Guest words are native host words; bytes and halves sit at A ^ 3 and A ^ 2. */
#define MEM_W(offset, reg) (*(int32_t*)(rdram + VANTIC_HOST_OFFSET((reg) + (offset))))
#define MEM_WU(offset, reg) (*(uint32_t*)(rdram + VANTIC_HOST_OFFSET((reg) + (offset))))
#define MEM_H(offset, reg) (*(int16_t*)(rdram + VANTIC_HOST_OFFSET(((reg) + (offset)) ^ 2)))
#define MEM_HU(offset, reg) (*(uint16_t*)(rdram + VANTIC_HOST_OFFSET(((reg) + (offset)) ^ 2)))
#define MEM_B(offset, reg) (*(int8_t*)(rdram + VANTIC_HOST_OFFSET(((reg) + (offset)) ^ 3)))
#define MEM_BU(offset, reg) (*(uint8_t*)(rdram + VANTIC_HOST_OFFSET(((reg) + (offset)) ^ 3)))

/* 64-bit values keep their high word at the lower address. */
#define LD(offset, reg) ((gpr)(((uint64_t)MEM_WU(offset, reg) << 32) | (uint64_t)MEM_WU((offset) + 4, reg)))
#define SD(val, offset, reg)                                      \
    do {                                                          \
        uint64_t vantic_sd_value_ = (uint64_t)(val);              \
        MEM_WU(offset, reg) = (uint32_t)(vantic_sd_value_ >> 32); \
        MEM_WU((offset) + 4, reg) = (uint32_t)(vantic_sd_value_); \
    } while (0)

#define S32(val) ((int32_t)(val))
#define U32(val) ((uint32_t)(val))
#define S64(val) ((int64_t)(val))
#define U64(val) ((uint64_t)(val))
#define SIGNED(val) ((int64_t)(val))

/* 32-bit arithmetic wraps and the result is sign-extended into the register. */
#define ADD32(a, b) ((gpr)(int64_t)(int32_t)((uint32_t)(a) + (uint32_t)(b)))
#define SUB32(a, b) ((gpr)(int64_t)(int32_t)((uint32_t)(a) - (uint32_t)(b)))

#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

/* Conversions that round follow the host's current rounding mode, as the console's follow FCSR. */
#define CVT_S_W(val) ((float)(int32_t)(val))
#define CVT_D_W(val) ((double)(int32_t)(val))
#define CVT_D_S(val) ((double)(val))
#define CVT_S_D(val) ((float)(val))
#define CVT_D_L(val) ((double)(int64_t)(val))
#define CVT_S_L(val) ((float)(int64_t)(val))
#define CVT_W_S(val) ((int32_t)__builtin_lrintf(val))
#define CVT_W_D(val) ((int32_t)__builtin_lrint(val))
#define CVT_L_S(val) ((int64_t)__builtin_llrintf(val))
#define CVT_L_D(val) ((int64_t)__builtin_llrint(val))
#define TRUNC_W_S(val) ((int32_t)(val))
#define TRUNC_W_D(val) ((int32_t)(val))
#define TRUNC_L_S(val) ((int64_t)(val))
#define TRUNC_L_D(val) ((int64_t)(val))

static inline uint32_t vantic_load_word(const uint8_t* rdram, uint32_t addr) {
    return *(const uint32_t*)(rdram + VANTIC_HOST_OFFSET(addr));
}

static inline void vantic_store_word(uint8_t* rdram, uint32_t addr, uint32_t value) {
    *(uint32_t*)(rdram + VANTIC_HOST_OFFSET(addr)) = value;
}

static inline uint64_t vantic_load_dword(const uint8_t* rdram, uint32_t addr) {
    return ((uint64_t)vantic_load_word(rdram, addr) << 32) | vantic_load_word(rdram, addr + 4);
}

static inline void vantic_store_dword(uint8_t* rdram, uint32_t addr, uint64_t value) {
    vantic_store_word(rdram, addr, (uint32_t)(value >> 32));
    vantic_store_word(rdram, addr + 4, (uint32_t)value);
}

/* Unaligned loads and stores: k is the byte position inside the aligned word (big-endian numbering). */
static inline gpr do_lwl(uint8_t* rdram, gpr initial, gpr offset, gpr reg) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (addr & 3u) * 8u;
    uint32_t word = vantic_load_word(rdram, addr & ~3u);
    uint32_t keep = (uint32_t)((1ull << shift) - 1u);
    uint32_t result = (word << shift) | ((uint32_t)initial & keep);
    return (gpr)(int64_t)(int32_t)result;
}

static inline gpr do_lwr(uint8_t* rdram, gpr initial, gpr offset, gpr reg) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (3u - (addr & 3u)) * 8u;
    uint32_t word = vantic_load_word(rdram, addr & ~3u);
    uint32_t take = 0xFFFFFFFFu >> shift;
    uint32_t result = (word >> shift) | ((uint32_t)initial & ~take);
    return (gpr)(int64_t)(int32_t)result;
}

static inline void do_swl(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (addr & 3u) * 8u;
    uint32_t word = vantic_load_word(rdram, addr & ~3u);
    uint32_t put = 0xFFFFFFFFu >> shift;
    vantic_store_word(rdram, addr & ~3u, (word & ~put) | ((uint32_t)value >> shift));
}

static inline void do_swr(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (3u - (addr & 3u)) * 8u;
    uint32_t word = vantic_load_word(rdram, addr & ~3u);
    uint32_t keep = (uint32_t)((1ull << shift) - 1u);
    vantic_store_word(rdram, addr & ~3u, (word & keep) | ((uint32_t)value << shift));
}

/* Shifts of 64 bits are undefined in C; these give 0 instead. */
static inline uint64_t vantic_shl64(uint64_t v, uint32_t s) { return s >= 64 ? 0 : v << s; }
static inline uint64_t vantic_shr64(uint64_t v, uint32_t s) { return s >= 64 ? 0 : v >> s; }

static inline gpr do_ldl(uint8_t* rdram, gpr initial, gpr offset, gpr reg) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (addr & 7u) * 8u;
    uint64_t dword = vantic_load_dword(rdram, addr & ~7u);
    uint64_t keep = vantic_shl64(1, shift) - 1u;
    return (vantic_shl64(dword, shift)) | (initial & keep);
}

static inline gpr do_ldr(uint8_t* rdram, gpr initial, gpr offset, gpr reg) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (7u - (addr & 7u)) * 8u;
    uint64_t dword = vantic_load_dword(rdram, addr & ~7u);
    uint64_t take = vantic_shr64(~0ull, shift);
    return (dword >> shift) | (initial & ~take);
}

static inline void do_sdl(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (addr & 7u) * 8u;
    uint64_t dword = vantic_load_dword(rdram, addr & ~7u);
    uint64_t put = vantic_shr64(~0ull, shift);
    vantic_store_dword(rdram, addr & ~7u, (dword & ~put) | (value >> shift));
}

static inline void do_sdr(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    uint32_t addr = (uint32_t)(reg + offset);
    uint32_t shift = (7u - (addr & 7u)) * 8u;
    uint64_t dword = vantic_load_dword(rdram, addr & ~7u);
    uint64_t keep = vantic_shl64(1, shift) - 1u;
    vantic_store_dword(rdram, addr & ~7u, (dword & keep) | (value << shift));
}

__extension__ typedef __int128 vantic_s128;
__extension__ typedef unsigned __int128 vantic_u128;

/* 64-bit multiply and divide into lo/hi. Division by zero and the one overflowing quotient do not trap. */
static inline void DMULT(int64_t a, int64_t b, gpr* lo, gpr* hi) {
    vantic_s128 full = (vantic_s128)a * (vantic_s128)b;
    *lo = (gpr)(uint64_t)full;
    *hi = (gpr)(uint64_t)((vantic_u128)full >> 64);
}

static inline void DMULTU(uint64_t a, uint64_t b, gpr* lo, gpr* hi) {
    vantic_u128 full = (vantic_u128)a * (vantic_u128)b;
    *lo = (gpr)(uint64_t)full;
    *hi = (gpr)(uint64_t)(full >> 64);
}

static inline void DDIV(int64_t a, int64_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = a >= 0 ? (gpr)-1 : 1;
        *hi = (gpr)a;
    } else if (b == -1) {
        *lo = (gpr)(0 - (uint64_t)a);
        *hi = 0;
    } else {
        *lo = (gpr)(a / b);
        *hi = (gpr)(a % b);
    }
}

static inline void DDIVU(uint64_t a, uint64_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = (gpr)-1;
        *hi = a;
    } else {
        *lo = a / b;
        *hi = a % b;
    }
}

#endif /* VANTIC_ABI_H */
