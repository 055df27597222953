// Encoders for the MIPS instruction forms the translator's tests write their functions in.
#pragma once

#include <cstdint>

namespace mips_encode {

// The opcode field stays 0, and funct selects the operation. Fields are not masked, so a register
// or shift amount above 31 would spill into its neighbour.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The 16-bit type of imm keeps a negative value from spreading into the register fields.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint16_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
// Opcode 0x11 is the float coprocessor, and fmt takes the place that rs has in other forms.
constexpr uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return (0x11u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}

// The all-zero word is a shift of register 0 by 0, which has no effect.
constexpr uint32_t nop = 0;
// A word as it stands in the big-endian image, read on this host.
constexpr uint32_t be(uint32_t word) { return __builtin_bswap32(word); }
// Parameters follow assembly order, destination first, while r_type takes them in the order of the
// bit fields.
constexpr uint32_t addu(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr uint32_t subu(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x23); }
// The underscore is needed because or is an operator keyword in C++.
constexpr uint32_t or_(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x25); }
constexpr uint32_t slt(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x2A); }
constexpr uint32_t sltu(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x2B); }
constexpr uint32_t daddu(int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x2D); }
// The instruction after a jump still runs before the target is reached, so a function needs one
// more word behind it.
constexpr uint32_t jr(int rs) { return r_type(rs, 0, 0, 0, 0x08); }
constexpr uint32_t jr_ra = jr(31);
constexpr uint32_t dsll(int rd, int rt, int sa) { return r_type(0, rt, rd, sa, 0x38); }
// The product goes to HI and LO, so there is no destination register and mfhi or mflo has to fetch
// the result.
constexpr uint32_t mult(int rs, int rt) { return r_type(rs, rt, 0, 0, 0x18); }
constexpr uint32_t multu(int rs, int rt) { return r_type(rs, rt, 0, 0, 0x19); }
constexpr uint32_t dmult(int rs, int rt) { return r_type(rs, rt, 0, 0, 0x1C); }
// Leaves the quotient in LO and the remainder in HI.
constexpr uint32_t div_(int rs, int rt) { return r_type(rs, rt, 0, 0, 0x1A); }
constexpr uint32_t ddiv(int rs, int rt) { return r_type(rs, rt, 0, 0, 0x1E); }
constexpr uint32_t mfhi(int rd) { return r_type(0, 0, rd, 0, 0x10); }
constexpr uint32_t mflo(int rd) { return r_type(0, 0, rd, 0, 0x12); }
constexpr uint32_t mtlo(int rs) { return r_type(rs, 0, 0, 0, 0x13); }
constexpr uint32_t mthi(int rs) { return r_type(rs, 0, 0, 0, 0x11); }
constexpr uint32_t syscall_() { return 0x0C; }
constexpr uint32_t lui(int rt, uint16_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr uint32_t ori(int rt, int rs, uint16_t imm) { return i_type(0x0D, rs, rt, imm); }
// The processor sign-extends this immediate, so subtracting 24 is written as 0xFFE8. The one of
// ori is zero-extended.
constexpr uint32_t addiu(int rt, int rs, uint16_t imm) { return i_type(0x09, rs, rt, imm); }
// A negative offset becomes its two's complement, so -4 is encoded as 0xFFFC.
constexpr uint32_t lw(int rt, int16_t off, int rs) { return i_type(0x23, rs, rt, uint16_t(off)); }
constexpr uint32_t lb(int rt, int16_t off, int rs) { return i_type(0x20, rs, rt, uint16_t(off)); }
constexpr uint32_t lh(int rt, int16_t off, int rs) { return i_type(0x21, rs, rt, uint16_t(off)); }
constexpr uint32_t ld(int rt, int16_t off, int rs) { return i_type(0x37, rs, rt, uint16_t(off)); }
// Loads the upper part of an unaligned word. On a big-endian machine lwr at the address plus 3
// supplies the rest.
constexpr uint32_t lwl(int rt, int16_t off, int rs) { return i_type(0x22, rs, rt, uint16_t(off)); }
constexpr uint32_t lwr(int rt, int16_t off, int rs) { return i_type(0x26, rs, rt, uint16_t(off)); }
constexpr uint32_t lwc1(int ft, int16_t off, int rs) { return i_type(0x31, rs, ft, uint16_t(off)); }
// The distance is counted in instructions from the one after the branch, so 1 lands two words past
// the branch itself.
constexpr uint32_t beq(int rs, int rt, int16_t words) { return i_type(0x04, rs, rt, uint16_t(words)); }
constexpr uint32_t bne(int rs, int rt, int16_t words) { return i_type(0x05, rs, rt, uint16_t(words)); }
// Unlike beq, this form skips the delay slot when the branch is not taken.
constexpr uint32_t beql(int rs, int rt, int16_t words) { return i_type(0x14, rs, rt, uint16_t(words)); }
// Keeps 26 bits of the word address, so 0x81000010 gives 0x0C400004. The top four bits are lost
// and come from the address of the delay slot at run time.
constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x3FFFFFF); }
// The 4 in the fmt field means a move to the float unit, and mfc1 has 0 there. The raw bits are
// copied without conversion.
constexpr uint32_t mtc1(int rt, int fs) {
    return (0x11u << 26) | (4u << 21) | (uint32_t(rt) << 16) | (uint32_t(fs) << 11);
}
constexpr uint32_t mfc1(int rt, int fs) { return (0x11u << 26) | (uint32_t(rt) << 16) | (uint32_t(fs) << 11); }

// Float formats and functions.
constexpr uint32_t kS = 16, kD = 17;
// The result is a 32-bit integer in a float register, rounded by the current mode. The four
// conversions below carry their rounding in the instruction.
constexpr uint32_t cvt_w(uint32_t fmt, int fd, int fs) { return cop1(fmt, 0, fs, fd, 0x24); }
constexpr uint32_t round_w(uint32_t fmt, int fd, int fs) { return cop1(fmt, 0, fs, fd, 0x0C); }
constexpr uint32_t trunc_w(uint32_t fmt, int fd, int fs) { return cop1(fmt, 0, fs, fd, 0x0D); }
constexpr uint32_t ceil_w(uint32_t fmt, int fd, int fs) { return cop1(fmt, 0, fs, fd, 0x0E); }
constexpr uint32_t floor_w(uint32_t fmt, int fd, int fs) { return cop1(fmt, 0, fs, fd, 0x0F); }
constexpr uint32_t mov(uint32_t fmt, int fd, int fs) { return cop1(fmt, 0, fs, fd, 0x06); }
// True when at least one operand is NaN. Compares write the condition flag that bc1t tests, not a
// register, so the fd field is 0.
constexpr uint32_t c_un(uint32_t fmt, int fs, int ft) { return cop1(fmt, ft, fs, 0, 0x31); }
constexpr uint32_t c_eq(uint32_t fmt, int fs, int ft) { return cop1(fmt, ft, fs, 0, 0x32); }
// bc1t: branch when the condition is set.
constexpr uint32_t bc1t(int16_t words) { return (0x11u << 26) | (8u << 21) | (1u << 16) | uint16_t(words); }

}  // namespace mips_encode
