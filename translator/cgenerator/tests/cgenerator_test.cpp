#include "translator/cgenerator/cgenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "mips_encode.h"

using namespace N64Vantic;
using Id = rabbitizer::InstrId::UniqueId;

namespace {
using namespace mips_encode;

InstructionContext regs(int rd, int rs, int rt, uint16_t imm = 0) {
    InstructionContext c;
    c.rd = rd;
    c.rs = rs;
    c.rt = rt;
    c.imm16 = imm;
    c.fd = 0;
    c.fs = 12;
    c.ft = 14;
    return c;
}

struct Printer {
    Context context;
    std::ostringstream out;
    CGenerator gen{out, context};
    std::string take() {
        std::string s = out.str();
        out.str("");
        return s;
    }
};

}  // namespace

TEST(CGenerator, TableDrivenText) {
    Printer p;
    struct Case {
        Id id;
        InstructionContext ctx;
        const char* text;
    };
    InstructionContext odd = regs(0, 0, 4);
    odd.fs = 3;
    InstructionContext even = regs(0, 0, 4);
    even.fs = 2;
    InstructionContext hi16 = regs(0, 0, 4);
    hi16.reloc_type = 5;
    hi16.reloc_section = 1;
    hi16.reloc_target_offset = 0x20;
    InstructionContext ref_lo = regs(0, 4, 4);
    ref_lo.reloc_type = 6;
    ref_lo.reloc_section = 2;
    ref_lo.reloc_target_offset = 0x1234;
    ref_lo.reloc_as_reference = true;
    const Case cases[] = {
        {Id::cpu_addiu, regs(0, 5, 4, 0xFFF0), "ctx->r4 = ADD32(ctx->r5, -0X10);\n"},
        {Id::cpu_ori, regs(0, 5, 4, 0xFFF0), "ctx->r4 = ctx->r5 | 0XFFF0;\n"},
        {Id::cpu_addu, regs(2, 0, 5), "ctx->r2 = ADD32(0, ctx->r5);\n"},
        {Id::cpu_slt, regs(2, 4, 5), "ctx->r2 = SIGNED(ctx->r4) < SIGNED(ctx->r5) ? 1 : 0;\n"},
        {Id::cpu_sltiu, regs(0, 4, 2, 0xFFFF), "ctx->r2 = ctx->r4 < -0X1 ? 1 : 0;\n"},
        {Id::cpu_sltiu, regs(0, 0, 2, 0xFFFF), "ctx->r2 = U64(0) < -0X1 ? 1 : 0;\n"},
        {Id::cpu_nor, regs(2, 4, 5), "ctx->r2 = ~(ctx->r4 | ctx->r5);\n"},
        {Id::cpu_sll,
         [] {
             auto c = regs(2, 0, 4);
             c.sa = 3;
             return c;
         }(),
         "ctx->r2 = S32(ctx->r4 << 3);\n"},
        {Id::cpu_srlv, regs(2, 5, 4), "ctx->r2 = S32(U32(ctx->r4) >> (ctx->r5 & 31));\n"},
        {Id::cpu_dsll32, regs(2, 0, 0), "ctx->r2 = U64(0) << (0 + 32);\n"},
        {Id::cpu_c_lt_s, regs(0, 0, 0), "c1cs = ctx->f12.fl < ctx->f14.fl;\n"},
        {Id::cpu_lw, regs(0, 29, 31, 0x10), "ctx->r31 = MEM_W(ctx->r29, 0X10);\n"},
        {Id::cpu_lwl, regs(0, 5, 4, 3), "ctx->r4 = do_lwl(rdram, ctx->r4, ctx->r5, 0X3);\n"},
        {Id::cpu_mtc1, odd, "ctx->f_odd[(3 - 1) * 2] = ctx->r4;\n"},
        {Id::cpu_mtc1, even, "ctx->f2.u32l = ctx->r4;\n"},
        {Id::cpu_lui, hi16, "ctx->r4 = S32(RELOC_HI16(1, 0X20) << 16);\n"},
        {Id::cpu_addiu, ref_lo, "ctx->r4 = ADD32(ctx->r4, (int16_t)REF_RELOC_LO16(2, 0X1234));\n"},
        {Id::cpu_round_w_s, regs(0, 0, 0), "ctx->f0.u32l = ROUND_W_S(ctx->f12.fl);\n"},
        {Id::cpu_trunc_w_d, regs(0, 0, 0), "ctx->f0.u32l = TRUNC_W_D(ctx->f12.d);\n"},
        {Id::cpu_floor_w_s, regs(0, 0, 0), "ctx->f0.u32l = S32(floorf(ctx->f12.fl));\n"},
        {Id::cpu_sw, regs(0, 29, 31, 0x10), "MEM_W(0X10, ctx->r29) = ctx->r31;\n"},
        {Id::cpu_sdc1, regs(0, 29, 20, 8), "SD(ctx->f14.u64, 0X8, ctx->r29);\n"},
        {Id::cpu_swr, regs(0, 5, 4, 0xFFFF), "do_swr(rdram, -0X1, ctx->r5, ctx->r4);\n"},
        // Writes to register 0 are discarded but still evaluated.
        {Id::cpu_lui, regs(0, 0, 0, 0x1234), "(void)(S32(0X1234 << 16));\n"},
        {Id::cpu_lw, regs(0, 29, 0, 0x10), "(void)(MEM_W(ctx->r29, 0X10));\n"},
    };
    for (const Case& c : cases) {
        if (auto it = binary_ops.find(c.id); it != binary_ops.end()) {
            p.gen.process_binary_op(it->second, c.ctx);
        } else if (auto it = unary_ops.find(c.id); it != unary_ops.end()) {
            p.gen.process_unary_op(it->second, c.ctx);
        } else if (auto it = store_ops.find(c.id); it != store_ops.end()) {
            p.gen.process_store_op(it->second, c.ctx);
        } else {
            ADD_FAILURE() << c.text;
        }
        EXPECT_EQ(p.take(), c.text);
    }

    const Case branches[] = {
        {Id::cpu_bc1f, regs(0, 0, 0), "if (!c1cs) {\n"},
        {Id::cpu_bc1t, regs(0, 0, 0), "if (c1cs) {\n"},
        {Id::cpu_bltz, regs(0, 4, 0), "if (SIGNED(ctx->r4) < 0) {\n"},
        {Id::cpu_beq, regs(0, 4, 0), "if (ctx->r4 == 0) {\n"},
    };
    for (const Case& c : branches) {
        p.gen.emit_branch_condition(conditional_branch_ops.at(c.id), c.ctx);
        EXPECT_EQ(p.take(), c.text);
    }

    InstructionContext jal_reloc = regs(0, 0, 4);
    jal_reloc.reloc_type = 4;
    EXPECT_THROW(p.gen.process_unary_op(unary_ops.at(Id::cpu_lui), jal_reloc), std::runtime_error);
}

TEST(CGenerator, FixedStatements) {
    Printer p;
    p.gen.emit_function_call_by_register(0);
    EXPECT_EQ(p.take(), "LOOKUP_FUNC(0)(rdram, ctx);\n");
    p.gen.emit_cop1_cs_read(0);
    EXPECT_EQ(p.take(), "(void)(get_cop1_cs());\n");
    p.gen.emit_cop0_status_write(8);
    p.gen.emit_comment("x");
    EXPECT_EQ(p.take(), "cop0_status_write(ctx, ctx->r8);\n// x\n");
    p.context.trace_mode = true;
    p.gen.emit_return(p.context, 0);
    EXPECT_EQ(p.take(), "TRACE_RETURN()\n    return;\n");
    // Registers known to be sign-extended are read from their 32-bit locals by the 32-bit forms only.
    const uint64_t r4_known = 1u | (1u << 4);
    p.gen.emit_muldiv(Id::cpu_div, 4, 5, r4_known, 0);
    EXPECT_EQ(p.take(), "DIV(S32((gpr)r4_32), S32(ctx->r5), &lo, &hi);\n");
    p.gen.emit_muldiv(Id::cpu_divu, 4, 5, 1, 0);
    EXPECT_EQ(p.take(), "DIVU(U32(ctx->r4), U32(ctx->r5), &lo, &hi);\n");
    p.gen.emit_muldiv(Id::cpu_mult, 4, 5, 1, 0);
    EXPECT_EQ(p.take(),
              "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n");
    p.gen.emit_muldiv(Id::cpu_dmult, 4, 5, r4_known, 0);
    EXPECT_EQ(p.take(), "DMULT(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n");
    p.gen.emit_do_break(0x80000400);
    EXPECT_EQ(p.take(), "do_break(2147484672);\n");
    p.gen.emit_function_start("f", 99);
    EXPECT_EQ(p.take(),
              "VANTIC_FUNC void f(uint8_t* restrict rdram, vantic_context* ctx) {\n    uint64_t hi = 0, lo = 0, "
              "result = 0;\n    int c1cs = 0;\n    int32_t r1_32 = 0, r2_32 = 0, r3_32 = 0, r4_32 = 0, r5_32 = 0, "
              "r6_32 = 0, r7_32 = 0, r8_32 = 0, r9_32 = 0, r10_32 = 0, r11_32 = 0, r12_32 = 0, r13_32 = 0, r14_32 = 0, "
              "r15_32 = 0, r16_32 = 0, r17_32 = 0, r18_32 = 0, r19_32 = 0, r20_32 = 0, r21_32 = 0, r22_32 = 0, "
              "r23_32 = 0, r24_32 = 0, r25_32 = 0, r26_32 = 0, r27_32 = 0, r28_32 = 0, r29_32 = 0, r30_32 = 0, "
              "r31_32 = 0;\n");
}

// Guest memory is always restrict; the context only where no float instruction may reach it through f_odd.
// lo comes from a 32-bit product in a function that never reads hi, and from the one 64-bit product otherwise.
TEST(CGenerator, ProductLowWordFollowsWhetherHiIsRead) {
    // mult $4, $5 ; mflo $2 ; (mfhi $3 ;) jr $ra ; nop
    const uint32_t mult = 0x00850018, mflo = 0x00001012, mfhi = 0x00001810;
    const struct {
        std::vector<uint32_t> words;
        const char* lo;
    } cases[] = {
        {{be(mult), be(mflo), be(jr_ra), 0}, "lo = S32(U32(r4_64) * U32(r5_64));"},
        {{be(mult), be(mflo), be(mfhi), be(jr_ra), 0}, "lo = S32(result >> 0);"},
    };
    for (const auto& c : cases) {
        const std::string text = translate_words_to_c(c.words, 0x80001000, "f");
        EXPECT_NE(text.find(c.lo), std::string::npos) << text;
    }
}

TEST(CGenerator, RestrictParameters) {
    const uint32_t mtc1_a0_f13 = (0x11u << 26) | (4u << 21) | (4u << 16) | (13u << 11);
    const uint32_t lwc1_f1 = i_type(0x31, 4, 1, 0);
    const uint32_t swc1_f3 = i_type(0x39, 4, 3, 0);
    const uint32_t addiu = i_type(9, 0, 2, 5);
    const struct {
        uint32_t word;
        const char* head;
    } cases[] = {
        {addiu, "VANTIC_FUNC void f(uint8_t* restrict rdram, vantic_context* restrict ctx) {"},
        {mtc1_a0_f13, "VANTIC_FUNC void f(uint8_t* restrict rdram, vantic_context* ctx) {"},
        {lwc1_f1, "VANTIC_FUNC void f(uint8_t* restrict rdram, vantic_context* ctx) {"},
        {swc1_f3, "VANTIC_FUNC void f(uint8_t* restrict rdram, vantic_context* ctx) {"},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> words = {be(c.word), be(jr_ra), 0};
        const std::string text = translate_words_to_c(words, 0x80001000, "f");
        EXPECT_EQ(text.rfind(c.head, 0), 0u) << text;
    }
}

TEST(CGenerator, WholeFunctionAndBranchOutside) {
    // addiu $v0, $zero, 5 ; beq $a0, $zero, +2 ; nop ; addi $v0, $v0, 1 ; jr $ra ; nop (addi, which may trap,
    // keeps the branch: a region of pure arithmetic would be printed without it)
    std::vector<uint32_t> words = {
        be(i_type(9, 0, 2, 5)), be(i_type(4, 4, 0, 2)), 0, be(i_type(8, 2, 2, 1)), be(jr_ra), 0};
    std::string c = translate_words_to_c(words, 0x80001000, "f");
    EXPECT_NE(c.find("VANTIC_FUNC void f(uint8_t* restrict rdram, vantic_context* restrict ctx) {"), std::string::npos)
        << c;
    EXPECT_NE(c.find("    gpr r2_64 = ctx->r2, r4_64 = ctx->r4, r31_64 = ctx->r31;\n"
                     "    int r2_w = 0, r31_w = 0;\n"),
              std::string::npos)
        << c;
    // $a0 is read as 64 bits and kept current in its 64-bit local; $v0 only ever is a 32-bit value and is flagged.
    EXPECT_NE(c.find("if (r4_64 == 0) {"), std::string::npos) << c;
    EXPECT_NE(c.find("r2_32 = (int32_t)(ADD32((gpr)r2_32, 0X1)); r2_w = 1;\n"), std::string::npos) << c;
    EXPECT_NE(c.find("goto L_80001010;"), std::string::npos) << c;
    EXPECT_NE(c.find("L_80001010:\n"), std::string::npos) << c;
    // Only $v0 was written: the others still hold in the context what their locals hold.
    EXPECT_NE(c.find("    ctx->r2 = (r2_w ? (gpr)r2_32 : r2_64); return;\n"), std::string::npos) << c;
    EXPECT_EQ(c.substr(c.size() - 3), ";}\n");

    // The same with the branch leaving the function: no C at all instead of a jump to a missing label.
    words[1] = be(i_type(4, 4, 0, 0x40));
    testing::internal::CaptureStderr();
    EXPECT_EQ(translate_words_to_c(words, 0x80001000, "f"), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error in vanticiling f at 0x80001000: Branch to 0x80001108 lies outside the function"),
              std::string::npos)
        << err;
}

// Comparisons read as 32 bits only when the walk knows every register input is a sign-extended 32-bit value; the
// signedness follows the wide form's (signed when any input is read signed). Known registers are read from their
// 32-bit locals, and a result known to be sign-extended goes to both its local and the context.
// Registers live in locals; the context is read back after calls, and before calls and returns it is written the
// registers written since the entry or the last call. A 32-bit result goes to the 32-bit local only, and a flag says
// which local holds the register. A function with a text hook keeps them in the context, which the hook's C reads
// and writes.
TEST(CGenerator, RegistersInLocalsMeetTheContextAtCallsAndReturns) {
    // addiu $v0, $zero, 5 ; jal 0x80001100 ; addiu $a0, $zero, 1 ; jr $ra ; nop
    const uint32_t jal = (3u << 26) | ((0x80001100u >> 2) & 0x3FFFFFFu);
    const std::vector<uint32_t> words = {be(i_type(9, 0, 2, 5)), be(jal), be(i_type(9, 0, 4, 1)), be(jr_ra), 0};
    const std::string c = translate_words_to_c(words, 0x80001000, "f");
    const char* expected[] = {
        "    gpr r2_64 = ctx->r2, r4_64 = ctx->r4, r31_64 = ctx->r31;\n",
        "r2_32 = (int32_t)(ADD32(0, 0X5)); r2_w = 1;\n",
        "    ctx->r2 = (r2_w ? (gpr)r2_32 : r2_64); ctx->r4 = (r4_w ? (gpr)r4_32 : r4_64); "
        "LOOKUP_FUNC(0x80001100)(rdram, ctx);\n"
        "    r2_64 = ctx->r2; r2_w = 0; r4_64 = ctx->r4; r4_w = 0; r31_64 = ctx->r31; r31_w = 0;\n",
        "    // 0x8000100C: jr         $31\n    // 0x80001010: nop\n\n    return;\n",
    };
    for (const char* text : expected) EXPECT_NE(c.find(text), std::string::npos) << text << "\n" << c;

    Context context;
    Section section;
    section.ram_addr = 0x80001000;
    section.size = uint32_t(4 * words.size());
    context.sections.push_back(section);
    Function func;
    func.vram = 0x80001000;
    func.name = "f";
    func.words = words;
    func.text_hooks[0] = "hook(ctx);";
    context.rom.resize(4 * words.size());
    std::memcpy(context.rom.data(), words.data(), context.rom.size());
    context.functions.push_back(func);
    context.functions_by_vram[func.vram].push_back(0);
    context.section_functions.push_back({0});
    context.use_lookup_for_all_function_calls = true;
    std::vector<std::vector<uint32_t>> statics(1);
    std::ostringstream out;
    ASSERT_TRUE(vanticile_function(context, 0, out, statics, false));
    const std::string hooked = out.str();
    EXPECT_EQ(hooked.find("_64"), std::string::npos) << hooked;
    EXPECT_NE(hooked.find("    hook(ctx);\n"), std::string::npos) << hooked;
    EXPECT_NE(hooked.find("ctx->r2 = ADD32(0, 0X5);\n"), std::string::npos) << hooked;
}

TEST(CGenerator, NarrowsComparisonsOfSignExtendedRegisters) {
    Printer p;
    auto known = [](InstructionContext c, uint32_t mask, uint32_t after = 0) {
        c.sign_extended_gprs = mask;
        c.sign_extended_gprs_after = after;
        return c;
    };
    const uint32_t r0_4_5 = 1u | (1u << 4) | (1u << 5);
    struct Case {
        Id id;
        InstructionContext ctx;
        const char* text;
    };
    const Case ops[] = {
        {Id::cpu_slt, known(regs(2, 4, 5), r0_4_5), "ctx->r2 = S32((gpr)r4_32) < S32((gpr)r5_32) ? 1 : 0;\n"},
        {Id::cpu_sltu, known(regs(2, 4, 5), r0_4_5), "ctx->r2 = U32((gpr)r4_32) < U32((gpr)r5_32) ? 1 : 0;\n"},
        // Immediate comparisons stay 64-bit: they bound the register for the host compiler.
        {Id::cpu_slti, known(regs(0, 4, 2, 0x8000), r0_4_5), "ctx->r2 = SIGNED((gpr)r4_32) < -0X8000 ? 1 : 0;\n"},
        {Id::cpu_sltiu, known(regs(0, 4, 2, 0xFFFF), r0_4_5), "ctx->r2 = (gpr)r4_32 < -0X1 ? 1 : 0;\n"},
        // One input not known: the 64-bit form.
        {Id::cpu_slt, known(regs(2, 4, 6), r0_4_5), "ctx->r2 = SIGNED((gpr)r4_32) < SIGNED(ctx->r6) ? 1 : 0;\n"},
        {Id::cpu_sltu, known(regs(2, 7, 5), r0_4_5), "ctx->r2 = ctx->r7 < (gpr)r5_32 ? 1 : 0;\n"},
        // Not a comparison: unchanged.
        {Id::cpu_daddu, known(regs(2, 4, 5), r0_4_5), "ctx->r2 = (gpr)r4_32 + (gpr)r5_32;\n"},
        // A result known after the instruction: its local, then the context from the local.
        {Id::cpu_addu, known(regs(2, 4, 6), r0_4_5, r0_4_5 | (1u << 2)),
         "r2_32 = (int32_t)(ADD32((gpr)r4_32, ctx->r6)); ctx->r2 = (gpr)r2_32;\n"},
        // Register 0 has no local: the value is evaluated and dropped.
        {Id::cpu_addu, known(regs(0, 4, 5), r0_4_5, r0_4_5), "(void)(ADD32((gpr)r4_32, (gpr)r5_32));\n"},
        // lwl reads its output's old value: from the context, which every write keeps current.
        {Id::cpu_lwl, known(regs(0, 4, 5), r0_4_5, 1u | (1u << 4)),
         "ctx->r5 = do_lwl(rdram, ctx->r5, (gpr)r4_32, 0X0);\n"},
    };
    for (const Case& c : ops) {
        p.gen.process_binary_op(binary_ops.at(c.id), c.ctx);
        EXPECT_EQ(p.take(), c.text);
    }
    p.gen.process_store_op(store_ops.at(Id::cpu_sw), known(regs(0, 4, 5, 0x10), r0_4_5));
    EXPECT_EQ(p.take(), "MEM_W(0X10, (gpr)r4_32) = (gpr)r5_32;\n");
    p.gen.process_unary_op(unary_ops.at(Id::cpu_lui), known(regs(0, 0, 7, 0x8000), r0_4_5, r0_4_5 | (1u << 7)));
    EXPECT_EQ(p.take(), "r7_32 = (int32_t)(S32(0X8000 << 16)); ctx->r7 = (gpr)r7_32;\n");
    const Case branches[] = {
        {Id::cpu_beq, known(regs(0, 4, 5), r0_4_5), "if (U32((gpr)r4_32) == U32((gpr)r5_32)) {\n"},
        {Id::cpu_bne, known(regs(0, 4, 0), r0_4_5), "if (U32((gpr)r4_32) != U32(0)) {\n"},
        {Id::cpu_bltz, known(regs(0, 5, 0), r0_4_5), "if (S32((gpr)r5_32) < 0) {\n"},
        {Id::cpu_blez, known(regs(0, 6, 0), r0_4_5), "if (SIGNED(ctx->r6) <= 0) {\n"},
        {Id::cpu_bc1t, known(regs(0, 0, 0), ~0u), "if (c1cs) {\n"},
    };
    for (const Case& c : branches) {
        p.gen.emit_branch_condition(conditional_branch_ops.at(c.id), c.ctx);
        EXPECT_EQ(p.take(), c.text);
    }
}

// lo >> s or'ed with hi << 32 - s is the product's bits s..s+31, printed as one shift of the kept product. Anything
// that may change a half on the way (a write, another hi or lo, a label, a fifth multiply reusing the slot) or a
// pair of shifts that do not meet keeps the plain or.
TEST(CGenerator, OrOfShiftedProductHalvesIsOneShift) {
    constexpr auto srl = [](int rd, int rt, int sa) { return r_type(0, uint32_t(rt), uint32_t(rd), uint32_t(sa), 2); };
    constexpr auto sll = [](int rd, int rt, int sa) { return r_type(0, uint32_t(rt), uint32_t(rd), uint32_t(sa), 0); };
    const uint32_t mthi_6 = r_type(6, 0, 0, 0, 0x11);
    // beq $6, $0, +1: a label lands on the next-but-one word; i_type(4, 6, 0, 6) below branches to the or.
    const uint32_t beq_skip = i_type(4, 6, 0, 1);
    const std::vector<uint32_t> halves = {mult(4, 5), mflo(2), mfhi(3), srl(2, 2, 16), sll(3, 3, 16)};
    auto with = [](std::vector<uint32_t> w, std::initializer_list<uint32_t> more) {
        w.insert(w.end(), more);
        return w;
    };
    const struct {
        const char* name;
        std::vector<uint32_t> words;
        const char* expected;  // nullptr: no product shift may be printed
    } cases[] = {
        {"halves", with(halves, {or_(8, 2, 3)}), "r8_32 = (int32_t)(S32(product0 >> 16));"},
        {"operands swapped", with(halves, {or_(8, 3, 2)}), "r8_32 = (int32_t)(S32(product0 >> 16));"},
        {"multu, shift 4",
         {multu(4, 5), mfhi(3), mflo(2), sll(3, 3, 28), srl(2, 2, 4), or_(2, 2, 3)},
         "r2_32 = (int32_t)(S32(product0 >> 4));"},
        {"next multiply interleaved",
         {mult(4, 5), mflo(2), mfhi(3), mult(6, 7), srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)},
         "r8_32 = (int32_t)(S32(product0 >> 16));"},
        {"second of two",
         {mult(4, 5), mult(6, 7), mflo(2), mfhi(3), srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)},
         "r8_32 = (int32_t)(S32(product1 >> 16));"},
        {"shifts do not meet", {mult(4, 5), mflo(2), mfhi(3), srl(2, 2, 16), sll(3, 3, 15), or_(8, 2, 3)}, nullptr},
        {"half rewritten", with(halves, {addiu(2, 2, 1), or_(8, 2, 3)}), nullptr},
        {"hi replaced", {mult(4, 5), mflo(2), mthi_6, mfhi(3), srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)}, nullptr},
        {"halves of two products",
         {mult(4, 5), mflo(2), mult(6, 7), mfhi(3), srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)},
         nullptr},
        {"label between",
         {mult(4, 5), mflo(2), mfhi(3), beq_skip, srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)},
         nullptr},
        {"label reached from before the multiply",
         {i_type(4, 6, 0, 6), nop, mult(4, 5), mflo(2), mfhi(3), srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)},
         nullptr},
        {"half replaced by lui", with(halves, {lui(2, 0x1234), or_(8, 2, 3)}), nullptr},
        {"slot reused", with(halves, {mult(6, 7), mult(6, 7), mult(6, 7), mult(6, 7), or_(8, 2, 3)}), nullptr},
        {"both lo", {mult(4, 5), mflo(2), mflo(3), srl(2, 2, 16), sll(3, 3, 16), or_(8, 2, 3)}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> words;
        for (uint32_t w : c.words) words.push_back(be(w));
        words.insert(words.end(), {be(jr_ra), 0});
        const std::string text = translate_words_to_c(words, 0x80001000, "f");
        ASSERT_FALSE(text.empty()) << c.name;
        if (c.expected) {
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << "\n" << text;
        } else {
            EXPECT_EQ(text.find("S32(product"), std::string::npos) << c.name << "\n" << text;
        }
    }
}
