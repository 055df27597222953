// The few instruction forms a translation emits most, written straight into an Emitter's assembler (`Emitter::as`,
// and no other) in the same bytes xbyak picks for them: xbyak's general encoder spends some hundreds of host
// instructions on each one.
// Forms these do not cover (a base of rsp, rbp, r12 or r13, which need a SIB byte or a displacement of their own)
// go through xbyak.
#pragma once

#include <xbyak/xbyak.h>

#include <cstdint>

#include "base/x64_emitter/emitter.h"

namespace x64emit::quick {

namespace detail {

// REX with R from the ModRM reg field's register and B from the rm field's, W for 64-bit operands; 0 when a
// 32-bit form needs none.
inline uint8_t rex(bool w, int reg, int rm) {
    const uint8_t bits = uint8_t((w ? 8 : 0) | ((reg >> 3) << 2) | (rm >> 3));
    return bits == 0 ? 0 : uint8_t(0x40 | bits);
}

inline bool plain_base(int base) { return (base & 7) != 4 && (base & 7) != 5; }

// Up to eight bytes of one instruction, gathered for a single append.
struct Bytes {
    uint64_t bits = 0;
    size_t count = 0;
    void put(uint64_t byte) { bits |= byte << (8 * count++); }
    void put32(uint32_t word) {
        bits |= uint64_t(word) << (8 * count);
        count += 4;
    }
};

// ModRM (mod chosen by the displacement's size: none for 0, else 8 or 32 bits), the SIB byte when `sib` is at
// least 0, then the displacement.
inline void modrm_disp(Bytes& out, uint8_t modrm, int sib, int32_t disp) {
    const uint8_t mod = disp == 0 ? 0x00 : (disp >= -128 && disp <= 127) ? 0x40 : 0x80;
    out.put(mod | modrm);
    if (sib >= 0) out.put(uint8_t(sib));
    if (mod == 0x40) out.put(uint8_t(disp));
    if (mod == 0x80) out.put32(uint32_t(disp));
}

// `op` with a ModRM memory operand [base + disp], base without a SIB byte.
inline void base_disp(Xbyak::CodeGenerator& a, bool w, uint8_t op, int reg, int base, int32_t disp) {
    Bytes out;
    if (const uint8_t r = rex(w, reg, base)) out.put(r);
    out.put(op);
    modrm_disp(out, uint8_t(((reg & 7) << 3) | (base & 7)), -1, disp);
    append_bytes(a, out.bits, out.count);
}

// Whether [base + index + disp] takes the form below: xbyak gives rbp and r13 as a base a displacement byte even
// for 0, and rsp cannot be an index.
inline bool plain_indexed(int base, int index) { return (base & 7) != 5 && index != 4; }

// `op` with a ModRM memory operand [base + index + disp] through a SIB byte (scale 1).
inline void indexed(Xbyak::CodeGenerator& a, bool w, uint8_t op, int reg, int base, int index, int32_t disp) {
    Bytes out;
    const uint8_t bits = uint8_t((w ? 8 : 0) | ((reg >> 3) << 2) | ((index >> 3) << 1) | (base >> 3));
    if (bits != 0) out.put(0x40 | bits);
    out.put(op);
    modrm_disp(out, uint8_t(((reg & 7) << 3) | 4), ((index & 7) << 3) | (base & 7), disp);
    append_bytes(a, out.bits, out.count);
}

inline void reg_reg(Xbyak::CodeGenerator& a, uint8_t op, int reg, int rm) {
    const uint64_t modrm = 0xC0 | ((reg & 7) << 3) | (rm & 7);
    append_bytes(a, rex(true, reg, rm) | (uint64_t(op) << 8) | (modrm << 16), 3);
}

}  // namespace detail

// mov dst, qword [base + disp]
inline void load64(Xbyak::CodeGenerator& a, const Xbyak::Reg64& dst, const Xbyak::Reg64& base, int32_t disp) {
    if (!detail::plain_base(base.getIdx())) {
        a.mov(dst, a.qword[base + disp]);
        return;
    }
    detail::base_disp(a, true, 0x8B, dst.getIdx(), base.getIdx(), disp);
}

// mov qword [base + disp], src
inline void store64(Xbyak::CodeGenerator& a, const Xbyak::Reg64& base, int32_t disp, const Xbyak::Reg64& src) {
    if (!detail::plain_base(base.getIdx())) {
        a.mov(a.qword[base + disp], src);
        return;
    }
    detail::base_disp(a, true, 0x89, src.getIdx(), base.getIdx(), disp);
}

// lea dst32, [base + disp]
inline void lea32(Xbyak::CodeGenerator& a, const Xbyak::Reg32& dst, const Xbyak::Reg64& base, int32_t disp) {
    if (!detail::plain_base(base.getIdx())) {
        a.lea(dst, a.ptr[base + disp]);
        return;
    }
    detail::base_disp(a, false, 0x8D, dst.getIdx(), base.getIdx(), disp);
}

// lea dst32, [base + index + disp]
inline void lea32(Xbyak::CodeGenerator& a, const Xbyak::Reg32& dst, const Xbyak::Reg64& base, const Xbyak::Reg64& index,
                  int32_t disp) {
    if (!detail::plain_indexed(base.getIdx(), index.getIdx())) {
        a.lea(dst, a.ptr[base + index + disp]);
        return;
    }
    detail::indexed(a, false, 0x8D, dst.getIdx(), base.getIdx(), index.getIdx(), disp);
}

// mov dst, qword [base + index]
inline void load64(Xbyak::CodeGenerator& a, const Xbyak::Reg64& dst, const Xbyak::Reg64& base,
                   const Xbyak::Reg64& index) {
    if (!detail::plain_indexed(base.getIdx(), index.getIdx())) {
        a.mov(dst, a.qword[base + index]);
        return;
    }
    detail::indexed(a, true, 0x8B, dst.getIdx(), base.getIdx(), index.getIdx(), 0);
}

// movsxd dst, dword [base + index]
inline void load32_extended(Xbyak::CodeGenerator& a, const Xbyak::Reg64& dst, const Xbyak::Reg64& base,
                            const Xbyak::Reg64& index) {
    if (!detail::plain_indexed(base.getIdx(), index.getIdx())) {
        a.movsxd(dst, a.dword[base + index]);
        return;
    }
    detail::indexed(a, true, 0x63, dst.getIdx(), base.getIdx(), index.getIdx(), 0);
}

// mov dst32, dword [base + index]
inline void load32(Xbyak::CodeGenerator& a, const Xbyak::Reg32& dst, const Xbyak::Reg64& base,
                   const Xbyak::Reg64& index) {
    if (!detail::plain_indexed(base.getIdx(), index.getIdx())) {
        a.mov(dst, a.dword[base + index]);
        return;
    }
    detail::indexed(a, false, 0x8B, dst.getIdx(), base.getIdx(), index.getIdx(), 0);
}

// mov qword [base + index], src
inline void store64(Xbyak::CodeGenerator& a, const Xbyak::Reg64& base, const Xbyak::Reg64& index,
                    const Xbyak::Reg64& src) {
    if (!detail::plain_indexed(base.getIdx(), index.getIdx())) {
        a.mov(a.qword[base + index], src);
        return;
    }
    detail::indexed(a, true, 0x89, src.getIdx(), base.getIdx(), index.getIdx(), 0);
}

// mov dword [base + index], src32
inline void store32(Xbyak::CodeGenerator& a, const Xbyak::Reg64& base, const Xbyak::Reg64& index,
                    const Xbyak::Reg32& src) {
    if (!detail::plain_indexed(base.getIdx(), index.getIdx())) {
        a.mov(a.dword[base + index], src);
        return;
    }
    detail::indexed(a, false, 0x89, src.getIdx(), base.getIdx(), index.getIdx(), 0);
}

// The integer operations of the 0x00-0x3F opcode group, by their ModRM extension.
enum class Arith : uint8_t { Add = 0, Or = 1, And = 4, Sub = 5, Xor = 6, Cmp = 7 };

// dst op= src, 64 bits wide or the low 32.
inline void arith(Xbyak::CodeGenerator& a, Arith op, const Xbyak::Reg64& dst, const Xbyak::Reg64& src, bool wide) {
    const int s = src.getIdx(), d = dst.getIdx();
    detail::Bytes out;
    if (const uint8_t r = detail::rex(wide, s, d)) out.put(r);
    out.put((uint8_t(op) << 3) | 1);
    out.put(0xC0 | ((s & 7) << 3) | (d & 7));
    append_bytes(a, out.bits, out.count);
}

// dst op= imm (sign-extended to 64 bits when wide): a byte when it fits one, else 32 bits, in the short form
// without ModRM for rax.
inline void arith(Xbyak::CodeGenerator& a, Arith op, const Xbyak::Reg64& dst, uint32_t imm, bool wide) {
    const int d = dst.getIdx();
    const bool byte = imm >= 0xFFFFFF80u || imm <= 0x7F;
    detail::Bytes out;
    if (const uint8_t r = detail::rex(wide, 0, d)) out.put(r);
    if (d == 0 && !byte) {
        out.put((uint8_t(op) << 3) | 5);
    } else {
        out.put(byte ? 0x83 : 0x81);
        out.put(0xC0 | (uint8_t(op) << 3) | (d & 7));
    }
    if (byte) {
        out.put(uint8_t(imm));
    } else {
        out.put32(imm);
    }
    append_bytes(a, out.bits, out.count);
}

// mov dst, src (64 bits)
inline void move64(Xbyak::CodeGenerator& a, const Xbyak::Reg64& dst, const Xbyak::Reg64& src) {
    detail::reg_reg(a, 0x89, src.getIdx(), dst.getIdx());
}

// movsxd dst, src32: the low half of `src` sign-extended into `dst`.
inline void sign_extend32(Xbyak::CodeGenerator& a, const Xbyak::Reg64& dst, const Xbyak::Reg64& src) {
    detail::reg_reg(a, 0x63, dst.getIdx(), src.getIdx());
}

}  // namespace x64emit::quick
