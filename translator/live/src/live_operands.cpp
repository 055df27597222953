/*
 * Emits the x64 moves that bring instruction operands into host registers and write results back.
 * locate() turns an operand into a Loc, and load() and store() move a value between that place and
 * a register. The input_reg functions avoid the move when the guest register is already pinned to
 * a host one. A RegCache tells the loads which values still sit in rax or rdx, and remember()
 * derives its next state after a result. The remaining helpers build relocated addresses and the
 * shift and mask steps of unaligned accesses.
 */
#include "live_operands.h"

namespace N64Vantic::live {

using namespace Xbyak::util;

// As an input, register 0 becomes the constant zero; as a destination it stays a Gpr with number
// 0, which store() passes on to store_gpr. The upper-half float views have no place here and yield
// a default Loc.
Loc locate(Operand op, const InstructionContext& c, bool as_input) {
    auto gpr = [&](int n) -> Loc {
        if (n == 0 && as_input) return {Place::Imm, 0, 0};
        return {Place::Gpr, n & 31, 0};
    };
    switch (op) {
        case Operand::Rd:
            return gpr(c.rd);
        case Operand::Rs:
            return gpr(c.rs);
        case Operand::Rt:
            return gpr(c.rt);
        case Operand::Fd:
        case Operand::FdDouble:
        case Operand::FdU64:
            return {Place::Slot, c.fd & 31, 0};
        case Operand::Fs:
        case Operand::FsDouble:
        case Operand::FsU64:
            return {Place::Slot, c.fs & 31, 0};
        case Operand::Ft:
        case Operand::FtDouble:
        case Operand::FtU64:
            return {Place::Slot, c.ft & 31, 0};
        case Operand::FdU32L:
            return {Place::Word, c.fd & 31, 0};
        case Operand::FsU32L:
            return {Place::Word, c.fs & 31, 0};
        case Operand::FtU32L:
            return {Place::Word, c.ft & 31, 0};
        case Operand::ImmU16:
            return {Place::Imm, 0, int64_t(c.imm16)};
        case Operand::ImmS16:
            // Sign-extends: 0xFFFF becomes -1 here, but 65535 under ImmU16.
            return {Place::Imm, 0, int64_t(int16_t(c.imm16))};
        case Operand::Sa:
            return {Place::Imm, 0, int64_t(c.sa & 31)};
        case Operand::Sa32:
            // Shift amounts from 32 to 63: an sa of 4 gives 36.
            return {Place::Imm, 0, int64_t((c.sa & 31) + 32)};
        case Operand::Cop1cs:
            return {Place::Cond, 0, 0};
        case Operand::Hi:
            return {Place::Hi, 0, 0};
        case Operand::Lo:
            return {Place::Lo, 0, 0};
        case Operand::Zero:
            return {Place::Imm, 0, 0};
        case Operand::FdU32H:
        case Operand::FsU32H:
        case Operand::FtU32H:
            break;
    }
    return {};
}

bool is_word_view(Operand op) { return op == Operand::FdU32L || op == Operand::FsU32L || op == Operand::FtU32L; }

// An even register is addressed directly in the context. An odd one goes through a pointer loaded
// from the context and uses the even neighbour's offset, so n = 5 reads at pointer + 32. That path
// overwrites ptr_reg, which must not hold a value still needed.
Xbyak::Address word_at(CodeGenerator& a, int n, const Reg64& ptr_reg) {
    if (n % 2 == 0) return a.dword[Regs::s1 + kFprOffset + 8 * n];
    a.mov(ptr_reg, a.qword[Regs::s1 + kFOddOffset]);
    return a.dword[ptr_reg + 8 * (n - 1)];
}

void load(CodeGenerator& a, Pins& pins, const Reg64& dst, const Loc& loc, const RegCache& cache) {
    // An unpinned register whose value is still in rax is taken from there, without a memory read.
    if (loc.place == Place::Gpr && loc.n != 0 && !pins.pinned(loc.n)) {
        if (loc.n == cache.rax) {
            if (dst.getIdx() != rax.getIdx()) x64emit::quick::move64(a, dst, rax);
            return;
        }
    }
    switch (loc.place) {
        case Place::Imm:
            if (loc.imm == 0) {
                // Writing the 32-bit register also clears the upper half. Unlike the mov below,
                // xor changes the flags, so flags needed later must not be live across this load.
                a.xor_(dst.cvt32(), dst.cvt32());
            } else {
                a.mov(dst, loc.imm);
            }
            return;
        case Place::Gpr:
            load_gpr(a, pins, dst, loc.n);
            return;
        case Place::Slot:
            a.mov(dst, fpr_at(a, loc.n));
            return;
        case Place::Word:
            // dst doubles as the pointer register for odd numbers, so no further scratch is
            // needed. The 32-bit load zeroes the upper half.
            a.mov(dst.cvt32(), word_at(a, loc.n, dst));
            return;
        case Place::Hi:
        case Place::Lo:
            // After a fresh result LO is in rax and HI in rdx; hi_in_rdx vouches for HI alone.
            // Otherwise the values come from stack slots while their registers are lent out, or
            // from s3 and s4. Loading LO into rdx destroys the cached HI, so order matters when
            // both are wanted.
            if (cache.hilo_ready || (cache.hi_in_rdx && loc.place == Place::Hi)) {
                const Reg64& from = loc.place == Place::Lo ? rax : rdx;
                if (from.getIdx() != dst.getIdx()) x64emit::quick::move64(a, dst, from);
            } else if (pins.hilo_lent) {
                a.mov(dst, a.qword[rsp + (loc.place == Place::Hi ? kHiSlot : kLoSlot)]);
            } else {
                x64emit::quick::move64(a, dst, loc.place == Place::Hi ? Regs::s3 : Regs::s4);
            }
            return;
        case Place::Cond:
            x64emit::quick::move64(a, dst, Regs::s2);
            return;
        case Place::Unsupported:
            return;
    }
}

void store(CodeGenerator& a, Pins& pins, const Loc& loc, const Reg64& src) {
    switch (loc.place) {
        case Place::Gpr:
            store_gpr(a, pins, loc.n, src);
            return;
        case Place::Slot:
            a.mov(fpr_at(a, loc.n), src);
            return;
        case Place::Word:
            // Odd numbers use rdx for the pointer, so src must not be rdx for them. Only four
            // bytes are written.
            a.mov(word_at(a, loc.n, Xbyak::util::rdx), src.cvt32());
            return;
        case Place::Hi:
        case Place::Lo:
            if (pins.hilo_lent) {
                a.mov(a.qword[rsp + (loc.place == Place::Hi ? kHiSlot : kLoSlot)], src);
            } else {
                x64emit::quick::move64(a, loc.place == Place::Hi ? Regs::s3 : Regs::s4, src);
            }
            return;
        case Place::Cond:
            x64emit::quick::move64(a, Regs::s2, src);
            return;
        case Place::Imm:
        case Place::Unsupported:
            return;
    }
}

// May return the pinned register itself, not a copy, so callers must treat the result as read-only
// or they change the guest register.
Reg64 input_reg(CodeGenerator& a, Pins& pins, const Loc& loc, const Reg64& scratch, const RegCache& cache) {
    if (loc.place == Place::Gpr && loc.n != 0 && pins.pinned(loc.n)) {
        widen(a, pins, loc.n);
        return pins.reg(loc.n);
    }
    load(a, pins, scratch, loc, cache);
    return scratch;
}

// Skips the widen step, so callers can't rely on the upper half of a pinned register.
Reg64 input_reg_low(CodeGenerator& a, Pins& pins, const Loc& loc, const Reg64& scratch, const RegCache& cache) {
    if (loc.place == Place::Gpr && loc.n != 0 && pins.pinned(loc.n)) return pins.reg(loc.n);
    load(a, pins, scratch, loc, cache);
    return scratch;
}

// Puts the value in dst even when the guest register is pinned, so the caller may modify it.
void load_low(CodeGenerator& a, Pins& pins, const Reg64& dst, const Loc& loc, const RegCache& cache) {
    const Reg64 r = input_reg_low(a, pins, loc, dst, cache);
    if (r.getIdx() != dst.getIdx()) x64emit::quick::move64(a, dst, r);
}

RegCache remember(const RegCache& prev, int gpr) {
    RegCache next = prev;
    // Register 0 and negative numbers mean rax holds nothing reusable. The flag, carry and HI/LO
    // facts are dropped as well, while the other fields carry over from prev.
    next.rax = gpr > 0 ? gpr : -1;
    next.flags_gpr = -1;
    next.flags_zero = false;
    next.carry_out = -1;
    next.hi_in_rdx = false;
    next.hilo_ready = false;
    return next;
}

// Emits a read of the section table at run time, so the code follows later changes to the entry,
// and the table must outlive the code. False means nothing was emitted and the caller has to form
// the address another way.
bool load_relocated_address(CodeGenerator& a, const LiveGeneratorInputs& inputs, const InstructionContext& c,
                            const Reg64& dst, const Reg64& tmp) {
    int32_t* table = c.reloc_as_reference ? inputs.reference_section_addresses : inputs.section_addresses;
    // Event, import and absolute symbols have no entry in a section table.
    if (table == nullptr || c.reloc_section >= event_section_index) return false;
    (void)tmp;
    a.mov(dst, reinterpret_cast<uint64_t>(table + c.reloc_section));
    a.mov(dst.cvt32(), a.dword[dst]);
    if (c.reloc_target_offset != 0) a.add(dst.cvt32(), int32_t(c.reloc_target_offset));
    // The sum is made in 32 bits, then extended: 0x80100000 + 0x1234 gives 0xFFFFFFFF80101234.
    x64emit::quick::sign_extend32(a, dst, dst);
    return true;
}

// Takes the address in edx and leaves it aligned, with the shift count in bits in ecx, ready for
// cl. For a word at an address ending in 1, k is 1: left gives 8, right gives (3 - 1) * 8 = 16.
void split_unaligned(CodeGenerator& a, bool word, bool left) {
    const int m = word ? 3 : 7;
    a.mov(ecx, edx);
    a.and_(ecx, m);
    a.and_(edx, ~m);
    if (!left) a.xor_(ecx, m);  // m - k
    a.shl(ecx, 3);
}

// Value and mask move by the same count in cl, so the mask keeps marking the bits that the value
// covers.
void shift_with_mask(CodeGenerator& a, const Xbyak::Reg& value, const Xbyak::Reg& mask, bool up) {
    if (up) {
        a.shl(value, cl);
        a.shl(mask, cl);
    } else {
        a.shr(value, cl);
        a.shr(mask, cl);
    }
}

// Expects value to be zero outside mask. With value 0x33440000, mask 0xFFFF0000 and old
// 0xAABBCCDD, value becomes 0x3344CCDD. Both mask and old are overwritten.
void merge_outside_mask(CodeGenerator& a, const Xbyak::Reg& value, const Xbyak::Reg& mask, const Xbyak::Reg& old) {
    a.not_(mask);
    a.and_(old, mask);
    a.or_(value, old);
}

}  // namespace N64Vantic::live
