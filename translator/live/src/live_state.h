// Working state of the live generator and the register and operand conventions its emitters share.
//
// Register roles in generated code: s0 the rdram pointer, s1 the register context, s2 the floating-point
// condition value, s3 hi, s4 lo (unless the function lends them to guest registers, see `Pins`). A guest address a
// is at host byte rdram + (u32)(a + 0x80000000): the sum is taken in 32 bits, so no register value reaches outside
// the 4 GiB window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/x64_emitter/emitter.h"
#include "base/x64_emitter/quick_forms.h"
#include "translator/live/live_generator.h"

namespace N64Vantic {

struct InnerCall {
    size_t target_func_index = 0;
};

// Guest registers kept in host registers for a whole function. Writes go to the host register only; the pinned
// registers are written to the context before every call, host call and return, and reloaded from it after every
// call. Hi, lo and the float condition have host registers of their own, which a function may lend to pins:
// `hilo_lent` keeps hi and lo in the function's frame instead (for functions where other registers are used more);
// `cond_lent` is set only where nothing uses the condition, and the generator refuses any use of it then.
//
// A 32-bit operation leaves its pinned output narrow: only the low 32 bits of the host register are right and the
// register's value is their sign extension. Readers that need all 64 bits widen it in place first; every label,
// jump, call and return sees no narrow register (`settle`), so all paths into a label agree.
struct Pins {
    std::array<int8_t, 32> home;  // per guest register: its host register index, -1 when it lives in the context only
    uint32_t narrow = 0;          // per guest register: its host register holds only the low 32 bits
    bool hilo_lent = false;
    bool cond_lent = false;
    Pins() { home.fill(-1); }
    bool pinned(int n) const { return home[n & 31] >= 0; }
    bool is_narrow(int n) const { return (narrow >> (n & 31)) & 1; }
    void set_narrow(int n, bool on) {
        const uint32_t bit = uint32_t(1) << (n & 31);
        narrow = on ? narrow | bit : narrow & ~bit;
    }
    Xbyak::Reg64 reg(int n) const { return Xbyak::Reg64(home[n & 31]); }
};

struct SwitchErrorJump {
    uint32_t instr_vram = 0;
    uint32_t jtbl_vram = 0;
    x64emit::Label* jump = nullptr;
    const char* function_name = nullptr;
    Pins pins;  // of the function that jumps here
};

// A call through a slot: the slot and its stub, which names the call when it runs unbound.
struct SlotCall {
    size_t slot = 0;
    size_t call_offset = 0;
    x64emit::Label* stub = nullptr;
    bool is_import = false;
    size_t import_index = 0;
    ReferenceJumpDetails details;
};

// Which general register rax still holds from the instruction just before (-1: none). Values are always stored
// to the context as well; this only saves reloading it. Anything that emits a label, a jump or a call forgets it.
// The flags may also still hold the comparison whose 0/1 result an instruction just wrote to `flags_gpr`, or (with
// `flags_zero`) tell whether the value it just wrote there is zero, so that a branch on that register right behind
// it can jump on the flags.
struct RegCache {
    int rax = -1;
    // rax and rdx still hold lo and hi, written by a multiply or divide with only operations into kept registers since.
    bool hilo_ready = false;
    // rdx still holds hi: kept only across moves and integer operations, which leave rdx alone.
    bool hi_in_rdx = false;
    int flags_gpr = -1;
    BinaryOpType flags_type = BinaryOpType::Equal;
    bool flags_signed = false;
    bool flags_zero = false;
    // After a 32-bit addition or subtraction of registers, the carry flag is `sltu c, carry_out, n` (addu) or
    // `sltu c, n, carry_out` (subu, n the minuend) for each input n in `carry_ins` that the output did not replace.
    int carry_out = -1;
    uint32_t carry_ins = 0;
    bool carry_sub = false;
    bool after_jump = false;  // the step ended in an unconditional jump or return: nothing falls through
};

// A jump to a label not bound yet. It leaves its narrow registers as they are and goes through a label of its own,
// bound at the target once the target knows which registers may stay narrow there. The jumps waiting for one
// target are chained by `next` (an index into `forward_jumps`, -1 at the end).
struct ForwardJump {
    x64emit::Label* via = nullptr;
    uint32_t narrow = 0;
    int next = -1;
};

// A label the walk names in the function being emitted: placed once by `emit_label`, perhaps jumped to before.
struct WalkLabel {
    x64emit::Label* label = nullptr;
    bool placed = false;
    bool bound = false;
    uint32_t narrow = 0;     // once bound: the registers that may stay narrow there
    int first_forward = -1;  // the jumps waiting for it to be bound, in order (see `ForwardJump`)
    int last_forward = -1;
};

// The walk's labels of one function, found by name without hashing strings: address labels inside the function
// by instruction number, the numbered "skip_" and "after_" labels by their number, any other name in a map.
struct WalkLabelTable {
    std::vector<WalkLabel> labels;
    std::vector<int> by_instruction;  // index into `labels`, -1 for none
    std::vector<int> by_skip;
    std::vector<int> by_after;
    std::unordered_map<std::string, int> by_name;
    uint32_t vram = 0;
    int unplaced = 0;  // labels jumped to and not placed yet

    // Starts a function of `instructions` instructions at vram.
    void reset(uint32_t function_vram, size_t instructions);
    // The label of this name, made (unplaced) when new; `instruction` is set to its instruction number for an
    // address label inside the function, else to -1.
    int find_or_add(const std::string& name, x64emit::Emitter& e, int& instruction);
};

// A forward jump whose target takes fewer narrow registers: it widens the others out of line, then goes on.
struct WidenStub {
    x64emit::Label* via = nullptr;
    x64emit::Label* target = nullptr;
    uint32_t widen = 0;
};

// Per-instruction working lists of `plan_function`, each word decoded once into them; kept for the next function.
struct PlanScratch {
    std::vector<uint32_t> words;  // byte-swapped
    std::vector<int64_t> target;  // the instruction a branch or jump goes to, -1 for none or outside
    std::vector<uint8_t> delay;   // has a delay slot
    std::vector<uint64_t> use, def, live;
    std::vector<std::array<int64_t, 2>> next;
    std::vector<uint8_t> leaves;
    std::vector<uint64_t> weight;
    std::vector<std::array<int64_t, 2>> succ;
    std::vector<std::pair<size_t, size_t>> loops;
    std::vector<uint8_t> reaches;
    std::vector<uint8_t> branched_to;  // some branch or jump of the function goes to the instruction
    bool may_switch = false;           // a jr through a register other than ra: it may reach any instruction
};

// A short forward region of pure integer operations and branches, all of whose paths meet at one instruction,
// translated without branches: each path's values are worked out once (shared where paths agree), then every
// register the region changes takes the value of the path that ran, picked by conditional moves.
struct SelectNode {
    uint8_t op = 0;   // a `SelectOp`
    int8_t reg = -1;  // a leaf: the register's value at the region's entry
    int16_t a = -1, b = -1;
    int32_t imm = 0;       // a constant's value, a shift's amount
    bool boolean = false;  // always 0 or 1
};

// A conditional move of a region: when `predicate` (a 0/1 node) is 1, output number `output` takes `value`.
struct SelectMove {
    int16_t predicate = -1;
    uint8_t output = 0;
    int16_t value = -1;
};

struct SelectPlan {
    size_t entry = 0, merge = 0;  // instruction numbers: the first branch, and where every path meets
    std::vector<SelectNode> nodes;
    std::vector<int8_t> outputs;    // registers the region changes that are live where the paths meet
    std::vector<int16_t> defaults;  // per output: its value on the last path
    std::vector<SelectMove> moves;  // for the other paths, grouped by predicate
};

// One event on a region's path: an operation at an instruction, or a branch's test with its outcome.
struct SelectEvent {
    uint32_t index = 0;
    int8_t taken = -1;  // -1: the operation at `index`; else the branch at `index` and whether it was taken
};

// Storage the search for regions and their emission keep from one branch to the next, so that refusing a branch
// or emitting a region allocates nothing once it has grown.
struct SelectScratch {
    std::vector<SelectEvent> events;       // the path being followed
    std::vector<SelectEvent> path_events;  // the paths found, one after another
    std::vector<size_t> path_ends;         // where each path ends in `path_events`
    std::vector<uint32_t> on_path;         // instructions on the path being followed
    std::vector<uint32_t> branches;        // the branches the region runs
    std::vector<std::array<int16_t, 32>> finals;
    std::vector<std::pair<int, bool>> outcomes;  // each path's branch tests, one path after another
    std::vector<size_t> outcome_starts;          // where each path's tests start in `outcomes`, and the end
    std::vector<int> class_of;
    std::vector<uint8_t> needed, kept;
    // The emission's register allocation.
    std::vector<int> place, last_use, uses, pool;
    std::vector<uint8_t> free_reg;
    std::vector<std::pair<int, int>> borrowed;
};

struct LiveGeneratorContext {
    std::string function_name;
    WalkLabelTable labels;
    std::vector<x64emit::Label*> func_labels;
    std::vector<bool> func_emitted;
    std::vector<InnerCall> inner_calls;
    // Per switch, where each table entry jumps: the case's label, or a label of its own that reaches it (see
    // `ForwardJump`), since the switch leaves its narrow registers as they are.
    std::vector<std::vector<x64emit::Label*>> switch_case_labels;
    std::vector<std::pair<std::vector<x64emit::Label*>, uint64_t*>> unlinked_jump_tables;
    std::vector<uint64_t*> pending_jump_tables;
    std::vector<SlotCall> slot_calls;
    std::vector<SwitchErrorJump> switch_error_jumps;
    x64emit::Label* cur_branch_jump = nullptr;
    bool in_function = false;
    Pins pins;
    // Labels placed since the last step: they are bound by the next one, which knows which registers are
    // sign-extended there, and may then stay narrow across the label (`WalkLabel::narrow`). Indices into `labels`.
    std::vector<int> pending_binds;
    // Registers dead at every pending label (their values are never read, so they may be narrow there too), from
    // `dead_at` by the instruction the label names.
    uint32_t pending_dead = 0;
    uint32_t vram = 0;
    std::vector<uint32_t> dead_at;
    std::vector<uint8_t> hilo_dead_after;  // from `plan_function`, by instruction
    PlanScratch plan_scratch;
    SelectPlan select;             // the region `branch_free_region` found last
    SelectScratch select_scratch;  // the storage of its search
    uint32_t branch_narrow = 0;    // the narrow registers where the open branch jumps over its taken path
    std::vector<ForwardJump> forward_jumps;
    int waiting_targets = 0;             // labels with forward jumps waiting
    std::vector<WidenStub> widen_stubs;  // emitted at the end of the function
    RegCache cache;
    RegCache prev;  // the cache as it was before the current step
    // Owned here until `finish` hands them to the output.
    std::vector<std::unique_ptr<uint64_t[]>> jump_tables;
    std::vector<std::unique_ptr<char[]>> string_literals;
};

namespace live {

using x64emit::Regs;
using Xbyak::CodeGenerator;
using Xbyak::Reg32;
using Xbyak::Reg64;

constexpr int kGprOffset = 0;
constexpr int kFprOffset = 256;
constexpr int kFOddOffset = 528;
constexpr uint32_t kBias = 0x80000000u;
// The frame below the saved registers: lo and hi of a function that keeps them there, and alignment.
constexpr int kFrameSize = 24;
constexpr int kLoSlot = 0;
constexpr int kHiSlot = 8;

inline Xbyak::Address gpr_at(CodeGenerator& a, int n) { return a.qword[Regs::s1 + kGprOffset + 8 * n]; }
inline Xbyak::Address fpr_at(CodeGenerator& a, int n) { return a.qword[Regs::s1 + kFprOffset + 8 * n]; }

// Sign-extends a narrow pinned register in place.
inline void widen(CodeGenerator& a, Pins& pins, int n) {
    if (!pins.pinned(n) || !pins.is_narrow(n)) return;
    x64emit::quick::sign_extend32(a, pins.reg(n), pins.reg(n));
    pins.set_narrow(n, false);
}

// Widens every narrow register: before labels, jumps, calls and returns.
inline void settle(CodeGenerator& a, Pins& pins) {
    for (int n = 1; n < 32; ++n) widen(a, pins, n);
}

// Loads general register n (64 bits) into dst; register 0 reads as 0.
inline void load_gpr(CodeGenerator& a, Pins& pins, const Reg64& dst, int n) {
    n &= 31;
    if (n == 0) {
        a.xor_(dst.cvt32(), dst.cvt32());
    } else if (pins.pinned(n)) {
        widen(a, pins, n);
        if (pins.reg(n).getIdx() != dst.getIdx()) x64emit::quick::move64(a, dst, pins.reg(n));
    } else {
        x64emit::quick::load64(a, dst, Regs::s1, kGprOffset + 8 * n);
    }
}

// Stores a 64-bit value to general register n; register 0 ignores writes.
inline void store_gpr(CodeGenerator& a, Pins& pins, int n, const Reg64& src) {
    n &= 31;
    if (n == 0) return;
    if (!pins.pinned(n)) {
        x64emit::quick::store64(a, Regs::s1, kGprOffset + 8 * n, src);
        return;
    }
    pins.set_narrow(n, false);
    if (pins.reg(n).getIdx() != src.getIdx()) x64emit::quick::move64(a, pins.reg(n), src);
}

// Writes every pinned register to the context, where calls, host services and the caller read it. Narrow ones are
// widened in place but stay marked, since this may run on one path of a branch only.
inline void flush_pins(CodeGenerator& a, const Pins& pins) {
    for (int n = 1; n < 32; ++n) {
        if (!pins.pinned(n)) continue;
        if (pins.is_narrow(n)) x64emit::quick::sign_extend32(a, pins.reg(n), pins.reg(n));
        x64emit::quick::store64(a, Regs::s1, kGprOffset + 8 * n, pins.reg(n));
    }
}

// Reloads every pinned register from the context (after a call that may have changed or clobbered them).
inline void reload_pins(CodeGenerator& a, const Pins& pins) {
    for (int n = 1; n < 32; ++n) {
        if (pins.pinned(n)) x64emit::quick::load64(a, pins.reg(n), Regs::s1, kGprOffset + 8 * n);
    }
}

// The function frame: the emitter's frame plus rbp, with the stack kept 16-byte aligned for calls.
inline void enter_frame(x64emit::Emitter& e) {
    e.enter();
    e.as().push(Xbyak::util::rbp);
    e.as().sub(Xbyak::util::rsp, kFrameSize);
}

// Binds the pending labels here. Registers `known` to be sign-extended (on every path to this point) may stay
// narrow across them; the others are widened first. False when the assembler fails.
bool bind_pending_labels(x64emit::Emitter& e, LiveGeneratorContext& c, uint64_t known);

// Plans a function of these (big-endian) words at vram: the registers to pin; per instruction, the general
// registers dead before it (on every path from there each is written before anything reads it, calls, returns,
// host services and exits reading every register); and whether lo (bit 0) and hi (bit 1) are dead after it
// (written again before anything reads them). Nothing is said for delay slots. The outputs and the scratch are
// resized, so that planning allocates nothing once they have grown.
void plan_function(const std::vector<uint32_t>& words, uint32_t vram, PlanScratch& scratch, Pins& pins,
                   std::vector<uint32_t>& dead_at, std::vector<uint8_t>& hilo_dead_after);

// The instructions from `entry` on that form a region to translate without branches (0: none), with its plan.
// `d` and `dead_at` are those `plan_function` made for the function.
size_t plan_select(const PlanScratch& d, const std::vector<uint32_t>& dead_at, size_t entry, SelectPlan& plan);
size_t plan_select(const PlanScratch& d, const std::vector<uint32_t>& dead_at, size_t entry, SelectPlan& plan,
                   SelectScratch& scratch);
// Emits a planned region; every pinned register is wide before.
void emit_select(CodeGenerator& a, Pins& pins, const SelectPlan& plan, SelectScratch& scratch);

inline void leave_frame(x64emit::Emitter& e) {
    e.as().add(Xbyak::util::rsp, kFrameSize);
    e.as().pop(Xbyak::util::rbp);
    e.leave_return();
}

}  // namespace live

}  // namespace N64Vantic
