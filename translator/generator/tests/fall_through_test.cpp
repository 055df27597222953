// Functions whose code runs on past their last word: the walk continues into the function behind them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "mips_encode.h"
#include "translator/generator/generator.h"

using namespace N64Vantic;

namespace {
using namespace mips_encode;

// Together these load 0x80001010 into $t9 without any jump, so a function made of them runs on
// past its last word.
const uint32_t lui_t9 = i_type(15, 0, 25, 0x8000);
const uint32_t addiu_t9 = i_type(9, 25, 25, 0x1010);
// beq $a0, $zero, back to the first instruction (offset counted from the delay slot)
uint32_t beq_a0_back(int words_from_start) { return i_type(4, 4, 0, uint16_t(-(words_from_start + 1))); }
// j to an address inside the first 256 MiB segment of the function
uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x3FFFFFF); }

// Keeps the calls, gotos, labels and returns: the shape of control flow, nothing else.
class FlowRecorder : public Generator {
public:
    // Mutable because the generator's methods are const, yet have to record.
    mutable std::vector<std::string> calls;
    void add(std::string s) const { calls.push_back(std::move(s)); }
    void process_binary_op(const BinaryOp&, const InstructionContext&) const override { add("op"); }
    void process_unary_op(const UnaryOp&, const InstructionContext&) const override { add("op"); }
    void process_store_op(const StoreOp&, const InstructionContext&) const override {}
    void emit_function_start(const std::string&, size_t) const override {}
    void emit_function_end() const override { add("end"); }
    void emit_function_call_lookup(uint32_t a) const override { add(fmt::format("lookup {:08X}", a)); }
    void emit_function_call_by_register(int) const override { add("callreg"); }
    void emit_function_call_reference_symbol(const Context&, uint16_t, size_t, uint32_t) const override {}
    void emit_function_call(const Context& c, size_t i) const override { add("call " + c.functions[i].name); }
    void emit_named_function_call(const std::string& n) const override { add("callnamed " + n); }
    void emit_goto(const std::string& t) const override { add("goto " + t); }
    void emit_label(const std::string& l) const override { add("label " + l); }
    void emit_jtbl_addend_declaration(const JumpTable&, int) const override {}
    void emit_branch_condition(const ConditionalBranchOp&, const InstructionContext&) const override { add("if"); }
    void emit_branch_close() const override { add("endif"); }
    void emit_switch(const Context&, const JumpTable&, int) const override {}
    void emit_case(int, const std::string&) const override {}
    void emit_switch_error(uint32_t, uint32_t) const override {}
    void emit_switch_close() const override {}
    void emit_return(const Context&, size_t) const override { add("return"); }
    void emit_check_fr(int) const override {}
    void emit_check_nan(int, bool) const override {}
    void emit_cop0_status_read(int) const override {}
    void emit_cop0_status_write(int) const override {}
    void emit_cop1_cs_read(int) const override {}
    void emit_cop1_cs_write(int) const override {}
    void emit_muldiv(rabbitizer::InstrId::UniqueId, int, int, uint64_t, uint32_t) const override {}
    void emit_syscall(uint32_t) const override {}
    void emit_do_break(uint32_t) const override {}
    void emit_pause_self() const override {}
    void emit_trigger_event(uint32_t) const override {}
    void emit_comment(const std::string&) const override {}
};

// Function f at 0x80001000 holding `words`, `gap` words of nops, then function g (jr $ra; nop), in one section
// whose image holds them all; h at 0x80001100 is a call target.
Context make_context(const std::vector<uint32_t>& words, size_t gap, bool with_g = true) {
    // Lays out the image as f, gap, g, nops up to offset 0x100, then h. f must stay the first
    // function added, since walk translates index 0.
    configure_decoder();
    Context ctx;
    std::vector<uint32_t> image = words;
    image.insert(image.end(), gap, nop);
    // Two words and a gap of two put g at 0x80001000 + 16 = 0x80001010, the address the padded
    // case expects in its message.
    const uint32_t g_vram = 0x80001000 + uint32_t(4 * image.size());
    image.insert(image.end(), {jr_ra, nop});
    // Fills up to 64 words so that h lands at 0x80001100. The words, the gap and g must fit into
    // these 64, or the resize would cut them off.
    image.resize(0x100 / 4, nop);
    image.insert(image.end(), {jr_ra, nop});
    for (uint32_t w : image) {
        // The image is stored with the highest byte of each word first, as the N64 has it.
        for (int k = 3; k >= 0; --k) ctx.rom.push_back(uint8_t(w >> (8 * k)));
    }
    Section s;
    s.ram_addr = 0x80001000;
    s.size = uint32_t(4 * image.size());
    ctx.sections.push_back(s);
    auto add = [&](const char* name, uint32_t vram, std::vector<uint32_t> ws) {
        Function f;
        f.vram = vram;
        // The section's image starts at offset 0 of rom, so a function's offset there is its
        // distance from the section start.
        f.rom = vram - s.ram_addr;
        f.name = name;
        for (uint32_t w : ws) f.words.push_back(be(w));
        // The index is taken before the function is appended, when the size is still the position
        // it will get.
        ctx.functions_by_vram[vram].push_back(ctx.functions.size());
        ctx.functions.push_back(f);
    };
    add("f", 0x80001000, words);
    // Without g its two words stay in the image, but no function is registered at their address,
    // which is what the failing case needs.
    if (with_g) add("g", g_vram, {jr_ra, nop});
    add("h", 0x80001100, {jr_ra, nop});
    return ctx;
}

// err holds stderr followed by stdout, so one search finds a message on either.
struct Result {
    bool ok;
    std::vector<std::string> calls;
    std::string err;
};

Result walk(const Context& ctx) {
    FlowRecorder r;
    std::ostringstream out;
    // Both streams are captured because the note about continuing and the errors need not share
    // one. Each capture has to be ended by its matching Get call before the next walk starts a new
    // one.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // One list of new statics for the one section.
    std::vector<std::vector<uint32_t>> statics(1);
    bool ok = vanticile_function_custom(r, ctx, 0, out, statics, false);
    std::string info = testing::internal::GetCapturedStdout();
    return {ok, r.calls, testing::internal::GetCapturedStderr() + info};
}

}  // namespace

TEST(FallThrough, ContinuesIntoTheNextFunctionOrFails) {
    using V = std::vector<std::string>;
    // An empty list of calls marks a case in which the walk must fail. In the call case the slot
    // is recorded before the call, and again at its own place, which the goto to after_0 jumps
    // over. In the case of the shared slot, beq_a0_back(-3) gives offset 2, counted from word 1,
    // and so leads to word 3 at 0x8000100C. That word is the slot of the j: it appears once before
    // the goto and once behind its label, from where control runs on into g.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        size_t gap;
        bool with_g;
        V calls;              // expected when the walk succeeds
        const char* message;  // expected on stdout or stderr
    } cases[] = {
        {"lui/addiu stub",
         {lui_t9, addiu_t9},
         0,
         true,
         {"op", "op", "call g", "return", "end"},
         "[Info] Function f continues into g at 0x80001008"},
        {"stub behind padding",
         {lui_t9, addiu_t9},
         2,
         true,
         {"op", "op", "call g", "return", "end"},
         "continues into g at 0x80001010"},
        {"call and its delay slot last",
         {jal(0x80001100), lui_t9},
         0,
         true,
         {"op", "call h", "goto after_0", "op", "label after_0", "call g", "return", "end"},
         "continues into g"},
        {"not-taken branch last",
         {lui_t9, beq_a0_back(1), nop},
         0,
         true,
         {"label L_80001000", "op", "if", "goto L_80001000", "endif", "call g", "return", "end"},
         "continues into g"},
        {"return last", {lui_t9, jr_ra, nop}, 0, true, {"op", "return", "end"}, ""},
        {"jump whose delay slot is also a branch target",
         {beq_a0_back(-3), nop, j(0x80001000), lui_t9},
         0,
         true,
         {"label L_80001000", "if", "goto L_8000100C", "endif", "op", "goto L_80001000", "label L_8000100C", "op",
          "call g", "return", "end"},
         "continues into g"},
        {"branch as the last word",
         {lui_t9, beq_a0_back(1)},
         0,
         true,
         {},
         "Function f ends with a branch at 0x80001004 whose delay slot lies in g"},
        {"nothing behind",
         {lui_t9, addiu_t9},
         0,
         false,
         {},
         "Function f runs past its end into no function (0x80001008), where no function starts"},
    };
    // Each case gets its own context, so nothing registered for one is seen by the next.
    for (const Case& c : cases) {
        const Context ctx = make_context(c.words, c.gap, c.with_g);
        const Result r = walk(ctx);
        EXPECT_EQ(r.ok, !c.calls.empty()) << c.what << "\n" << r.err;
        if (!c.calls.empty()) {
            // The order is compared too, not just the set of calls: a slot recorded behind its
            // call would fail here.
            EXPECT_EQ(r.calls, c.calls) << c.what;
        }
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
        // A failing walk has to name the function as well as give the reason.
        if (!r.ok) {
            EXPECT_NE(r.err.find("Error in vanticiling f"), std::string::npos) << c.what;
        }
    }
}

// Where calls go through the run-time lookup for every target, so does the continuation.
TEST(FallThrough, LookupForAllCalls) {
    Context ctx = make_context({lui_t9, addiu_t9}, 0);
    // g is still registered at 0x80001008, right behind the two words, so a recorded lookup shows
    // that the flag takes precedence over the match. The return still follows it, as it does after
    // a direct call.
    ctx.use_lookup_for_all_function_calls = true;
    const Result r = walk(ctx);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"op", "op", "lookup 80001008", "return", "end"}));
}
