// Table-driven instructions: integer, float, loads and stores.
#include <algorithm>
#include <optional>
#include <utility>

#include "live_operands.h"
#include "translator/live/live_routines.h"

namespace N64Vantic {

using namespace live;
using namespace Xbyak::util;
using B = BinaryOpType;
using U = UnaryOpType;

namespace {

bool is_load(B t) { return t >= B::Ld && t <= B::Lwr; }

bool is_gpr_operand(Operand o) { return o == Operand::Rd || o == Operand::Rs || o == Operand::Rt; }

bool outputs_to_zero(Operand out, const InstructionContext& c) {
    return is_gpr_operand(out) && locate(out, c, false).is_gpr_zero();
}

// The second input: an immediate or a register holding it (rcx, or the host register a pinned input lives in).
struct Src {
    bool is_imm = true;
    int64_t imm = 0;
    Reg64 reg = rcx;
    int mem = -1;  // else a register read in place from its context slot (reg unused)
};

// The second input as an operand: its register, or its context slot (the low word for 32-bit readers). The slot's
// address is built only when it is read: building one takes xbyak a hundred host instructions or more.
class Source {
public:
    Source(CodeGenerator& a, const Src& b, bool wide) : reg_(b.reg) {
        if (b.mem >= 0) {
            slot_.emplace(wide ? gpr_at(a, b.mem) : a.dword[Regs::s1 + kGprOffset + 8 * b.mem]);
        } else if (!wide) {
            reg_ = b.reg.cvt32();
        }
    }
    const Xbyak::Operand& get() const {
        if (slot_) return *slot_;
        return reg_;
    }

private:
    Xbyak::Reg reg_;
    std::optional<Xbyak::Address> slot_;
};

// edx := host offset of (base + b), taken in 32 bits with the window bias folded in.
void address(CodeGenerator& a, const Reg64& base, const Src& b) {
    if (b.is_imm) {
        x64emit::quick::lea32(a, edx, base, int32_t(uint32_t(b.imm) + kBias));
    } else {
        x64emit::quick::lea32(a, edx, base, b.reg, int32_t(kBias));
    }
}

// t op= the second input, 64 bits wide or the low 32: the quick forms for an immediate or a register, xbyak's
// `slot_form` for a context slot.
void arith(CodeGenerator& a, x64emit::quick::Arith op,
           void (CodeGenerator::*slot_form)(const Xbyak::Operand&, const Xbyak::Operand&), const Reg64& t, const Src& b,
           bool wide) {
    if (b.is_imm) {
        x64emit::quick::arith(a, op, t, uint32_t(int32_t(b.imm)), wide);
    } else if (b.mem < 0) {
        x64emit::quick::arith(a, op, t, b.reg, wide);
    } else {
        (a.*slot_form)(wide ? Xbyak::Reg(t) : Xbyak::Reg(t.cvt32()), Source(a, b, wide).get());
    }
}

// dst := 0 or 1 from the flags of a comparison.
void emit_compare(CodeGenerator& a, B type, bool is_signed, const Reg64& dst) {
    const Xbyak::Reg8 d = dst.cvt8();
    switch (type) {
        case B::Equal:
            a.sete(d);
            break;
        case B::NotEqual:
            a.setne(d);
            break;
        case B::Less:
            is_signed ? a.setl(d) : a.setb(d);
            break;
        case B::LessEq:
            is_signed ? a.setle(d) : a.setbe(d);
            break;
        case B::Greater:
            is_signed ? a.setg(d) : a.seta(d);
            break;
        default:
            is_signed ? a.setge(d) : a.setae(d);
            break;
    }
    a.movzx(dst.cvt32(), d);
}

// Float compares: a NaN operand gives 0 for every test.
void emit_float_compare(CodeGenerator& a, B type, int fs, int ft) {
    const bool dbl = type == B::EqualD || type == B::LessD || type == B::LessEqD;
    auto load = [&](const Xbyak::Xmm& x, int n) {
        dbl ? a.movsd(x, fpr_at(a, n)) : a.movss(x, a.dword[Regs::s1 + kFprOffset + 8 * n]);
    };
    auto ucomi = [&](const Xbyak::Xmm& x, const Xbyak::Xmm& y) { dbl ? a.ucomisd(x, y) : a.ucomiss(x, y); };
    load(xmm0, fs);
    load(xmm1, ft);
    if (type == B::EqualS || type == B::EqualD) {
        ucomi(xmm0, xmm1);
        a.sete(al);
        a.setnp(cl);
        a.and_(al, cl);
    } else if (type == B::LessS || type == B::LessD) {
        ucomi(xmm1, xmm0);
        a.seta(al);
    } else {
        ucomi(xmm1, xmm0);
        a.setae(al);
    }
    a.movzx(eax, al);
    a.mov(Regs::s2, rax);
}

void emit_float_arith(CodeGenerator& a, B type, int fd, int fs, int ft) {
    const bool dbl = type == B::AddD || type == B::SubD || type == B::MulD || type == B::DivD;
    auto single = [&](int n) { return a.dword[Regs::s1 + kFprOffset + 8 * n]; };
    if (dbl) {
        a.movsd(xmm0, fpr_at(a, fs));
        switch (type) {
            case B::AddD:
                a.addsd(xmm0, fpr_at(a, ft));
                break;
            case B::SubD:
                a.subsd(xmm0, fpr_at(a, ft));
                break;
            case B::MulD:
                a.mulsd(xmm0, fpr_at(a, ft));
                break;
            default:
                a.divsd(xmm0, fpr_at(a, ft));
                break;
        }
        a.movsd(fpr_at(a, fd), xmm0);
        return;
    }
    a.movss(xmm0, single(fs));
    switch (type) {
        case B::AddS:
            a.addss(xmm0, single(ft));
            break;
        case B::SubS:
            a.subss(xmm0, single(ft));
            break;
        case B::MulS:
            a.mulss(xmm0, single(ft));
            break;
        default:
            a.divss(xmm0, single(ft));
            break;
    }
    a.movss(single(fd), xmm0);
}

// Unaligned loads: merge the loaded part into the register's current value (rax holds the base).
void emit_unaligned_load(CodeGenerator& a, Pins& pins, B type, const Src& b, int rt) {
    address(a, rax, b);
    const bool word = type == B::Lwl || type == B::Lwr;
    const bool left = type == B::Lwl || type == B::Ldl;
    split_unaligned(a, word, left);
    load_gpr(a, pins, rsi, rt);
    if (word) {
        a.mov(eax, a.dword[Regs::s0 + rdx]);
        a.mov(edi, 0xFFFFFFFF);
        shift_with_mask(a, eax, edi, left);
        merge_outside_mask(a, eax, edi, esi);
        x64emit::quick::sign_extend32(a, rax, rax);
    } else {
        a.mov(rax, a.qword[Regs::s0 + rdx]);
        a.rol(rax, 32);
        a.mov(rdi, -1);
        shift_with_mask(a, rax, rdi, left);
        merge_outside_mask(a, rax, rdi, rsi);
    }
    if ((rt & 31) != 0) a.mov(gpr_at(a, rt & 31), rax);  // to the context: the caller reloads the pins from it
}

// Loads into dst (rax, or the pinned output register), then stores to the output.
void emit_load(CodeGenerator& a, Pins& pins, B type, const Reg64& base, const Src& b, const Loc& out,
               const Reg64& dst) {
    address(a, base, b);
    auto mem = [&](const Xbyak::AddressFrame& f) { return f[Regs::s0 + rdx]; };
    const Reg32 dst32 = dst.cvt32();
    switch (type) {
        case B::Ld:
            x64emit::quick::load64(a, dst, Regs::s0, rdx);
            a.rol(dst, 32);
            break;
        case B::Lw:
            if (out.place == Place::Word) {
                x64emit::quick::load32(a, dst32, Regs::s0, rdx);
            } else {
                x64emit::quick::load32_extended(a, dst, Regs::s0, rdx);
            }
            break;
        case B::Lwu:
            x64emit::quick::load32(a, dst32, Regs::s0, rdx);
            break;
        case B::Lh:
        case B::Lhu:
            a.xor_(edx, 2);
            type == B::Lh ? a.movsx(dst, mem(a.word)) : a.movzx(dst32, mem(a.word));
            break;
        default:
            a.xor_(edx, 3);
            type == B::Lb ? a.movsx(dst, mem(a.byte)) : a.movzx(dst32, mem(a.byte));
            break;
    }
    store(a, pins, out, dst);
}

// 64-bit and 32-bit integer operations on t, which holds the first input and receives the result. A variable
// shift amount is in rcx. With `narrow`, 32-bit results are left unextended (only the low 32 bits right).
bool emit_integer(CodeGenerator& a, B type, const Src& b, const Reg64& t, bool narrow) {
    const Reg32 t32 = t.cvt32();
    const uint32_t imm = uint32_t(int32_t(b.imm));
    using CG = CodeGenerator;
    using x64emit::quick::Arith;
    auto shift = [&](void (CodeGenerator::*rc)(const Xbyak::Operand&, const Xbyak::Reg8&),
                     void (CodeGenerator::*ri)(const Xbyak::Operand&, int), const Xbyak::Reg& r, int mask) {
        if (b.is_imm) {
            (a.*ri)(r, int(b.imm & mask));
        } else {
            (a.*rc)(r, cl);
        }
    };
    switch (type) {
        case B::Add32:
            arith(a, Arith::Add, &CG::add, t, b, false);
            if (!narrow) x64emit::quick::sign_extend32(a, t, t);
            return true;
        case B::Sub32:
            arith(a, Arith::Sub, &CG::sub, t, b, false);
            if (!narrow) x64emit::quick::sign_extend32(a, t, t);
            return true;
        case B::Add64:
            arith(a, Arith::Add, &CG::add, t, b, true);
            return true;
        case B::Sub64:
            arith(a, Arith::Sub, &CG::sub, t, b, true);
            return true;
        case B::And:
            arith(a, Arith::And, &CG::and_, t, b, true);
            return true;
        case B::Or:
            if (!b.is_imm || imm != 0) arith(a, Arith::Or, &CG::or_, t, b, true);
            return true;
        case B::Xor:
            arith(a, Arith::Xor, &CG::xor_, t, b, true);
            return true;
        case B::Nor:
            arith(a, Arith::Or, &CG::or_, t, b, true);
            a.not_(t);
            return true;
        case B::Sll32:
            shift(&CodeGenerator::shl, &CodeGenerator::shl, t32, 31);
            if (!narrow) x64emit::quick::sign_extend32(a, t, t);
            return true;
        case B::Srl32:
            shift(&CodeGenerator::shr, &CodeGenerator::shr, t32, 31);
            if (!narrow) x64emit::quick::sign_extend32(a, t, t);
            return true;
        case B::Sra32:
            if (!b.is_imm) a.and_(ecx, 31);
            shift(&CodeGenerator::sar, &CodeGenerator::sar, t, 31);
            if (!narrow) x64emit::quick::sign_extend32(a, t, t);
            return true;
        case B::Sll64:
            shift(&CodeGenerator::shl, &CodeGenerator::shl, t, 63);
            return true;
        case B::Srl64:
            shift(&CodeGenerator::shr, &CodeGenerator::shr, t, 63);
            return true;
        case B::Sra64:
            shift(&CodeGenerator::sar, &CodeGenerator::sar, t, 63);
            return true;
        case B::AlwaysFalse:
            a.xor_(t32, t32);
            return true;
        default:
            return false;
    }
}

bool is_shift(B t) { return t >= B::Sll32 && t <= B::Sra64; }

// Operations that read only the low 32 bits of both inputs and give a sign-extended 32-bit result.
bool reads_low(B t) { return t == B::Add32 || t == B::Sub32 || t == B::Sll32 || t == B::Srl32; }
bool is_bitwise(B t) { return t == B::And || t == B::Or || t == B::Xor || t == B::Nor; }
bool is_commutative(B t) { return t == B::Add32 || t == B::Add64 || is_bitwise(t); }

// Whether an input is known to hold a sign-extended 32-bit value before the instruction.
bool known_sign_extended(const Loc& l, const InstructionContext& c) {
    if (l.place == Place::Imm) return l.imm == int64_t(int32_t(l.imm));
    return l.place == Place::Gpr && ((c.sign_extended_gprs >> l.n) & 1) != 0;
}

bool narrow_input(const Pins& pins, const Loc& l) {
    return l.place == Place::Gpr && l.n != 0 && pins.pinned(l.n) && pins.is_narrow(l.n);
}

bool is_register(const Loc& l) { return l.place == Place::Gpr && l.n != 0; }

// A 32-bit addition of a constant or a left shift by 1 to 3 of a kept register into another kept register: one lea
// in place of a move and the operation. In place, only adding 0 qualifies (it emits nothing); other operations in
// place keep their flags for a branch on the result.
bool lea_shape(B type, int64_t imm, int in, int out) {
    if (in == out) return type == B::Add32 && imm == 0;
    return type == B::Add32 || (type == B::Sll32 && imm >= 1 && imm <= 3);
}

// out := in + imm or in << imm in 32 bits, left narrow; adding 0 in place emits nothing. Unlike the general path
// it leaves the flags alone, so it records no flags.
void emit_kept_lea(CodeGenerator& a, Pins& pins, B type, int64_t imm, int in, int out) {
    const Reg64 src = pins.reg(in);
    const Reg32 dst = pins.reg(out).cvt32();
    if (type == B::Sll32) {
        a.lea(dst, a.ptr[src * (1 << imm)]);
    } else if (in != out) {
        x64emit::quick::lea32(a, dst, src, int32_t(imm));
    }
    pins.set_narrow(out, true);
}

// A move emits only moves and extensions: the flags still tell what they told of a register it did not replace.
void keep_flags_across_move(RegCache& cache, const RegCache& cached, int result_gpr) {
    if (cached.flags_gpr < 0 || cached.flags_gpr == result_gpr) return;
    cache.flags_gpr = cached.flags_gpr;
    cache.flags_type = cached.flags_type;
    cache.flags_signed = cached.flags_signed;
    cache.flags_zero = cached.flags_zero;
}

// After addu d, x, y or subu d, x, y of registers: which compares with d the carry flag answers.
void note_carry(RegCache& cache, B type, const Loc& la, const Loc& lb, const Loc& out) {
    if (!is_register(la) || !is_register(lb)) return;
    auto bit = [&](const Loc& l) { return l.n == out.n ? 0u : uint32_t(1) << l.n; };
    cache.carry_out = out.n;
    cache.carry_sub = type == B::Sub32;
    cache.carry_ins = cache.carry_sub ? bit(la) : bit(la) | bit(lb);
}

// Whether an unsigned 32-bit less-than is the carry of the addition or subtraction just before: for d = x + y,
// d < x exactly when the sum wrapped; for d = x - y, x < d exactly when the difference did.
bool carry_compare(B type, UnaryOpType c0, const Loc& la, const Loc& lb, const RegCache& cached) {
    if (type != B::Less || c0 == UnaryOpType::ToS64 || cached.carry_out < 0) return false;
    if (!is_register(la) || !is_register(lb)) return false;
    const Loc& out = cached.carry_sub ? lb : la;
    const Loc& in = cached.carry_sub ? la : lb;
    return out.n == cached.carry_out && ((cached.carry_ins >> in.n) & 1) != 0;
}

}  // namespace

void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    const RegCache cached = std::exchange(context->cache, RegCache{});
    if (!errored && !bind_pending_labels(*compiler, *context, ctx.sign_extended_gprs)) errored = true;
    if (errored || outputs_to_zero(op.output, ctx)) return;
    CodeGenerator& a = compiler->as();
    Pins& pins = context->pins;
    const Operand in0 = op.operands.inputs[0], in1 = op.operands.inputs[1];
    if (is_word_view(in0) || is_word_view(in1) || (is_word_view(op.output) && op.type != B::Lw)) {
        errored = true;
        return;
    }
    const Loc out = locate(op.output, ctx, false);
    const Loc la = locate(in0, ctx, true);
    const Loc lb = locate(in1, ctx, true);
    if (out.place == Place::Unsupported || la.place == Place::Unsupported || lb.place == Place::Unsupported ||
        is_lent(pins, out) || is_lent(pins, la) || is_lent(pins, lb) ||
        (pins.cond_lent && op.type >= B::EqualS && op.type <= B::LessEqD)) {
        errored = true;
        return;
    }
    const U c0 = op.operands.input_ops[0], c1 = op.operands.input_ops[1];
    if ((c0 != U::None && c0 != U::ToU32 && c0 != U::ToS64 && c0 != U::ToU64) ||
        (c1 != U::None && c1 != U::ToS64 && c1 != U::ToU64 && c1 != U::Mask31 && c1 != U::Mask63)) {
        errored = true;
        return;
    }
    const B type = op.type;
    if (type == B::AlwaysTrue || type >= B::COUNT) {
        errored = true;
        return;
    }
    try {
        if (type >= B::EqualS && type <= B::LessEqD) {
            emit_float_compare(a, type, la.n, lb.n);
            return;
        }
        if (type >= B::AddS && type <= B::DivD) {
            emit_float_arith(a, type, out.n, la.n, lb.n);
            return;
        }
        // Readers of the low 32 bits take narrow registers as they are; on inputs known to be sign-extended, so do
        // bitwise operations (giving a narrow result) and comparisons (made in 32 bits).
        const bool known = known_sign_extended(la, ctx) && known_sign_extended(lb, ctx);
        const bool is_compare = type >= B::Equal && type <= B::GreaterEq;
        const bool low = reads_low(type) || is_load(type) || ((is_bitwise(type) || is_compare) && known);
        const bool narrowed_in = narrow_input(pins, la) || narrow_input(pins, lb);
        Src b;
        if (ctx.reloc_type != 0) {
            const bool allowed = type == B::Add32 || type == B::Add64 || is_load(type);
            if (ctx.reloc_type != reloc_mips_lo16 || lb.place != Place::Imm || !allowed ||
                !load_relocated_address(a, inputs, ctx, rcx, rdx)) {
                errored = true;
                return;
            }
            a.movsx(rcx, cx);
            b.is_imm = false;
        } else if (lb.place == Place::Imm) {
            b.imm = lb.imm;
        } else {
            b.is_imm = false;
            if (is_shift(type)) {
                low ? load_low(a, pins, rcx, lb, cached) : load(a, pins, rcx, lb, cached);
            } else {
                const bool in_context = lb.place == Place::Gpr && !pins.pinned(lb.n) && lb.n != cached.rax;
                const bool plain_op = is_compare || (is_bitwise(type) || type == B::Add32 || type == B::Sub32 ||
                                                     type == B::Add64 || type == B::Sub64);
                if (in_context && plain_op && !(la.place == Place::Imm && la.imm == 0)) {
                    // Read in place by the operation itself.
                    b.mem = lb.n;
                } else {
                    b.reg = low ? input_reg_low(a, pins, lb, rcx, cached) : input_reg(a, pins, lb, rcx, cached);
                }
            }
        }
        const int result_gpr = out.place == Place::Gpr ? out.n : -1;
        // A pinned output is computed in its own host register unless that holds the second input only.
        const bool out_pinned = out.place == Place::Gpr && pins.pinned(out.n);
        if (type == B::Ldl || type == B::Ldr || type == B::Lwl || type == B::Lwr) {
            settle(a, pins);
            load(a, pins, rax, la, cached);
            flush_pins(a, pins);
            emit_unaligned_load(a, pins, type, b, out.n);
            reload_pins(a, pins);  // it used rsi and rdi as scratch
            context->cache = remember(cached, result_gpr);
            return;
        }
        // What rax holds after the first input was read through `x`: that input when it was loaded there, else
        // what it held before (an output kept in its own register leaves rax alone).
        auto rax_after = [&](const Reg64& x) {
            if (x.getIdx() != rax.getIdx()) return cached.rax;
            return la.place == Place::Gpr && !pins.pinned(la.n) ? la.n : -1;
        };
        if (is_load(type)) {
            const Reg64 base = input_reg_low(a, pins, la, rax, cached);
            const Reg64 dst = out_pinned ? pins.reg(out.n) : rax;
            emit_load(a, pins, type, base, b, out, dst);
            context->cache = remember(cached, out_pinned ? rax_after(base) : result_gpr);
            return;
        }
        if (is_compare && low && carry_compare(type, c0, la, lb, cached)) {
            // The flags of the addition or subtraction just before already hold the answer.
            const Reg64 t = out_pinned ? pins.reg(out.n) : rax;
            emit_compare(a, type, false, t);
            store(a, pins, out, t);
            context->cache = remember(cached, out_pinned ? cached.rax : result_gpr);
            context->cache.flags_gpr = result_gpr;
            context->cache.flags_type = type;
            context->cache.flags_signed = false;
            context->cache.hi_in_rdx = cached.hi_in_rdx;
            return;
        }
        if (is_compare) {
            const Reg64 x = low ? input_reg_low(a, pins, la, rax, cached) : input_reg(a, pins, la, rax, cached);
            arith(a, x64emit::quick::Arith::Cmp, &CodeGenerator::cmp, x, b, !low);
            // A kept output takes the result in its own register.
            const Reg64 t = out_pinned ? pins.reg(out.n) : rax;
            emit_compare(a, type, c0 == U::ToS64, t);
            store(a, pins, out, t);
            context->cache = remember(cached, out_pinned ? rax_after(x) : result_gpr);
            context->cache.flags_gpr = result_gpr;
            context->cache.flags_type = type;
            context->cache.flags_signed = c0 == U::ToS64;
            context->cache.hi_in_rdx = cached.hi_in_rdx;
            return;
        }
        if (la.place == Place::Imm && la.imm == 0 && b.is_imm &&
            (type == B::Add32 || type == B::Add64 || type == B::Or || type == B::Xor)) {
            // A constant (li): the immediate itself, which fits in 32 bits signed.
            const Reg64 t = out_pinned ? pins.reg(out.n) : rax;
            b.imm == 0 ? a.xor_(t.cvt32(), t.cvt32()) : a.mov(t, b.imm);
            store(a, pins, out, t);
            context->cache = remember(cached, out_pinned ? cached.rax : result_gpr);
            return;
        }
        if ((type == B::Sub32 || type == B::Sub64) && la.place == Place::Imm && la.imm == 0 && !b.is_imm) {
            // A negation, in the output's own register when it is kept in one.
            const Reg64 t = out_pinned ? pins.reg(out.n) : rax;
            if (b.reg.getIdx() != t.getIdx()) a.mov(t, b.reg);
            if (type == B::Sub64) {
                a.neg(t);
            } else {
                a.neg(t.cvt32());
                if (!out_pinned) x64emit::quick::sign_extend32(a, t, t);
            }
            store(a, pins, out, t);
            if (type == B::Sub32 && out_pinned) pins.set_narrow(out.n, true);
            context->cache = remember(cached, out_pinned ? cached.rax : result_gpr);
            return;
        }
        if (type == B::Or && b.is_imm && b.imm == 0 && !out_pinned && low && narrow_input(pins, la)) {
            // A move of a narrow kept register to one in the context: extended on the way.
            x64emit::quick::sign_extend32(a, rax, pins.reg(la.n));
            store(a, pins, out, rax);
            context->cache = remember(cached, result_gpr);
            keep_flags_across_move(context->cache, cached, result_gpr);
            return;
        }
        if (out_pinned && is_register(la) && pins.pinned(la.n) && b.is_imm && lea_shape(type, b.imm, la.n, out.n)) {
            emit_kept_lea(a, pins, type, b.imm, la.n, out.n);
            context->cache = remember(cached, cached.rax);
            context->cache.hi_in_rdx = cached.hi_in_rdx;
            context->cache.hilo_ready = cached.hilo_ready;
            return;
        }
        const bool a_in_out = la.place == Place::Gpr && la.n == out.n && out_pinned;
        const bool b_in_out = out_pinned && !b.is_imm && b.mem < 0 && b.reg.getIdx() == pins.reg(out.n).getIdx();
        Reg64 t = out_pinned && (!b_in_out || a_in_out) ? pins.reg(out.n) : rax;
        if (b_in_out && !a_in_out && is_commutative(type)) {
            // The output register already holds the second input: the first becomes the second.
            t = pins.reg(out.n);
            b.reg = low ? input_reg_low(a, pins, la, rcx, cached) : input_reg(a, pins, la, rcx, cached);
        } else if (low) {
            load_low(a, pins, t, la, cached);
        } else {
            load(a, pins, t, la, cached);
        }
        // A pinned output may stay narrow; a result in rax is always extended.
        const bool narrow_out = reads_low(type) || type == B::Sra32 || (is_bitwise(type) && low && narrowed_in);
        const bool keep_narrow = narrow_out && t.getIdx() != rax.getIdx();
        if (!emit_integer(a, type, b, t, keep_narrow)) {
            errored = true;
            return;
        }
        if (narrow_out && !keep_narrow && is_bitwise(type)) x64emit::quick::sign_extend32(a, t, t);
        store(a, pins, out, t);
        if (keep_narrow) pins.set_narrow(out.n, true);
        context->cache = remember(cached, t.getIdx() == rax.getIdx() ? result_gpr : cached.rax);
        // Additions, subtractions and bitwise operations leave the zero flag of their result (a 32-bit result is zero
        // exactly when its extension is); an or with 0 emits nothing, and nor ends with a not.
        const bool sets_zero = type == B::Add32 || type == B::Sub32 || type == B::Add64 || type == B::Sub64 ||
                               type == B::And || type == B::Xor || (type == B::Or && (!b.is_imm || b.imm != 0));
        if (sets_zero && result_gpr > 0) {
            context->cache.flags_gpr = result_gpr;
            context->cache.flags_zero = true;
        }
        if ((type == B::Add32 || type == B::Sub32) && result_gpr > 0) note_carry(context->cache, type, la, lb, out);
        context->cache.hi_in_rdx = cached.hi_in_rdx;
        // A result kept in its own register leaves rax, and lo of a multiply or divide just before, alone.
        context->cache.hilo_ready = cached.hilo_ready && t.getIdx() != rax.getIdx();
        if (type == B::Or && b.is_imm && b.imm == 0) keep_flags_across_move(context->cache, cached, result_gpr);
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

}  // namespace N64Vantic
