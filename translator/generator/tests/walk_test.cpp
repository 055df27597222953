/*
 * Runs the function walk over small hand-encoded MIPS functions and checks what it asks of a
 * generator. make_context builds the section and the functions, and walk translates function 0
 * with a recorder that turns generator calls into strings. The tests then compare those strings,
 * the captured error text, the list of new statics or the text written to the output stream. The
 * last test calls resolve_jal directly, without a walk.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "mips_encode.h"
#include "translator/generator/generator.h"

using namespace N64Vantic;

namespace {
using namespace mips_encode;

// Records the walk's calls by name, with the argument that matters for the checks.
class Recorder : public Generator {
public:
    // Mutable because the generator's methods are const, yet have to record.
    mutable std::vector<std::string> calls;
    void add(std::string s) const { calls.push_back(std::move(s)); }
    void process_binary_op(const BinaryOp&, const InstructionContext& c) const override {
        // An addiu into $a0 is recorded as "binary r4", so an expected list can tell which
        // instruction was translated at which point.
        add("binary r" + std::to_string(c.rt) + (c.reloc_type ? " reloc" : ""));
    }
    void process_unary_op(const UnaryOp&, const InstructionContext&) const override { add("unary"); }
    void process_store_op(const StoreOp&, const InstructionContext&) const override { add("store"); }
    void emit_function_start(const std::string& n, size_t) const override { add("start " + n); }
    void emit_function_end() const override { add("end"); }
    void emit_function_call_lookup(uint32_t) const override { add("lookup"); }
    void emit_function_call_by_register(int) const override { add("callreg"); }
    void emit_function_call_reference_symbol(const Context&, uint16_t s, size_t i, uint32_t) const override {
        // The section index and the symbol index are both kept, so that the relocation test can
        // check which symbol was called.
        add("callref " + std::to_string(s) + " " + std::to_string(i));
    }
    void emit_function_call(const Context& c, size_t i) const override { add("call " + c.functions[i].name); }
    void emit_named_function_call(const std::string& n) const override { add("callnamed " + n); }
    void emit_goto(const std::string& t) const override { add("goto " + t); }
    void emit_label(const std::string& l) const override { add("label " + l); }
    void emit_jtbl_addend_declaration(const JumpTable&, int) const override { add("addend"); }
    void emit_branch_condition(const ConditionalBranchOp&, const InstructionContext&) const override { add("if"); }
    void emit_branch_close() const override { add("endif"); }
    void emit_switch(const Context&, const JumpTable&, int) const override { add("switch"); }
    // Keeps the label and leaves out the case number.
    void emit_case(int i, const std::string& l) const override { add("case " + l); }
    void emit_switch_error(uint32_t, uint32_t) const override { add("switcherror"); }
    void emit_switch_close() const override { add("endswitch"); }
    void emit_return(const Context&, size_t) const override { add("return"); }
    void emit_check_fr(int) const override { add("checkfr"); }
    void emit_check_nan(int, bool) const override { add("checknan"); }
    void emit_cop0_status_read(int) const override { add("cop0r"); }
    void emit_cop0_status_write(int) const override { add("cop0w"); }
    void emit_cop1_cs_read(int) const override { add("cop1r"); }
    void emit_cop1_cs_write(int) const override { add("cop1w"); }
    void emit_muldiv(rabbitizer::InstrId::UniqueId, int, int, uint64_t, uint32_t) const override { add("muldiv"); }
    void emit_syscall(uint32_t) const override { add("syscall"); }
    void emit_do_break(uint32_t) const override { add("break"); }
    void emit_pause_self() const override { add("pause"); }
    void emit_trigger_event(uint32_t i) const override { add("event " + std::to_string(i)); }
    void emit_comment(const std::string&) const override {}
};

// One relocatable section at 0x80001000 holding the test function and a callee at 0x80001100.
Context make_context(std::vector<uint32_t> words) {
    // The section spans 0x80001000 to 0x80001200 and g starts 0x100 bytes in, so the test function
    // must stay within 64 words to remain clear of it. Addresses past it that have no function,
    // such as 0x80001080, are still inside the section.
    configure_decoder();
    Context ctx;
    Section s;
    s.ram_addr = 0x80001000;
    s.size = 0x200;
    s.relocatable = true;
    ctx.sections.push_back(s);
    Function f;
    f.vram = 0x80001000;
    f.name = "f";
    for (uint32_t w : words) f.words.push_back(be(w));
    ctx.functions.push_back(f);
    Function g;
    g.vram = 0x80001100;
    g.name = "g";
    g.words = {be(jr_ra), 0};
    ctx.functions.push_back(g);
    // These indices follow the order of the two push_back calls above. walk relies on f being 0,
    // and ResolveJal expects 1 for g.
    ctx.functions_by_vram[f.vram].push_back(0);
    ctx.functions_by_vram[g.vram].push_back(1);
    return ctx;
}

struct Result {
    bool ok;
    std::vector<std::string> calls;
    std::string err;
};

// An empty span of statics means that the walk has nowhere to note new static functions. Just
// stderr is captured, since these tests look for errors.
Result walk(const Context& ctx, std::span<std::vector<uint32_t>> statics) {
    Recorder r;
    std::ostringstream out;
    testing::internal::CaptureStderr();
    bool ok = vanticile_function_custom(r, ctx, 0, out, statics, true);
    return {ok, r.calls, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(Walk, CallDelaySlotAndAfterLabel) {
    // jal g ; addiu $a0,$zero,1 ; jr $ra ; nop
    Context ctx = make_context({jal(0x80001100), i_type(9, 0, 4, 1), jr_ra, nop});
    // The addiu in the delay slot is recorded twice: once before the call, where it runs, and once
    // at its own place for code that might branch to it. After the call, the goto leads over that
    // second copy.
    Result r = walk(ctx, {});
    // Stops the test here with the error text, as comparing the calls of a failed walk would tell
    // nothing more.
    ASSERT_TRUE(r.ok) << r.err;
    // The return's delay slot (nop) adds no generator call.
    std::vector<std::string> expected = {"start f",   "binary r4",     "call g", "goto after_0",
                                         "binary r4", "label after_0", "return", "end"};
    EXPECT_EQ(r.calls, expected);
}

TEST(Walk, NewStaticNeedsAList) {
    // jal into the section where no function starts.
    Context ctx = make_context({jal(0x80001080), nop, jr_ra, nop});
    // 0x80001080 lies in the section but starts no function, so the jal asks for a new static
    // function. Without a list to put it in, the walk has to fail.
    Result live = walk(ctx, {});
    EXPECT_FALSE(live.ok);
    EXPECT_NE(live.err.find("new static functions cannot be created here"), std::string::npos) << live.err;

    // The outer vector is indexed by section, so one entry serves section 0.
    std::vector<std::vector<uint32_t>> statics(1);
    Result c = walk(ctx, statics);
    ASSERT_TRUE(c.ok) << c.err;
    // The list receives the target address, and the call goes by a name made of the section index
    // and that address.
    EXPECT_EQ(statics[0], std::vector<uint32_t>{0x80001080});
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "callnamed static_0_80001080"), c.calls.end());
}

TEST(Walk, RelocationsOnCalls) {
    // The jal in the code names g, so a recorded import call or event shows that the relocation
    // takes precedence over the encoded address. Each relocation sits at 0x80001000, the address
    // of the jal itself. call_or_error is one recorded call when ok is set, and otherwise a part
    // of the error text.
    struct Case {
        const char* what;
        Reloc reloc;
        bool ok;
        const char* call_or_error;
    } cases[] = {
        {"import",
         {.address = 0x80001000,
          .symbol_index = 0,
          .target_section = import_section_index,
          .type = 4,
          .reference_symbol = true},
         true,
         "callref 65533 0"},
        {"event",
         {.address = 0x80001000,
          .symbol_index = 0,
          .target_section = event_section_index,
          .type = 4,
          .reference_symbol = true},
         true,
         "event 0"},
        {"import index out of range",
         {.address = 0x80001000,
          .symbol_index = 9,
          .target_section = import_section_index,
          .type = 4,
          .reference_symbol = true},
         false,
         "names symbol 9, which does not exist"},
        {"reference without symbol",
         {.address = 0x80001000, .target_section = 3, .type = 2, .reference_symbol = true},
         false,
         "Reference relocation without a symbol"},
        {"wrong type",
         {.address = 0x80001000,
          .symbol_index = 0,
          .target_section = import_section_index,
          .type = 5,
          .reference_symbol = true},
         false,
         "Unsupported reloc type 5 on jal instruction in f"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the relocation is added to the context's section.
        Context ctx = make_context({jal(0x80001100), nop, jr_ra, nop});
        ctx.add_dependency("dep");
        // One import and one event symbol exist, each with index 0, so symbol 9 is out of range.
        ctx.add_import_symbol("imp", 0);
        ctx.add_event_symbol("ev");
        ctx.sections[0].relocs.push_back(c.reloc);
        Result r = walk(ctx, {});
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), c.call_or_error), r.calls.end()) << c.what;
        } else {
            EXPECT_NE(r.err.find(c.call_or_error), std::string::npos) << c.what << ": " << r.err;
        }
    }
}

TEST(Walk, LikelyBranchSkipsDelaySlot) {
    // beql $a0,$zero,+2 ; addiu $v0,$zero,1 ; addiu $v0,$zero,2 ; jr $ra ; nop
    Context ctx = make_context({i_type(20, 4, 0, 2), i_type(9, 0, 2, 1), i_type(9, 0, 2, 2), jr_ra, nop});
    // The offset 2 counts from the delay slot at word 1, so the target is word 3 at 0x8000100C.
    // The first "binary r2" is the slot on the taken path, inside the if. When the branch is not
    // taken, the goto to skip_0 leads over the slot's second copy to word 2, so the slot does not
    // run.
    Result r = walk(ctx, {});
    ASSERT_TRUE(r.ok) << r.err;
    std::vector<std::string> expected = {
        "start f",   "if",           "binary r2", "goto L_8000100C",  "endif",  "goto skip_0",
        "binary r2", "label skip_0", "binary r2", "label L_8000100C", "return", "end"};
    EXPECT_EQ(r.calls, expected);
}

TEST(Walk, JumpTableSwitch) {
    // lui $at,%hi(tbl); addu $at,$at,$t6; lw $t6,%lo(tbl)($at); jr $t6; nop; (3 cases) ; jr $ra; nop
    // The table sits in the code image right after the function.
    std::vector<uint32_t> words = {i_type(15, 0, 1, 0x8000),
                                   (1u << 21) | (14u << 16) | (1u << 11) | 0x21,
                                   i_type(35, 1, 14, 0x1020),
                                   (14u << 21) | 8u,
                                   nop,
                                   i_type(9, 0, 2, 1),
                                   i_type(9, 0, 2, 2),
                                   jr_ra,
                                   nop};
    Context ctx = make_context(words);
    // The walk reads the table from the code image, so this test has to supply one. The
    // instructions still come from the function's own words.
    ctx.rom.assign(0x1100, 0);
    // This places 0x80001000 at image offset 0x1000, so the table at 0x80001020, loaded through
    // 0x8000 in the upper half plus 0x1020, is read at offset 0x1020.
    ctx.functions[0].rom = 0x1000;
    // Writes a word with its highest byte first: 0x80001014 becomes 80 00 10 14.
    auto put = [&](uint32_t off, uint32_t v) {
        for (int b = 0; b < 4; b++) ctx.rom[off + b] = uint8_t(v >> (24 - 8 * b));
    };
    // The three entries lead to words 5, 6 and 7 of the function, which are the two addiu and the
    // jr $ra.
    put(0x1020, 0x80001014);
    put(0x1024, 0x80001018);
    put(0x1028, 0x8000101C);
    put(0x102C, 0x90000000);  // outside the function: ends the table
    Result r = walk(ctx, {});
    ASSERT_TRUE(r.ok) << r.err;
    auto has = [&](const std::string& s) { return std::find(r.calls.begin(), r.calls.end(), s) != r.calls.end(); };
    EXPECT_TRUE(has("addend"));
    EXPECT_TRUE(has("switch"));
    EXPECT_TRUE(has("case L_80001014"));
    EXPECT_TRUE(has("case L_8000101C"));
    // The entry that ends the table must not become a case itself.
    EXPECT_FALSE(has("case L_90000000"));

    // A table read past the end of the code image ends there instead of reading outside it.
    ctx.rom.resize(0x1024);
    Result cut = walk(ctx, {});
    ASSERT_TRUE(cut.ok) << cut.err;
    // The image now ends at 0x1024, which leaves room for the four bytes of one entry from 0x1020.
    EXPECT_EQ(std::count_if(cut.calls.begin(), cut.calls.end(), [](auto& s) { return s.starts_with("case "); }), 1);
    ctx.rom.resize(0x1010);
    // Now the image ends before the table starts. Not even one entry can be read, and the walk has
    // to fail instead of making an empty switch.
    EXPECT_FALSE(walk(ctx, {}).ok);
}

TEST(Walk, StubbedTracedAndTextHooks) {
    Context ctx = make_context({i_type(9, 0, 2, 1), jr_ra, nop});
    ctx.trace_mode = true;
    // A stubbed function keeps its start and end but none of its instructions, so neither the
    // addiu nor the return is recorded.
    ctx.functions[0].stubbed = true;
    Recorder r;
    std::ostringstream out;
    ASSERT_TRUE(vanticile_function_custom(r, ctx, 0, out, {}, true));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"start f", "end"}));
    // The recorder writes no text of its own, so what is in the stream comes from the walk itself.
    EXPECT_EQ(out.str(), "    TRACE_ENTRY()\n");

    ctx.trace_mode = false;
    ctx.functions[0].stubbed = false;
    // Hooks are keyed by instruction index: -1 stands for the entry, and 1 for the jr $ra behind
    // the addiu.
    ctx.functions[0].text_hooks[-1] = "entry_hook();";
    ctx.functions[0].text_hooks[1] = "before_return();";
    // A new recorder and stream keep the trace text of the first run out of the checks below.
    Recorder r2;
    std::ostringstream out2;
    ASSERT_TRUE(vanticile_function_custom(r2, ctx, 0, out2, {}, true));
    const std::string text = out2.str();
    // Position 0 means that the entry hook comes before any other text, indented by four spaces
    // and ended by a newline.
    EXPECT_EQ(text.find("    entry_hook();\n"), 0u) << text;
    EXPECT_NE(text.find("    before_return();\n"), std::string::npos) << text;
}

TEST(Walk, ResolveJal) {
    // Section 0 [0x80001000, +0x200) relocatable; sections 1 and 2 fixed, both with a function at 0x80005000;
    // section 3 relocatable with a function at 0x80006000; an empty function at 0x8F000000 in section 1.
    Context ctx = make_context({jr_ra, nop});
    // The repeated base is intended: sections 1 and 2 share one address range, so a call there
    // from section 0 has two candidates.
    for (uint32_t base : {0x80005000u, 0x80005000u, 0x80006000u}) {
        Section s;
        s.ram_addr = base;
        s.size = 0x100;
        s.relocatable = base == 0x80006000u;
        ctx.sections.push_back(s);
    }
    // Returns the index the new function got. f and g already hold 0 and 1, so in1 is 2, in3 is 4
    // and patch is 5.
    auto add = [&](uint32_t vram, uint16_t section, size_t words) {
        Function f;
        f.vram = vram;
        f.section_index = section;
        f.words.assign(words, 0);
        ctx.functions_by_vram[vram].push_back(ctx.functions.size());
        ctx.functions.push_back(f);
        return ctx.functions.size() - 1;
    };
    size_t in1 = add(0x80005000, 1, 2);
    add(0x80005000, 2, 2);
    size_t in3 = add(0x80006000, 3, 2);
    size_t patch = add(0x8F000000, 1, 0);
    add(0x80007000, 1, 0);  // no words and not in the 0x8F range: never a match

    // The index counts just for Match and is a filler in the other rows. The rows for 0x80005000
    // and 0x80006000 ask for the same target from different sections, since the answer depends on
    // who is calling.
    struct Case {
        size_t section;
        uint32_t target;
        JalResolution result;
        size_t index;
    } cases[] = {
        {0, 0x80001100, JalResolution::Match, 1},      // g, in the asking section
        {0, 0x80001080, JalResolution::NewStatic, 0},  // inside the section, no function starts there
        {0, 0x80005000, JalResolution::Ambiguous, 0},  // two fixed sections have it
        {1, 0x80005000, JalResolution::Match, in1},    // the asking section's own wins
        {0, 0x80006000, JalResolution::NoMatch, 0},    // relocatable other sections are skipped
        {3, 0x80006000, JalResolution::Match, in3},
        {0, 0x8F000000, JalResolution::Match, patch},  // empty, but in the 0x8F range
        {0, 0x80007000, JalResolution::NoMatch, 0},
        {0, 0x90000000, JalResolution::NoMatch, 0},
    };
    for (const Case& c : cases) {
        // A value that no function has, so a Match that leaves the index unwritten cannot pass by
        // chance.
        size_t index = 12345;
        EXPECT_EQ(resolve_jal(ctx, c.section, c.target, index), c.result) << std::hex << c.target;
        if (c.result == JalResolution::Match) {
            EXPECT_EQ(index, c.index) << std::hex << c.target;
        }
    }
    ctx.use_lookup_for_all_function_calls = true;
    size_t index = 0;
    // The same call matched g in the first row above. With the flag set, the match is not even
    // looked for.
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80001100, index), JalResolution::Ambiguous);
}
