// Functions, calls, switches, hooks, patching, shims and failures of the live generator, run on the loader
// stand-in. Every translation step checks that no page is writable and executable.
#include <gtest/gtest.h>

#include "base/x64_emitter/code_block.h"
#include "live_rig.h"
#include "mips_encode.h"
#include "translator/decoder/decoder.h"

namespace live_test {
namespace {
using namespace mips_encode;

using N64Vantic::LiveGeneratorOutput;

TEST(LiveLinking, DirectCallIsBoundAtFinish) {
    Rig rig;
    const uint32_t callee = kCodeBase + 4 * 5;
    rig.build({{"caller", {jal(callee), nop, addiu(2, 2, 1), jr(31), nop}}, {"callee", {jr(31), ori(2, 0, 5)}}});
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    ASSERT_EQ(rig.run(out.functions[0]), 0);
    EXPECT_EQ(r(rig.ctx, 2), 6u);
}

// Sets each of $10..$16 (to 2n) and uses it enough that the function keeps all of them in host registers, $15 and
// $16 in the last two (rsi and rdi).
std::vector<uint32_t> busy_registers() {
    std::vector<uint32_t> code;
    for (int n = 10; n <= 16; ++n) {
        code.push_back(addiu(n, 0, uint16_t(n)));
        code.push_back(addu(n, n, n));
        if (n < 15) code.push_back(or_(n, n, 0));
    }
    return code;
}

// Guest registers a function keeps in host registers stay right where a call or a scratch-using instruction
// clobbered the host registers, and reach the callee: a callee that reads the caller's $9, keeps other registers
// in the same host registers and changes $2; unaligned loads, which use rsi and rdi, between the writes and the
// reads of $15 and $16; ten kept registers around a callee that multiplies; lo kept in the frame of a caller that
// multiplies before the call and reads lo after it; a 32-bit sum that overflows, read whole by a 64-bit add.
// Narrow registers reach the targets of forward jumps sign-extended.
TEST(LiveLinking, RegistersKeptInHostRegistersSurviveCallsAndScratchUse) {
    struct Case {
        const char* name;
        std::vector<FuncWords> funcs;
        uint64_t r2;
    };
    std::vector<uint32_t> callee = busy_registers();
    callee.insert(callee.end(), {jr(31), addiu(2, 9, 5)});
    std::vector<uint32_t> unaligned = busy_registers();
    unaligned.insert(unaligned.end(),
                     {lui(1, 0x8000), lwl(2, 0x1001, 1), lwr(2, 0x1004, 1), addu(2, 15, 16), jr(31), nop});
    // Ten kept registers: with no hi/lo or float condition in the caller, r13-r15 hold guest registers too; the
    // callee, using its twelve registers more than hi and lo, keeps those in its frame and changes $16.
    std::vector<uint32_t> ten;
    for (int n = 16; n <= 25; ++n) ten.insert(ten.end(), {addiu(n, 0, uint16_t(n)), addu(n, n, n), or_(n, n, 0)});
    const uint32_t ten_callee = kCodeBase + 4 * uint32_t(ten.size() + 13);
    ten.insert(ten.end(), {jal(ten_callee), nop, addu(2, 16, 17)});
    for (int n = 18; n <= 25; ++n) ten.push_back(addu(2, 2, n));
    ten.insert(ten.end(), {jr(31), nop});
    std::vector<uint32_t> multiplies;
    for (int n = 4; n <= 15; ++n) {
        multiplies.insert(multiplies.end(), {addiu(n, 0, uint16_t(n)), addu(n, n, n), or_(n, n, 0)});
    }
    multiplies.insert(multiplies.end(), {mult(17, 18), mflo(16), jr(31), nop});
    std::vector<uint32_t> lo_across_call;
    for (int n = 16; n <= 25; ++n) {
        lo_across_call.insert(lo_across_call.end(), {addiu(n, 0, uint16_t(n)), addu(n, n, n), or_(n, n, 0)});
    }
    const uint32_t lo_callee = kCodeBase + 4 * uint32_t(lo_across_call.size() + 14);
    lo_across_call.insert(lo_across_call.end(), {mult(16, 17), jal(lo_callee), nop, mflo(2)});
    for (int n = 18; n <= 25; ++n) lo_across_call.push_back(addu(n, n, n));
    lo_across_call.insert(lo_across_call.end(), {jr(31), nop});
    std::vector<uint32_t> overflow;
    for (int k = 0; k < 3; ++k) overflow.insert(overflow.end(), {lui(4, 0x7FFF), ori(4, 4, 0xFFFF), addiu(4, 4, 1)});
    overflow.insert(overflow.end(), {daddu(2, 4, 0), jr(31), nop});
    // $4 is left narrow (0x80000000 in 32 bits) by the jump over a write; the target takes it narrow when the
    // write is 32-bit, and wide when it is 64-bit (so the jump widens it on its way there).
    auto narrow_over = [](uint32_t write) {
        std::vector<uint32_t> words = {lui(4, 0x7FFF), ori(4, 4, 0xFFFF), addiu(4, 4, 1), beq(6, 0, 2), nop,
                                       write,          daddu(2, 4, 0),    jr(31),         nop};
        return words;
    };
    const Case cases[] = {
        {"narrow across a forward jump, kept narrow", {{"f", narrow_over(addiu(4, 4, 1))}}, 0xFFFFFFFF80000000ull},
        {"narrow across a forward jump, widened", {{"f", narrow_over(daddu(4, 4, 4))}}, 0xFFFFFFFF80000000ull},
        {"lo in the frame across a call", {{"caller", lo_across_call}, {"callee", multiplies}}, 32 * 34},
        {"32-bit overflow read whole", {{"f", overflow}}, 0xFFFFFFFF80000000ull},
        {"ten kept registers, callee uses hi and lo",
         {{"caller", ten}, {"callee", multiplies}},
         34 * 36 + 2 * (17 + 18 + 19 + 20 + 21 + 22 + 23 + 24 + 25)},
        {"call",
         {{"caller",
           {addiu(9, 0, 7), addu(9, 9, 9), addu(9, 9, 9), jal(kCodeBase + 4 * 9), nop, addu(2, 2, 9), addu(2, 2, 2),
            jr(31), nop}},
          {"callee", callee}},
         122},
        {"unaligned load", {{"f", unaligned}}, 62},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.build(c.funcs);
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good) << c.name;
        ASSERT_EQ(rig.run(out.functions[0]), 0) << c.name;
        EXPECT_EQ(r(rig.ctx, 2), c.r2) << c.name;
    }
}

// Additions of a constant and left shifts by 1 to 3 from one kept register into another take one lea, and adding 0
// in place takes nothing: each result is left narrow, so a 64-bit read must see it sign-extended. $4 holds
// 0x7FFFFFFF; $8 holds 0xFFFFFFFF00000000, whose low half 0 is what adding 0 gives. Every register is used often
// enough to be kept.
TEST(LiveLinking, KeptRegistersTakeConstantsAndShiftsInOneLea) {
    auto sll = [](int rd, int rt, int sa) { return r_type(0, uint32_t(rt), uint32_t(rd), uint32_t(sa), 0); };
    struct Case {
        const char* name;
        uint32_t word;  // writes $5 from $4, or $8 in place
        uint64_t r5, r8;
    };
    constexpr uint64_t kHigh8 = 0xFFFFFFFF00000000ull;
    const Case cases[] = {
        {"addiu over the sign bit", addiu(5, 4, 1), 0xFFFFFFFF80000000ull, kHigh8},
        {"addiu of a negative constant", addiu(5, 4, 0x8000), 0x7FFF7FFFull, kHigh8},
        {"sll by 1", sll(5, 4, 1), 0xFFFFFFFFFFFFFFFEull, kHigh8},
        {"sll by 2", sll(5, 4, 2), 0xFFFFFFFFFFFFFFFCull, kHigh8},
        {"sll by 3", sll(5, 4, 3), 0xFFFFFFFFFFFFFFF8ull, kHigh8},
        {"addiu of 0 in place", addiu(8, 8, 0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> code = {
            lui(4, 0x7FFF), ori(4, 4, 0xFFFF), lui(8, 0x8000), daddu(8, 8, 8), addu(5, 0, 0), c.word, daddu(2, 5, 0),
            daddu(3, 5, 5), daddu(3, 3, 8),    daddu(6, 8, 0), daddu(2, 2, 0), jr(31),        nop};
        Rig rig;
        rig.build({{"f", code}});
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good);
        ASSERT_EQ(rig.run(out.functions[0]), 0);
        EXPECT_EQ(r(rig.ctx, 2), c.r5);
        EXPECT_EQ(r(rig.ctx, 3), 2 * c.r5 + c.r8);
        EXPECT_EQ(r(rig.ctx, 6), c.r8);
    }
}

// Lo of a multiply is read from rax, where the multiply left it, across moves into kept registers; a move into a
// register kept in the context goes through rax, after which lo comes from its own place. $6 is used often enough
// to be kept, $20 is not.
TEST(LiveLinking, LoOfAMultiplyReadAfterMoves) {
    struct Case {
        const char* name;
        int to;  // the register the move between the multiply and mflo writes
    };
    const Case cases[] = {{"a kept register", 6}, {"a register in the context", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> code = {
            addiu(4, 0, 0xFFFD), addiu(5, 0, 1000), mult(4, 5), or_(c.to, 5, 0), mflo(2), daddu(7, 6, 6), jr(31), nop};
        Rig rig;
        rig.build({{"f", code}});
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good);
        ASSERT_EQ(rig.run(out.functions[0]), 0);
        EXPECT_EQ(r(rig.ctx, 2), uint64_t(-3000));
        EXPECT_EQ(r(rig.ctx, c.to), 1000u);
    }
}

// A kept register may be left narrow at a label where it is dead (written before anything reads it). $5 holds a
// 64-bit value when it reaches the label at word 4, and on one path behind the label something reads it before it is
// written: the return, a call, a branch's delay slot, the path that falls through a branch, the path that skips a
// likely branch's delay slot. Each must see all 64 bits.
TEST(LiveLinking, RegistersReadBehindALabelArriveWhole) {
    constexpr uint64_t kWide = uint64_t(1) << 48;
    const uint32_t dsll32_5 = r_type(0, 5, 5, 0, 0x3C);
    const uint32_t beql_6 = i_type(0x14, 6, 0, 2);
    auto reach_label = [&](std::vector<uint32_t> behind) {
        std::vector<uint32_t> words = {lui(5, 1), dsll32_5, beq(0, 0, 1), nop};
        words.insert(words.end(), behind.begin(), behind.end());
        return words;
    };
    const uint32_t callee = kCodeBase + 4 * 9;  // behind the caller's nine words
    struct Case {
        const char* name;
        std::vector<FuncWords> funcs;
        uint64_t r6, r2, r5;
    };
    const Case cases[] = {
        {"the return", {{"f", reach_label({jr(31), nop})}}, 0, 0, kWide},
        {"a call",
         {{"f", reach_label({jal(callee), nop, addiu(5, 0, 3), jr(31), nop})}, {"g", {jr(31), daddu(2, 5, 0)}}},
         0,
         kWide,
         3},
        {"a delay slot",
         {{"f", reach_label({beq(0, 0, 1), daddu(2, 5, 0), addiu(5, 0, 3), jr(31), nop})}},
         0,
         kWide,
         3},
        {"a fall-through",
         {{"f", reach_label({bne(6, 0, 2), nop, daddu(2, 5, 0), addiu(5, 0, 3), jr(31), nop})}},
         0,
         kWide,
         3},
        {"a likely branch not taken",
         {{"f", reach_label({beql_6, addiu(5, 0, 7), daddu(2, 5, 0), addiu(5, 0, 3), jr(31), nop})}},
         1,
         kWide,
         3},
        {"a likely branch taken",
         {{"f", reach_label({beql_6, addiu(5, 0, 7), daddu(2, 5, 0), addu(5, 5, 5), jr(31), nop})}},
         0,
         0,
         14},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.build(c.funcs);
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good) << c.name;
        r(rig.ctx, 2) = 0;
        r(rig.ctx, 6) = c.r6;
        ASSERT_EQ(rig.run(out.functions[0]), 0) << c.name;
        EXPECT_EQ(r(rig.ctx, 2), c.r2) << c.name;
        EXPECT_EQ(r(rig.ctx, 5), c.r5) << c.name;
    }
}

TEST(LiveLinking, CallToAFunctionNeverEmittedFailsTheBlock) {
    Rig rig;
    rig.build({{"caller", {jal(kCodeBase + 4 * 5), nop, addiu(2, 2, 1), jr(31), nop}}, {"callee", {jr(31), nop}}});
    LiveGeneratorOutput out = rig.translate({0});
    EXPECT_FALSE(out.good);
    EXPECT_EQ(out.code, nullptr);
}

// A five-entry jump table behind the function; $4 holds the entry's offset in the table (index4).
std::vector<uint32_t> switch_code() {
    return {lui(1, 0x8000), addu(1, 1, 4), lw(2, 0x103C, 1), jr(2),  nop,          jr(31), ori(3, 0, 1), jr(31),
            ori(3, 0, 2),   jr(31),        ori(3, 0, 3),     jr(31), ori(3, 0, 4), jr(31), ori(3, 0, 5)};
}
std::vector<uint32_t> switch_table() {
    std::vector<uint32_t> t;
    for (uint32_t k = 0; k < 5; ++k) t.push_back(kCodeBase + 4 * (5 + 2 * k));
    t.push_back(0);  // ends the table
    return t;
}

TEST(LiveLinking, SwitchReachesItsCasesAndReportsOutOfRange) {
    Rig rig;
    rig.build({{"sw", switch_code()}}, switch_table());
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    struct Case {
        uint64_t index4;
        int stop;
        uint64_t r3;
    } cases[] = {{0, 0, 1}, {16, 0, 5}, {20, 3, 0}, {~0ull, 3, 0}};
    for (const Case& c : cases) {
        r(rig.ctx, 3) = 0;
        r(rig.ctx, 4) = c.index4;
        EXPECT_EQ(rig.run(out.functions[0]), c.stop) << c.index4;
        EXPECT_EQ(r(rig.ctx, 3), c.r3) << c.index4;
    }
    EXPECT_EQ(calls.stop_message, "sw 8000100C 8000103C");
}

// A switch leaves a 32-bit value narrow in its host register: each case must still see it whole, whether it reads
// all 64 bits, its upper half or its low half, lies before the switch, or is also reached with a 64-bit value (so
// the table's entry widens it on the way).
TEST(LiveLinking, SwitchCasesSeeNarrowRegistersWhole) {
    const uint32_t dsra32_2_5 = r_type(0, 5, 2, 0, 0x3F);
    const std::vector<uint32_t> code = {lui(5, 0x7FFF),
                                        ori(5, 5, 0xFFFF),
                                        beq(0, 0, 3),
                                        nop,
                                        jr(31),
                                        daddu(2, 5, 5),  // word 4: a case
                                        addiu(5, 5, 1),
                                        beq(6, 0, 3),
                                        nop,
                                        beq(0, 0, 6),
                                        daddu(5, 5, 5),  // $6 != 0: 64 bits to word 16
                                        lui(1, 0x8000),
                                        addu(1, 1, 4),
                                        lw(2, 0x1058, 1),
                                        jr(2),
                                        nop,
                                        jr(31),
                                        daddu(2, 5, 0),
                                        jr(31),
                                        dsra32_2_5,
                                        jr(31),
                                        addiu(2, 5, 0)};
    std::vector<uint32_t> table;
    for (uint32_t word : {16u, 18u, 20u, 4u}) table.push_back(kCodeBase + 4 * word);
    table.push_back(0);
    Rig rig;
    rig.build({{"sw", code}}, table);
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    const uint64_t r5 = 0xFFFFFFFF80000000ull;
    const uint64_t r2[] = {r5, ~0ull, r5, 0xFFFFFFFF00000000ull};
    for (uint64_t k = 0; k < 4; ++k) {
        r(rig.ctx, 2) = 0;
        r(rig.ctx, 4) = 4 * k;
        r(rig.ctx, 6) = 0;
        ASSERT_EQ(rig.run(out.functions[0]), 0) << k;
        EXPECT_EQ(r(rig.ctx, 2), r2[k]) << k;
        EXPECT_EQ(r(rig.ctx, 5), r5) << k;
    }
    r(rig.ctx, 6) = 1;
    ASSERT_EQ(rig.run(out.functions[0]), 0);
    EXPECT_EQ(r(rig.ctx, 2), 0xFFFFFFFF00000000ull);
    EXPECT_EQ(r(rig.ctx, 5), 0xFFFFFFFF00000000ull);
}

TEST(LiveLinking, RelocatableSwitchFollowsItsSection) {
    Rig rig;
    N64Vantic::Context& ctx = rig.build({{"sw", switch_code()}}, switch_table(), true);
    ctx.sections[0].relocs.push_back({kCodeBase, 0x3C, 0, 0, 5, false});
    ctx.sections[0].relocs.push_back({kCodeBase + 8, 0x3C, 0, 0, 6, false});
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    for (int32_t base : {int32_t(kCodeBase), int32_t(0x80005000), int32_t(0x8000F000)}) {
        rig.section_addresses[0] = base;
        r(rig.ctx, 4) = 8;
        EXPECT_EQ(rig.run(out.functions[0]), 0) << calls.stop_message;
        EXPECT_EQ(r(rig.ctx, 3), 3u) << std::hex << base;
    }
}

TEST(LiveLinking, EntryAndReturnHooks) {
    Rig rig;
    rig.build({{"f", {beq(4, 0, 3), nop, jr(31), nop, jr(31), nop}}});
    rig.base_inputs.entry_func_hooks = {{0, 11}};
    rig.base_inputs.return_func_hooks = {{0, 22}};
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    for (uint64_t v : {0ull, 1ull}) {  // both returns call the return hook
        calls.hooks.clear();
        r(rig.ctx, 4) = v;
        ASSERT_EQ(rig.run(out.functions[0]), 0);
        EXPECT_EQ(calls.hooks, (std::vector<uint64_t>{11, 22}));
    }
}

void count_import(uint8_t*, vantic_context* ctx) {
    calls.import_calls++;
    ctx->r2 += 10;
}

// Three calls of import 0 and one of a game function, each a relocated jal.
N64Vantic::Context& build_imports(Rig& rig) {
    N64Vantic::Context& ctx = rig.build({{"f", {jal(0), nop, jal(0), nop, jal(0), nop, jal(0), nop, jr(31), nop}}});
    ctx.import_symbols.push_back({});
    ctx.import_symbols[0].name = "imported";
    ctx.reference_symbols.push_back({"game_fn", 2, 0x40, true});
    for (uint32_t k = 0; k < 3; ++k) {
        ctx.sections[0].relocs.push_back({kCodeBase + 8 * k, 0, 0, N64Vantic::import_section_index, 4, true});
    }
    ctx.sections[0].relocs.push_back({kCodeBase + 24, 0x40, 0, 2, 4, true});
    return ctx;
}

TEST(LiveLinking, ImportPatchedAtEveryCallSiteAndGameCallsBound) {
    Rig rig;
    build_imports(rig);
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    EXPECT_EQ(out.import_jumps_by_index.count(0), 3u);
    ASSERT_EQ(out.num_reference_symbol_jumps(), 1u);
    EXPECT_EQ(out.get_reference_symbol_jump_details(0).section_index, 2u);
    EXPECT_EQ(out.get_reference_symbol_jump_details(0).section_offset, 0x40u);
    out.populate_import_symbol_jumps(7, &count_import);  // no such import: nothing changes
    out.populate_import_symbol_jumps(0, &count_import);
    out.set_reference_symbol_jump(0, &count_import);
    EXPECT_TRUE(x64emit::no_writable_executable_mapping());
    ASSERT_EQ(rig.run(out.functions[0]), 0);
    EXPECT_EQ(calls.import_calls, 4);
    EXPECT_EQ(r(rig.ctx, 2), 40u);
}

TEST(LiveLinkingDeathTest, UnboundCallsNameTheirTarget) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Rig rig;
    build_imports(rig);
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    EXPECT_EXIT(rig.run(out.functions[0]), ::testing::ExitedWithCode(1), "Call to import 0, which was never bound");
    out.populate_import_symbol_jumps(0, &count_import);
    EXPECT_EXIT(rig.run(out.functions[0]), ::testing::ExitedWithCode(1),
                "game function at offset 0x40 of section 2, which was never bound");
}

TEST(LiveLinkingDeathTest, SyscallWithoutHandlerStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Rig rig;
    rig.build({{"f", {syscall_(), jr(31), nop}}});
    LiveGeneratorOutput out = rig.translate();
    ASSERT_TRUE(out.good);
    EXPECT_EXIT(rig.run(out.functions[0]), ::testing::ExitedWithCode(1), "syscall at 0x80001000");
}

TEST(LiveLinking, DroppedOrReplacedOutputsGiveTheirCodeToLaterTranslations) {
    Rig rig;
    rig.build({{"f", {addiu(2, 0, 5), jr(31), nop}}});
    void* code = nullptr;
    {
        LiveGeneratorOutput out = rig.translate();
        ASSERT_TRUE(out.good);
        code = out.code;
    }
    LiveGeneratorOutput again = rig.translate();
    ASSERT_TRUE(again.good);
    EXPECT_EQ(again.code, code);
    LiveGeneratorOutput other = rig.translate();
    EXPECT_NE(other.code, code);
    again = std::move(other);
    EXPECT_EQ(rig.translate().code, code);
    ASSERT_EQ(rig.run(again.functions[0]), 0);
    EXPECT_EQ(r(rig.ctx, 2), 5u);
}

void extended(uint8_t* rdram, vantic_context* ctx, uint64_t arg) {
    calls.shim_args.push_back(arg);
    ctx->r5 = reinterpret_cast<uint64_t>(rdram);
}

TEST(LiveLinking, ShimPassesItsArgument) {
    Rig rig;
    N64Vantic::ShimFunction shim(&extended, 7);
    EXPECT_TRUE(x64emit::no_writable_executable_mapping());
    ASSERT_NE(shim.func, nullptr);
    ASSERT_EQ(rig.run(shim.func), 0);
    EXPECT_EQ(calls.shim_args, (std::vector<uint64_t>{7}));
    EXPECT_EQ(rig.ctx.r5, reinterpret_cast<uint64_t>(rig.rdram));
}

TEST(LiveLinking, MovedOutputTakesEverything) {
    Rig rig;
    rig.build({{"sw", switch_code()}}, switch_table());
    LiveGeneratorOutput source = rig.translate();
    ASSERT_TRUE(source.good);
    LiveGeneratorOutput target;
    target = std::move(source);
    EXPECT_FALSE(source.good);
    EXPECT_EQ(source.code, nullptr);
    EXPECT_TRUE(source.functions.empty());
    EXPECT_TRUE(source.jump_tables.empty());
    EXPECT_TRUE(source.string_literals.empty());
    ASSERT_TRUE(target.good);
    r(rig.ctx, 4) = 4;
    ASSERT_EQ(rig.run(target.functions[0]), 0);
    EXPECT_EQ(r(rig.ctx, 3), 2u);
}

TEST(LiveLinking, BranchOutsideTheFunctionFailsTheBlock) {
    Rig rig;
    rig.build({{"f", {beq(4, 0, 40), nop, jr(31), nop}}});
    LiveGeneratorOutput out = rig.translate();
    EXPECT_FALSE(out.good);
    EXPECT_EQ(out.code, nullptr);
}

TEST(LiveLinking, DecoderAfterInit) {
    N64Vantic::live_vanticiler_init();
    using Id = rabbitizer::InstrId::UniqueId;
    EXPECT_EQ(rabbitizer::InstructionCpu(or_(2, 4, 0), kCodeBase).getUniqueId(), Id::cpu_or);
    EXPECT_EQ(rabbitizer::InstructionCpu(subu(2, 0, 4), kCodeBase).getUniqueId(), Id::cpu_negu);
}

}  // namespace
}  // namespace live_test
