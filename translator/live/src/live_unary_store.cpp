// Moves, float unary operations and conversions, stores, multiply and divide, and the float control register.
#include <utility>

#include "live_operands.h"
#include "translator/live/live_routines.h"

namespace N64Vantic {

using namespace live;
using namespace Xbyak::util;
using U = UnaryOpType;
using S = StoreOpType;

namespace {

Xbyak::Address single_at(CodeGenerator& a, int n) { return a.dword[Regs::s1 + kFprOffset + 8 * n]; }

// Input of a conversion into xmm0 (single or double view, or a word / 64-bit integer for the int sources).
struct Conversion {
    U op;
    const void* routine;  // called for rounding modes the hardware lacks, or on the invalid result
    bool from_double;
    bool to_long;
    bool inline_fast;  // cvt and trunc: the hardware result is used unless it is the invalid value
    bool truncate;
};

const Conversion* find_conversion(U op) {
    static const Conversion table[] = {
        {U::CvtWS, reinterpret_cast<const void*>(&do_cvt_w_s), false, false, true, false},
        {U::CvtWD, reinterpret_cast<const void*>(&do_cvt_w_d), true, false, true, false},
        {U::CvtLS, reinterpret_cast<const void*>(&do_cvt_l_s), false, true, true, false},
        {U::CvtLD, reinterpret_cast<const void*>(&do_cvt_l_d), true, true, true, false},
        {U::TruncWS, reinterpret_cast<const void*>(&do_trunc_w_s), false, false, true, true},
        {U::TruncWD, reinterpret_cast<const void*>(&do_trunc_w_d), true, false, true, true},
        {U::TruncLS, reinterpret_cast<const void*>(&do_trunc_l_s), false, true, true, true},
        {U::TruncLD, reinterpret_cast<const void*>(&do_trunc_l_d), true, true, true, true},
        {U::RoundWS, reinterpret_cast<const void*>(&do_round_w_s), false, false, false, false},
        {U::RoundWD, reinterpret_cast<const void*>(&do_round_w_d), true, false, false, false},
        {U::RoundLS, reinterpret_cast<const void*>(&do_round_l_s), false, true, false, false},
        {U::RoundLD, reinterpret_cast<const void*>(&do_round_l_d), true, true, false, false},
        {U::CeilWS, reinterpret_cast<const void*>(&do_ceil_w_s), false, false, false, false},
        {U::CeilWD, reinterpret_cast<const void*>(&do_ceil_w_d), true, false, false, false},
        {U::CeilLS, reinterpret_cast<const void*>(&do_ceil_l_s), false, true, false, false},
        {U::CeilLD, reinterpret_cast<const void*>(&do_ceil_l_d), true, true, false, false},
        {U::FloorWS, reinterpret_cast<const void*>(&do_floor_w_s), false, false, false, false},
        {U::FloorWD, reinterpret_cast<const void*>(&do_floor_w_d), true, false, false, false},
        {U::FloorLS, reinterpret_cast<const void*>(&do_floor_l_s), false, true, false, false},
        {U::FloorLD, reinterpret_cast<const void*>(&do_floor_l_d), true, true, false, false},
    };
    for (const Conversion& c : table) {
        if (c.op == op) return &c;
    }
    return nullptr;
}

// Float to integer. The hardware converts in line; its one invalid result (the most negative value, also given
// for NaN and out of range) is handed to the host routine, which gives the console's largest positive value.
void emit_to_integer(x64emit::Emitter& e, Pins& pins, const Conversion& c, int in, const Loc& out) {
    CodeGenerator& a = e.as();
    c.from_double ? a.movsd(xmm0, fpr_at(a, in)) : a.movss(xmm0, single_at(a, in));
    if (!c.inline_fast) {
        flush_pins(a, pins);
        e.call_host(c.routine);
        reload_pins(a, pins);
    } else {
        const Xbyak::Reg& dst = c.to_long ? static_cast<const Xbyak::Reg&>(rax) : eax;
        if (c.from_double) {
            c.truncate ? a.cvttsd2si(dst, xmm0) : a.cvtsd2si(dst, xmm0);
        } else {
            c.truncate ? a.cvttss2si(dst, xmm0) : a.cvtss2si(dst, xmm0);
        }
        Xbyak::Label done;
        if (c.to_long) {
            a.mov(rcx, 0x8000000000000000ull);
            a.cmp(rax, rcx);
        } else {
            a.cmp(eax, 0x80000000);
        }
        a.jne(done);
        flush_pins(a, pins);
        e.call_host(c.routine);
        reload_pins(a, pins);
        a.L(done);
    }
    if (!c.to_long) a.mov(eax, eax);
    store(a, pins, out, rax);
}

void emit_int_to_float(CodeGenerator& a, U op, int in_n, bool in_word, const Loc& out) {
    if (in_word) {
        a.mov(eax, word_at(a, in_n, rax));
    } else {
        a.mov(rax, fpr_at(a, in_n));
    }
    switch (op) {
        case U::CvtSW:
            a.cvtsi2ss(xmm0, eax);
            a.movss(single_at(a, out.n), xmm0);
            break;
        case U::CvtDW:
            a.cvtsi2sd(xmm0, eax);
            a.movsd(fpr_at(a, out.n), xmm0);
            break;
        case U::CvtSL:
            a.cvtsi2ss(xmm0, rax);
            a.movss(single_at(a, out.n), xmm0);
            break;
        default:
            a.cvtsi2sd(xmm0, rax);
            a.movsd(fpr_at(a, out.n), xmm0);
            break;
    }
}

bool emit_float_unary(CodeGenerator& a, U op, const Loc& in, const Loc& out) {
    switch (op) {
        case U::NegS:
        case U::AbsS:
            a.mov(eax, single_at(a, in.n));
            op == U::NegS ? a.xor_(eax, 0x80000000) : a.and_(eax, 0x7FFFFFFF);
            a.mov(single_at(a, out.n), eax);
            return true;
        case U::NegD:
        case U::AbsD:
            a.mov(rax, fpr_at(a, in.n));
            op == U::NegD ? a.btc(rax, 63) : a.btr(rax, 63);
            a.mov(fpr_at(a, out.n), rax);
            return true;
        case U::SqrtS:
            a.sqrtss(xmm0, single_at(a, in.n));
            a.movss(single_at(a, out.n), xmm0);
            return true;
        case U::SqrtD:
            a.sqrtsd(xmm0, fpr_at(a, in.n));
            a.movsd(fpr_at(a, out.n), xmm0);
            return true;
        case U::CvtDS:
            a.cvtss2sd(xmm0, single_at(a, in.n));
            a.movsd(fpr_at(a, out.n), xmm0);
            return true;
        case U::CvtSD:
            a.cvtsd2ss(xmm0, fpr_at(a, in.n));
            a.movss(single_at(a, out.n), xmm0);
            return true;
        default:
            return false;
    }
}

// A plain move: single-precision views copy their 32-bit value, all other places 64 bits.
void emit_move(CodeGenerator& a, Pins& pins, Operand out_op, const Loc& in, const Loc& out) {
    if (is_single_view(out_op)) {
        a.mov(eax, single_at(a, in.n));
        a.mov(single_at(a, out.n), eax);
        return;
    }
    load(a, pins, rax, in);
    store(a, pins, out, rax);
}

}  // namespace

void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    const RegCache cached = std::exchange(context->cache, RegCache{});
    if (!errored && !bind_pending_labels(*compiler, *context, ctx.sign_extended_gprs)) errored = true;
    if (errored) return;
    const bool gpr_out = op.output == Operand::Rd || op.output == Operand::Rs || op.output == Operand::Rt;
    const Loc out = locate(op.output, ctx, false);
    if (gpr_out && out.is_gpr_zero()) return;
    if (is_word_view(op.output) && is_word_view(op.input)) {
        errored = true;
        return;
    }
    const Loc in = locate(op.input, ctx, true);
    if (out.place == Place::Unsupported || in.place == Place::Unsupported || is_lent(context->pins, out) ||
        is_lent(context->pins, in)) {
        errored = true;
        return;
    }
    CodeGenerator& a = compiler->as();
    Pins& pins = context->pins;
    try {
        if (ctx.reloc_type != 0) {
            if (op.operation != U::Lui || op.input != Operand::ImmU16 || ctx.reloc_type != reloc_mips_hi16 ||
                !load_relocated_address(a, inputs, ctx, rax, rdx)) {
                errored = true;
                return;
            }
            // The high half pairs with a low half that is added signed.
            a.movsx(rcx, ax);
            a.sub(eax, ecx);
            x64emit::quick::sign_extend32(a, rax, rax);
            store(a, pins, out, rax);
            return;
        }
        if (const Conversion* c = find_conversion(op.operation)) {
            emit_to_integer(*compiler, pins, *c, in.n, out);
            return;
        }
        // Moves into a kept register go straight to its host register.
        const bool out_pinned = out.place == Place::Gpr && pins.pinned(out.n);
        const Reg64 t = out_pinned ? pins.reg(out.n) : rax;
        // A move into a kept register leaves rax as it was.
        const int in_rax = out_pinned ? cached.rax : out.place == Place::Gpr ? out.n : -1;
        const RegCache after = remember(cached, in_rax);
        switch (op.operation) {
            case U::None: {
                if (is_single_view(op.output)) {
                    emit_move(a, pins, op.output, in, out);
                    return;
                }
                // A narrow register moved to a pinned one stays narrow there.
                const bool narrow =
                    out_pinned && in.place == Place::Gpr && in.n != 0 && pins.pinned(in.n) && pins.is_narrow(in.n);
                narrow ? load_low(a, pins, t, in, cached) : load(a, pins, t, in, cached);
                store(a, pins, out, t);
                if (narrow) pins.set_narrow(out.n, true);
                context->cache = after;
                context->cache.hi_in_rdx = cached.hi_in_rdx && out.place == Place::Gpr;
                return;
            }
            case U::ToS32:
            case U::ToInt32:
                load_low(a, pins, t, in, cached);
                if (!out_pinned) x64emit::quick::sign_extend32(a, t, t);
                store(a, pins, out, t);
                if (out_pinned) pins.set_narrow(out.n, true);
                context->cache = after;
                return;
            case U::Lui:
                if (in.place != Place::Imm) break;
                a.mov(t, int64_t(int32_t(uint32_t(in.imm) << 16)));
                store(a, pins, out, t);
                context->cache = after;
                return;
            case U::CvtSW:
            case U::CvtDW:
            case U::CvtSL:
            case U::CvtDL:
                emit_int_to_float(a, op.operation, in.n, in.place == Place::Word, out);
                return;
            default:
                if (emit_float_unary(a, op.operation, in, out)) return;
                break;
        }
        errored = true;
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

namespace {

// Unaligned stores: merge the register's part into the aligned word (edx: address, rax: value).
void emit_unaligned_store(CodeGenerator& a, S type) {
    const bool word = type == S::Swl || type == S::Swr;
    const bool left = type == S::Swl || type == S::Sdl;
    split_unaligned(a, word, left);
    if (word) {
        a.mov(esi, a.dword[Regs::s0 + rdx]);
        a.mov(edi, 0xFFFFFFFF);
        // A left store moves the register's high bytes to the low end of the word.
        shift_with_mask(a, eax, edi, !left);
        a.and_(eax, edi);
        merge_outside_mask(a, eax, edi, esi);
        a.mov(a.dword[Regs::s0 + rdx], eax);
    } else {
        a.mov(rsi, a.qword[Regs::s0 + rdx]);
        a.rol(rsi, 32);
        a.mov(rdi, -1);
        shift_with_mask(a, rax, rdi, !left);
        a.and_(rax, rdi);
        merge_outside_mask(a, rax, rdi, rsi);
        a.rol(rax, 32);
        a.mov(a.qword[Regs::s0 + rdx], rax);
    }
}

}  // namespace

void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    const RegCache cached = std::exchange(context->cache, RegCache{});
    if (!errored && !bind_pending_labels(*compiler, *context, ctx.sign_extended_gprs)) errored = true;
    if (errored) return;
    const Loc value = locate(op.value, ctx, true);
    if (value.place == Place::Unsupported || is_lent(context->pins, value)) {
        errored = true;
        return;
    }
    CodeGenerator& a = compiler->as();
    Pins& pins = context->pins;
    try {
        const bool plain = op.type == S::Sw || op.type == S::Swc1 || op.type == S::Sh || op.type == S::Sb;
        if (!plain) settle(a, pins);
        const Reg64 base = input_reg_low(a, pins, locate(Operand::Rs, ctx, true), rcx, cached);
        if (ctx.reloc_type != 0) {
            if (ctx.reloc_type != 6 || !load_relocated_address(a, inputs, ctx, rdx, r8)) {
                errored = true;
                return;
            }
            a.movsx(rdx, dx);
            x64emit::quick::lea32(a, edx, base, rdx, int32_t(kBias));
        } else {
            x64emit::quick::lea32(a, edx, base, int32_t(uint32_t(int32_t(int16_t(ctx.imm16))) + kBias));
        }
        // Word, halfword and byte stores write a kept register straight from its host register.
        const Reg64 v = plain ? input_reg_low(a, pins, value, rax, cached) : rax;
        if (!plain) load(a, pins, rax, value, cached);
        context->cache = remember(cached, -1);
        switch (op.type) {
            case S::Sd:
            case S::Sdc1:
                a.rol(rax, 32);
                x64emit::quick::store64(a, Regs::s0, rdx, rax);
                return;
            case S::Sw:
            case S::Swc1:
                x64emit::quick::store32(a, Regs::s0, rdx, v.cvt32());
                return;
            case S::Sh:
                a.xor_(edx, 2);
                a.mov(a.word[Regs::s0 + rdx], v.cvt16());
                return;
            case S::Sb:
                a.xor_(edx, 3);
                a.mov(a.byte[Regs::s0 + rdx], v.cvt8());
                return;
            default:
                flush_pins(a, pins);
                emit_unaligned_store(a, op.type);
                reload_pins(a, pins);  // it used rsi and rdi as scratch
                return;
        }
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

namespace {

// How the two 64-bit operands are narrowed before a multiply or divide.
enum class Widen { Full, Sign32, Zero32 };

// dst := the low 32 bits of general register n, sign- or zero-extended, read straight from where it lives (a narrow
// kept register as it is, the context's low word, or rax when that still holds it).
void load_word_extended(CodeGenerator& a, const Pins& pins, const Reg64& dst, int n, bool sign, const RegCache& cache) {
    n &= 31;
    if (n == 0) {
        a.xor_(dst.cvt32(), dst.cvt32());
        return;
    }
    const bool in_rax = !pins.pinned(n) && n == cache.rax;
    if (pins.pinned(n) || in_rax) {
        const Reg32 src = in_rax ? eax : pins.reg(n).cvt32();
        sign ? a.movsxd(dst, src) : a.mov(dst.cvt32(), src);
    } else {
        const Xbyak::Address low = a.dword[Regs::s1 + kGprOffset + 8 * n];
        sign ? a.movsxd(dst, low) : a.mov(dst.cvt32(), low);
    }
}

void load_muldiv_operands(CodeGenerator& a, Pins& pins, int rs, int rt, Widen widen, const RegCache& cache) {
    if (widen == Widen::Full) {
        load(a, pins, rcx, Loc{Place::Gpr, rt & 31, 0}, cache);
        load(a, pins, rax, Loc{Place::Gpr, rs & 31, 0}, cache);
        return;
    }
    // rcx first: rax may hold one of the inputs.
    load_word_extended(a, pins, rcx, rt, widen == Widen::Sign32, cache);
    load_word_extended(a, pins, rax, rs, widen == Widen::Sign32, cache);
}

// edx:eax := the product of the low words of rs and rt, signed or not, read from where they live (one of them
// through ecx where needed): lo and hi are the low halves of rax and rdx, not yet sign-extended. Without `hi` only
// eax is set, by the two-operand multiply (one micro-op; the low word is the same signed or not).
void emit_word_multiply(CodeGenerator& a, const Pins& pins, int rs, int rt, bool is_signed, bool hi,
                        const RegCache& cache) {
    rs &= 31;
    rt &= 31;
    auto in_rax = [&](int n) { return n != 0 && !pins.pinned(n) && n == cache.rax; };
    const Xbyak::Address slot = a.dword[Regs::s1 + kGprOffset + 8 * rt];
    Reg32 held = ecx;
    if (rt == 0) {
        a.xor_(ecx, ecx);
    } else if (pins.pinned(rt)) {
        held = pins.reg(rt).cvt32();
    } else if (in_rax(rt)) {
        a.mov(ecx, eax);  // before eax takes the first factor
    }
    const bool in_slot = rt != 0 && !pins.pinned(rt) && !in_rax(rt);
    const Xbyak::Operand& factor = in_slot ? static_cast<const Xbyak::Operand&>(slot) : held;
    if (rs == 0) {
        a.xor_(eax, eax);
    } else if (pins.pinned(rs)) {
        a.mov(eax, pins.reg(rs).cvt32());
    } else if (!in_rax(rs)) {
        a.mov(eax, a.dword[Regs::s1 + kGprOffset + 8 * rs]);
    }
    if (!hi) {
        a.imul(eax, factor);
    } else {
        is_signed ? a.imul(factor) : a.mul(factor);
    }
}

}  // namespace

uint8_t LiveGenerator::hilo_dead_after(uint32_t instr_vram) const {
    const uint32_t index = (instr_vram - context->vram) / 4;
    const auto& dead = context->hilo_dead_after;
    return instr_vram % 4 == 0 && index < dead.size() ? dead[index] : 0;
}

// Multiplies and divides leave lo in rax and hi in rdx, then write those of them read later to their places; the
// next instruction may read them from rax and rdx still.
void LiveGenerator::emit_muldiv(rabbitizer::InstrId::UniqueId id, int rs, int rt, uint64_t known,
                                uint32_t instr_vram) const {
    const RegCache cached = std::exchange(context->cache, RegCache{});
    if (!errored && !bind_pending_labels(*compiler, *context, known)) errored = true;
    if (errored) return;
    using Id = rabbitizer::InstrId::UniqueId;
    CodeGenerator& a = compiler->as();
    Pins& pins = context->pins;
    try {
        Xbyak::Label zero, done;
        bool word = false;
        switch (id) {
            case Id::cpu_mult:
            case Id::cpu_multu:
                emit_word_multiply(a, pins, rs, rt, id == Id::cpu_mult, (hilo_dead_after(instr_vram) & 2) == 0, cached);
                word = true;
                break;
            case Id::cpu_dmult:
            case Id::cpu_dmultu:
                load_muldiv_operands(a, pins, rs, rt, Widen::Full, cached);
                id == Id::cpu_dmult ? a.imul(rcx) : a.mul(rcx);
                break;
            case Id::cpu_div:
            case Id::cpu_ddiv:
                word = id == Id::cpu_div;
                load_muldiv_operands(a, pins, rs, rt, word ? Widen::Sign32 : Widen::Full, cached);
                a.test(rcx, rcx);
                a.jz(zero);
                if (!word) {
                    // Dividing by -1 is a negation; it keeps the one overflowing quotient from trapping.
                    Xbyak::Label divide;
                    a.cmp(rcx, -1);
                    a.jne(divide);
                    a.neg(rax);
                    a.xor_(edx, edx);
                    a.jmp(done);
                    a.L(divide);
                }
                a.cqo();
                a.idiv(rcx);
                a.jmp(done);
                a.L(zero);
                // lo := -1 for a non-negative dividend, 1 for a negative one; hi := the dividend.
                a.mov(rdx, rax);
                a.sar(rax, 63);
                a.or_(rax, 1);
                a.neg(rax);
                break;
            case Id::cpu_divu:
            case Id::cpu_ddivu:
                word = id == Id::cpu_divu;
                load_muldiv_operands(a, pins, rs, rt, word ? Widen::Zero32 : Widen::Full, cached);
                a.test(rcx, rcx);
                a.jz(zero);
                a.xor_(edx, edx);
                a.div(rcx);
                a.jmp(done);
                a.L(zero);
                a.mov(rdx, rax);
                a.mov(rax, -1);
                break;
            default:
                return;
        }
        a.L(done);
        // A half read nowhere later is neither extended nor stored; rax or rdx then holds garbage no one reads.
        const uint8_t dead = hilo_dead_after(instr_vram);
        const bool lo_live = (dead & 1) == 0, hi_live = (dead & 2) == 0;
        if (word && lo_live) x64emit::quick::sign_extend32(a, rax, rax);
        if (word && hi_live) x64emit::quick::sign_extend32(a, rdx, rdx);
        if (lo_live) store(a, pins, Loc{Place::Lo, 0, 0}, rax);
        if (hi_live) store(a, pins, Loc{Place::Hi, 0, 0}, rdx);
        context->cache.hilo_ready = true;
        context->cache.hi_in_rdx = hi_live;
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

void LiveGenerator::emit_cop1_cs_read(int reg) const {
    context->cache = RegCache{};
    if (!errored && !bind_pending_labels(*compiler, *context, 0)) errored = true;
    if (errored || reg == 0) return;
    try {
        settle(compiler->as(), context->pins);
        flush_pins(compiler->as(), context->pins);
        compiler->call_host(reinterpret_cast<const void*>(&get_cop1_cs));
        reload_pins(compiler->as(), context->pins);
        x64emit::quick::sign_extend32(compiler->as(), rax, rax);
        store_gpr(compiler->as(), context->pins, reg, rax);
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

void LiveGenerator::emit_cop1_cs_write(int reg) const {
    context->cache = RegCache{};
    if (!errored && !bind_pending_labels(*compiler, *context, 0)) errored = true;
    if (errored) return;
    try {
        settle(compiler->as(), context->pins);
        flush_pins(compiler->as(), context->pins);
        load_gpr(compiler->as(), context->pins, Regs::arg0, reg);
        compiler->call_host(reinterpret_cast<const void*>(&set_cop1_cs));
        reload_pins(compiler->as(), context->pins);
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

}  // namespace N64Vantic
