// Function frames, calls, labels, branches, switches, returns and the runtime services.
#include <fmt/format.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/platform/log.h"
#include "live_operands.h"

namespace N64Vantic {

using namespace live;
using namespace Xbyak::util;

namespace {

// Stands in for a missing syscall handler, as the game module's own syscall does.
void missing_syscall_handler(uint8_t*, vantic_context*, int32_t instruction_vram) {
    platform::log::print(platform::log::Area::Untagged, "syscall at 0x%08X", static_cast<unsigned>(instruction_vram));
    std::exit(1);
}

template <typename F>
const void* host(F* fn) {
    return reinterpret_cast<const void*>(fn);
}

// The assembler's first buffer: a mod's block of a few tens of KiB is then written without growing and copying it.
constexpr size_t kFirstBufferBytes = 64 * 1024;

void pass_rdram_and_context(CodeGenerator& a) {
    a.mov(Regs::arg0, Regs::s0);
    a.mov(Regs::arg1, Regs::s1);
}

}  // namespace

LiveGenerator::LiveGenerator(size_t num_functions, const LiveGeneratorInputs& in)
    : compiler(std::make_unique<x64emit::Emitter>(kFirstBufferBytes)),
      inputs(in),
      context(std::make_unique<LiveGeneratorContext>()) {
    context->func_labels.assign(num_functions, nullptr);
    context->func_emitted.assign(num_functions, false);
    if (inputs.syscall_handler == nullptr) inputs.syscall_handler = &missing_syscall_handler;
}

LiveGenerator::~LiveGenerator() = default;

// Runs one emission step; an encoding the assembler refuses marks the translation as failed.
// Every step forgets which registers the host registers held; the step itself may read it from `prev`. Steps of
// control flow start with every register widened.
// `known`: the registers sign-extended before the step's instruction, if it has one; `settle_first` false for the
// steps that keep narrow registers where they can (labels, gotos, branches).
template <typename F>
void guarded_at(bool& errored, x64emit::Emitter* compiler, LiveGeneratorContext& c, uint64_t known, bool settle_first,
                F&& step) {
    c.prev = std::exchange(c.cache, RegCache{});
    if (errored || compiler == nullptr) return;
    try {
        if (!bind_pending_labels(*compiler, c, known)) {
            errored = true;
            return;
        }
        if (settle_first) settle(compiler->as(), c.pins);
        step();
    } catch (const Xbyak::Error&) {
        errored = true;
    }
}

template <typename F>
void guarded(bool& errored, x64emit::Emitter* compiler, LiveGeneratorContext& c, F&& step) {
    guarded_at(errored, compiler, c, 0, true, std::forward<F>(step));
}

namespace {

// Calls the hook registered for a function, if it has one; false where a hook is set but nothing can run it.
bool call_func_hook(x64emit::Emitter& compiler, const LiveGeneratorInputs& inputs,
                    const std::unordered_map<size_t, size_t>& hooks, size_t func_index) {
    auto it = hooks.find(func_index);
    if (it == hooks.end()) return true;
    if (inputs.run_hook == nullptr) return false;
    CodeGenerator& a = compiler.as();
    pass_rdram_and_context(a);
    a.mov(Regs::arg2, uint64_t(it->second));
    compiler.call_host(host(inputs.run_hook));
    return true;
}

// Calls a host routine from translated code. The pinned guest registers go to the context before and come back
// after, since the routine may read or change any of them; `setup` loads the arguments. False when the inputs lack
// the routine, which fails the block.
template <typename Setup>
bool call_host_routine(x64emit::Emitter& compiler, Pins& pins, const void* routine, Setup&& setup) {
    if (routine == nullptr) return false;
    CodeGenerator& a = compiler.as();
    flush_pins(a, pins);
    setup(a);
    compiler.call_host(routine);
    reload_pins(a, pins);
    return true;
}

// Chains a jump through `via`, leaving `narrow` narrow, to the jumps waiting for `target` to be bound.
void wait_for(LiveGeneratorContext& c, WalkLabel& target, x64emit::Label& via, uint32_t narrow) {
    const int at = int(c.forward_jumps.size());
    c.forward_jumps.push_back({&via, narrow, -1});
    if (target.first_forward < 0) {
        target.first_forward = at;
        ++c.waiting_targets;
    } else {
        c.forward_jumps[target.last_forward].next = at;
    }
    target.last_forward = at;
}

// The number spelt by `digits` in the base, when they are its only spelling (no sign, no leading zero in decimal,
// no lower-case hex digit), so that two names never share a number. At most eight hex or five decimal digits (the
// walk numbers its labels from 0 per function, and tables by number grow to the largest).
bool parse_number(std::string_view digits, uint32_t base, uint32_t& number) {
    const size_t most = base == 16 ? 8 : 5;
    if (digits.empty() || digits.size() > most || (base == 10 && digits.size() > 1 && digits[0] == '0')) return false;
    number = 0;
    for (const char ch : digits) {
        uint32_t d = 0;
        if (ch >= '0' && ch <= '9') {
            d = uint32_t(ch - '0');
        } else if (base == 16 && ch >= 'A' && ch <= 'F') {
            d = uint32_t(ch - 'A' + 10);
        } else {
            return false;
        }
        if (d >= base) return false;
        number = number * base + d;
    }
    return true;
}

// The slot for label number `n` in a table by number, grown as needed.
int& numbered_slot(std::vector<int>& table, uint32_t n) {
    if (n >= table.size()) table.resize(size_t(n) + 1, -1);
    return table[n];
}

// Asks the host for the code at the address in arg0 and calls it.
void call_looked_up(x64emit::Emitter& compiler, const LiveGeneratorInputs& inputs) {
    compiler.call_host(host(inputs.get_function));
    pass_rdram_and_context(compiler.as());
    compiler.as().call(rax);
}

}  // namespace

void LiveGenerator::emit_function_start(const std::string& function_name, size_t func_index) const {
    guarded(errored, compiler.get(), *context, [&] {
        LiveGeneratorContext& c = *context;
        if (c.in_function || func_index >= c.func_labels.size() || c.func_emitted[func_index]) {
            errored = true;
            return;
        }
        c.in_function = true;
        c.function_name = function_name;
        c.forward_jumps.clear();
        c.waiting_targets = 0;
        c.widen_stubs.clear();
        if (c.func_labels[func_index] == nullptr) c.func_labels[func_index] = &compiler->new_label();
        compiler->bind(*c.func_labels[func_index]);
        c.func_emitted[func_index] = true;
        enter_frame(*compiler);
        if (!call_func_hook(*compiler, inputs, inputs.entry_func_hooks, func_index)) errored = true;
        reload_pins(compiler->as(), c.pins);
    });
}

void LiveGenerator::emit_return(const Context&, size_t func_index) const {
    guarded(errored, compiler.get(), *context, [&] {
        flush_pins(compiler->as(), context->pins);
        if (!call_func_hook(*compiler, inputs, inputs.return_func_hooks, func_index)) {
            errored = true;
            return;
        }
        leave_frame(*compiler);
        context->cache.after_jump = true;
    });
}

void LiveGenerator::emit_function_end() const {
    guarded(errored, compiler.get(), *context, [&] {
        LiveGeneratorContext& c = *context;
        if (!c.in_function || c.labels.unplaced != 0 || c.cur_branch_jump != nullptr) {
            errored = true;
            return;
        }
        if (c.waiting_targets != 0) {
            errored = true;
            return;
        }
        // Code that runs past the last instruction returns instead of falling into the next function.
        flush_pins(compiler->as(), context->pins);
        leave_frame(*compiler);
        for (const WidenStub& s : c.widen_stubs) {
            compiler->bind(*s.via);
            for (int n = 1; n < 32; ++n) {
                if ((s.widen >> n) & 1) x64emit::quick::sign_extend32(compiler->as(), c.pins.reg(n), c.pins.reg(n));
            }
            compiler->jmp(*s.target);
        }
        c.widen_stubs.clear();
        for (size_t s = 0; s < c.switch_case_labels.size(); ++s) {
            c.unlinked_jump_tables.emplace_back(std::move(c.switch_case_labels[s]), c.pending_jump_tables[s]);
        }
        c.switch_case_labels.clear();
        c.pending_jump_tables.clear();
        c.labels.reset(0, 0);
        c.dead_at.clear();
        c.pins = Pins{};
        c.in_function = false;
    });
}

void LiveGenerator::emit_function_call_lookup(uint32_t addr) const {
    guarded(errored, compiler.get(), *context, [&] {
        if (inputs.get_function == nullptr) {
            errored = true;
            return;
        }
        CodeGenerator& a = compiler->as();
        flush_pins(compiler->as(), context->pins);
        a.mov(Regs::arg0.cvt32(), addr);
        call_looked_up(*compiler, inputs);
        reload_pins(a, context->pins);
    });
}

void LiveGenerator::emit_function_call_by_register(int reg) const {
    guarded(errored, compiler.get(), *context, [&] {
        if (inputs.get_function == nullptr) {
            errored = true;
            return;
        }
        CodeGenerator& a = compiler->as();
        flush_pins(compiler->as(), context->pins);
        load_gpr(a, context->pins, Regs::arg0, reg);
        call_looked_up(*compiler, inputs);
        reload_pins(a, context->pins);
    });
}

void LiveGenerator::emit_function_call(const Context&, size_t function_index) const {
    guarded(errored, compiler.get(), *context, [&] {
        LiveGeneratorContext& c = *context;
        if (function_index >= c.func_labels.size()) {
            errored = true;
            return;
        }
        if (c.func_labels[function_index] == nullptr) c.func_labels[function_index] = &compiler->new_label();
        flush_pins(compiler->as(), context->pins);
        pass_rdram_and_context(compiler->as());
        compiler->call_label(*c.func_labels[function_index]);
        reload_pins(compiler->as(), c.pins);
        c.inner_calls.push_back({function_index});
    });
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) const {
    guarded(errored, compiler.get(), *context, [&] {
        LiveGeneratorContext& c = *context;
        SlotCall call;
        call.stub = &compiler->new_label();
        call.slot = compiler->add_slot(*call.stub);
        call.is_import = section_index == import_section_index;
        call.import_index = symbol_index;
        call.details = {section_index, target_section_offset};
        flush_pins(compiler->as(), context->pins);
        pass_rdram_and_context(compiler->as());
        call.call_offset = compiler->call_slot(call.slot);
        reload_pins(compiler->as(), c.pins);
        c.slot_calls.push_back(call);
    });
}

void LiveGenerator::emit_named_function_call(const std::string&) const { errored = true; }

void LiveGenerator::emit_goto(const std::string& target) const {
    guarded_at(errored, compiler.get(), *context, 0, false, [&] {
        LiveGeneratorContext& c = *context;
        int instruction = -1;
        WalkLabel& target_label = c.labels.labels[c.labels.find_or_add(target, *compiler, instruction)];
        // A label already bound takes the registers that may stay narrow there; one still ahead decides when it is
        // bound (see `ForwardJump`).
        if (!target_label.bound) {
            x64emit::Label& via = compiler->new_label();
            wait_for(c, target_label, via, c.pins.narrow);
            compiler->jmp(via);
            c.cache.after_jump = true;
            return;
        }
        for (uint32_t rest = c.pins.narrow & ~target_label.narrow & ~uint32_t(1); rest != 0; rest &= rest - 1) {
            widen(compiler->as(), c.pins, std::countr_zero(rest));
        }
        compiler->jmp(*target_label.label);
        c.cache.after_jump = true;
    });
}

void LiveGenerator::emit_label(const std::string& label_name) const {
    // Placed now, bound by the next step (with any other labels placed here).
    LiveGeneratorContext& c = *context;
    c.prev = std::exchange(c.cache, RegCache{});
    if (errored || !compiler) return;
    int instruction = -1;
    const int index = c.labels.find_or_add(label_name, *compiler, instruction);
    WalkLabel& label = c.labels.labels[index];
    if (label.placed) return;  // the first place stays
    label.placed = true;
    --c.labels.unplaced;
    const uint32_t dead = instruction >= 0 && size_t(instruction) < c.dead_at.size() ? c.dead_at[instruction] : 0;
    c.pending_dead = c.pending_binds.empty() ? dead : c.pending_dead & dead;
    c.pending_binds.push_back(index);
}

namespace {

BinaryOpType inverse(BinaryOpType t) {
    using B = BinaryOpType;
    switch (t) {
        case B::Equal:
            return B::NotEqual;
        case B::NotEqual:
            return B::Equal;
        case B::Less:
            return B::GreaterEq;
        case B::LessEq:
            return B::Greater;
        case B::Greater:
            return B::LessEq;
        default:
            return B::Less;
    }
}

// Jumps to `target` when the flags of a comparison say `t` holds.
void jump_if(x64emit::Emitter& e, BinaryOpType t, bool is_signed, x64emit::Label& target) {
    using B = BinaryOpType;
    using C = x64emit::Cond;
    switch (t) {
        case B::Equal:
            e.jcc(C::E, target);
            break;
        case B::NotEqual:
            e.jcc(C::NE, target);
            break;
        case B::Less:
            e.jcc(is_signed ? C::L : C::B, target);
            break;
        case B::LessEq:
            e.jcc(is_signed ? C::LE : C::BE, target);
            break;
        case B::Greater:
            e.jcc(is_signed ? C::G : C::A, target);
            break;
        default:
            e.jcc(is_signed ? C::GE : C::AE, target);
            break;
    }
}

}  // namespace

void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    guarded_at(errored, compiler.get(), *context, ctx.sign_extended_gprs, false, [&] {
        LiveGeneratorContext& c = *context;
        using B = BinaryOpType;
        using U = UnaryOpType;
        const U c0 = op.operands.input_ops[0], c1 = op.operands.input_ops[1];
        const Loc la = locate(op.operands.inputs[0], ctx, true);
        const Loc lb = locate(op.operands.inputs[1], ctx, true);
        const bool bad_place = [&] {
            for (const Loc* l : {&la, &lb}) {
                if (l->place != Place::Imm && l->place != Place::Gpr && l->place != Place::Cond) return true;
                if (is_lent(c.pins, *l)) return true;
            }
            return false;
        }();
        if (c.cur_branch_jump != nullptr || (c0 != U::None && c0 != U::ToS64) || c1 != U::None || bad_place ||
            ctx.reloc_type != 0 || op.comparison < B::Equal || op.comparison > B::GreaterEq) {
            errored = true;
            return;
        }
        CodeGenerator& a = compiler->as();
        x64emit::Label& skip = compiler->new_label();
        // Jump over the taken path when the condition is false.
        const bool against_zero = lb.place == Place::Imm && lb.imm == 0;
        if (against_zero && la.place == Place::Gpr && la.n > 0 && la.n == c.prev.flags_gpr &&
            (op.comparison == B::Equal || op.comparison == B::NotEqual)) {
            // The register was set just before by a comparison or an operation whose flags are still there.
            if (c.prev.flags_zero) {
                jump_if(*compiler, inverse(op.comparison), false, skip);
            } else {
                const B when = op.comparison == B::NotEqual ? inverse(c.prev.flags_type) : c.prev.flags_type;
                jump_if(*compiler, when, c.prev.flags_signed, skip);
            }
            c.cur_branch_jump = &skip;
            c.branch_narrow = c.pins.narrow;
            return;
        }
        // Registers known to be sign-extended compare as 32-bit values, narrow or not.
        auto known = [&](const Loc& l) {
            return l.place == Place::Imm || (l.place == Place::Gpr && ((ctx.sign_extended_gprs >> l.n) & 1) != 0);
        };
        const bool low = known(la) && known(lb);
        auto read = [&](const Loc& l, const Reg64& scratch) {
            return low ? input_reg_low(a, c.pins, l, scratch, c.prev) : input_reg(a, c.pins, l, scratch, c.prev);
        };
        // A second register kept in the context is compared in memory.
        const bool in_memory = lb.place == Place::Gpr && lb.n > 0 && !c.pins.pinned(lb.n) && c.prev.rax != lb.n;
        const Reg64 y = lb.place == Place::Imm || in_memory ? rcx : read(lb, rcx);
        const Reg64 x = read(la, rax);
        if (against_zero) {
            low ? a.test(x.cvt32(), x.cvt32()) : a.test(x, x);
        } else if (lb.place == Place::Imm) {
            low ? a.cmp(x.cvt32(), uint32_t(int32_t(lb.imm))) : a.cmp(x, uint32_t(int32_t(lb.imm)));
        } else if (in_memory) {
            low ? a.cmp(x.cvt32(), a.dword[Regs::s1 + kGprOffset + 8 * lb.n]) : a.cmp(x, gpr_at(a, lb.n));
        } else {
            low ? a.cmp(x.cvt32(), y.cvt32()) : a.cmp(x, y);
        }
        jump_if(*compiler, inverse(op.comparison), c0 == U::ToS64, skip);
        c.cur_branch_jump = &skip;
        c.branch_narrow = c.pins.narrow;
    });
}

void LiveGenerator::emit_branch_close() const {
    const bool taken_path_jumped = context->cache.after_jump;
    guarded_at(errored, compiler.get(), *context, 0, false, [&] {
        LiveGeneratorContext& c = *context;
        if (c.cur_branch_jump == nullptr) {
            errored = true;
            return;
        }
        CodeGenerator& a = compiler->as();
        if (taken_path_jumped) {
            // Only the jump over the taken path arrives here, with the registers as they were there.
            c.pins.narrow = c.branch_narrow;
            compiler->bind(*c.cur_branch_jump);
        } else {
            // Both paths arrive: a register narrow on both stays narrow (its value is the sign extension of its
            // low half either way); each path widens the others of its own.
            const uint32_t taken = c.pins.narrow, both = taken & c.branch_narrow;
            c.pins.narrow = taken & ~both;
            settle(a, c.pins);
            x64emit::Label& join = compiler->new_label();
            if ((c.branch_narrow & ~both) != 0) compiler->jmp(join);
            compiler->bind(*c.cur_branch_jump);
            c.pins.narrow = c.branch_narrow & ~both;
            settle(a, c.pins);
            compiler->bind(join);
            c.pins.narrow = both;
        }
        c.cur_branch_jump = nullptr;
    });
}

namespace {

// Where a jump leaving the registers in `narrow` narrow goes to reach `target`: the target itself where it takes
// them so, else a label of its own, bound at the target or at a stub widening the others once the target is bound.
x64emit::Label& jump_via(x64emit::Emitter& e, LiveGeneratorContext& c, WalkLabel& target, uint32_t narrow) {
    if (target.bound && (narrow & ~target.narrow) == 0) return *target.label;
    x64emit::Label& via = e.new_label();
    if (target.bound) {
        c.widen_stubs.push_back({&via, target.label, narrow & ~target.narrow});
    } else {
        wait_for(c, target, via, narrow);
    }
    return via;
}

}  // namespace

size_t LiveGenerator::branch_free_region(size_t index) const {
    LiveGeneratorContext& c = *context;
    if (errored || !c.in_function || c.cur_branch_jump != nullptr || index >= c.plan_scratch.words.size()) return 0;
    return plan_select(c.plan_scratch, c.dead_at, index, c.select, c.select_scratch);
}

void LiveGenerator::emit_branch_free_region(size_t index) const {
    guarded(errored, compiler.get(), *context, [&] {
        LiveGeneratorContext& c = *context;
        if (c.select.entry != index || c.select.merge <= index) {
            errored = true;
            return;
        }
        emit_select(compiler->as(), c.pins, c.select, c.select_scratch);
    });
}

void LiveGenerator::emit_switch(const Context& ctx, const JumpTable& jtbl, int reg) const {
    guarded_at(errored, compiler.get(), *context, 0, false, [&] {
        LiveGeneratorContext& c = *context;
        if (jtbl.entries.empty() || jtbl.section_index >= ctx.sections.size() || inputs.switch_error == nullptr) {
            errored = true;
            return;
        }
        CodeGenerator& a = compiler->as();
        // The cases take the narrow registers as they are here, the switch's own too (it is extended on its way
        // into rax); a case that needs some widened gets a stub.
        if (c.pins.pinned(reg) && c.pins.is_narrow(reg)) {
            x64emit::quick::sign_extend32(a, rax, c.pins.reg(reg));
        } else {
            load_gpr(a, c.pins, rax, reg);
        }
        std::unordered_map<uint32_t, x64emit::Label*> vias;
        std::vector<x64emit::Label*> entries;
        entries.reserve(jtbl.entries.size());
        for (uint32_t target : jtbl.entries) {
            auto [via, fresh] = vias.try_emplace(target, nullptr);
            if (fresh) {
                int instruction = -1;
                const int index = c.labels.find_or_add(fmt::format("L_{:08X}", target), *compiler, instruction);
                via->second = &jump_via(*compiler, c, c.labels.labels[index], c.pins.narrow);
            }
            entries.push_back(via->second);
        }
        c.switch_case_labels.push_back(std::move(entries));
        auto& array = c.jump_tables.emplace_back(std::make_unique<uint64_t[]>(jtbl.entries.size()));
        c.pending_jump_tables.push_back(array.get());

        const Section& section = ctx.sections[jtbl.section_index];
        if (section.relocatable) {
            size_t entry = jtbl.section_index;
            if (!inputs.original_section_indices.empty()) {
                if (entry >= inputs.original_section_indices.size()) {
                    errored = true;
                    return;
                }
                entry = inputs.original_section_indices[entry];
            }
            if (inputs.section_addresses == nullptr) {
                errored = true;
                return;
            }
            // The section's current address is read each time, so the section may move after translation.
            a.mov(rcx, reinterpret_cast<uint64_t>(inputs.section_addresses + entry));
            a.movsxd(rcx, a.dword[rcx]);
            const uint32_t distance = jtbl.vram - section.ram_addr;
            if (distance != 0) a.add(rcx, int32_t(distance));
            a.sub(rax, rcx);
        } else {
            a.sub(rax, int32_t(jtbl.vram));
        }
        x64emit::Label& error = compiler->new_label();
        a.cmp(rax, uint32_t(4 * jtbl.entries.size()));
        compiler->jcc(x64emit::Cond::AE, error);
        a.shr(rax, 2);
        compiler->jump_through_table(array.get(), rax);
        auto& name = c.string_literals.emplace_back(std::make_unique<char[]>(c.function_name.size() + 1));
        std::memcpy(name.get(), c.function_name.c_str(), c.function_name.size() + 1);
        c.switch_error_jumps.push_back({jtbl.jr_vram, jtbl.vram, &error, name.get(), c.pins});
    });
}

void LiveGenerator::emit_cop0_status_read(int reg) const {
    guarded(errored, compiler.get(), *context, [&] {
        if (reg == 0) return;
        errored = !call_host_routine(*compiler, context->pins, host(inputs.cop0_status_read),
                                     [](CodeGenerator& a) { a.mov(Regs::arg0, Regs::s1); });
        if (!errored) store_gpr(compiler->as(), context->pins, reg, rax);
    });
}

void LiveGenerator::emit_cop0_status_write(int reg) const {
    guarded(errored, compiler.get(), *context, [&] {
        Pins& pins = context->pins;
        errored = !call_host_routine(*compiler, pins, host(inputs.cop0_status_write), [&](CodeGenerator& a) {
            load_gpr(a, pins, Regs::arg1, reg);
            a.mov(Regs::arg1.cvt32(), Regs::arg1.cvt32());
            a.mov(Regs::arg0, Regs::s1);
        });
    });
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) const {
    guarded(errored, compiler.get(), *context, [&] {
        errored = !call_host_routine(*compiler, context->pins, host(inputs.syscall_handler), [&](CodeGenerator& a) {
            pass_rdram_and_context(a);
            a.mov(Regs::arg2.cvt32(), instr_vram);
        });
    });
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) const {
    guarded(errored, compiler.get(), *context, [&] {
        errored = !call_host_routine(*compiler, context->pins, host(inputs.do_break),
                                     [&](CodeGenerator& a) { a.mov(Regs::arg0.cvt32(), instr_vram); });
    });
}

void LiveGenerator::emit_pause_self() const {
    guarded(errored, compiler.get(), *context, [&] {
        errored = !call_host_routine(*compiler, context->pins, host(inputs.pause_self),
                                     [](CodeGenerator& a) { a.mov(Regs::arg0, Regs::s0); });
    });
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) const {
    guarded(errored, compiler.get(), *context, [&] {
        const uint32_t event = event_index + inputs.base_event_index;
        errored = !call_host_routine(*compiler, context->pins, host(inputs.trigger_event), [&](CodeGenerator& a) {
            pass_rdram_and_context(a);
            a.mov(Regs::arg2.cvt32(), event);
        });
    });
}

void WalkLabelTable::reset(uint32_t function_vram, size_t instructions) {
    labels.clear();
    by_instruction.assign(instructions, -1);
    by_skip.clear();
    by_after.clear();
    by_name.clear();
    vram = function_vram;
    unplaced = 0;
}

int WalkLabelTable::find_or_add(const std::string& name, x64emit::Emitter& e, int& instruction) {
    instruction = -1;
    const std::string_view view(name);
    int* slot = nullptr;
    uint32_t n = 0;
    if (view.size() == 10 && view.starts_with("L_") && parse_number(view.substr(2), 16, n)) {
        const uint32_t offset = n - vram;
        if (n != 0 && offset % 4 == 0 && offset / 4 < by_instruction.size()) {
            instruction = int(offset / 4);
            slot = &by_instruction[offset / 4];
        }
    } else if (view.starts_with("skip_") && parse_number(view.substr(5), 10, n)) {
        slot = &numbered_slot(by_skip, n);
    } else if (view.starts_with("after_") && parse_number(view.substr(6), 10, n)) {
        slot = &numbered_slot(by_after, n);
    }
    if (slot == nullptr) slot = &by_name.try_emplace(name, -1).first->second;
    if (*slot < 0) {
        *slot = int(labels.size());
        labels.push_back({&e.new_label()});
        ++unplaced;
    }
    return *slot;
}

namespace live {

bool bind_pending_labels(x64emit::Emitter& e, LiveGeneratorContext& c, uint64_t known) {
    if (c.pending_binds.empty()) return true;
    try {
        uint32_t keep = 0;
        for (uint32_t may = uint32_t(known | c.pending_dead) & ~uint32_t(1); may != 0; may &= may - 1) {
            if (c.pins.pinned(std::countr_zero(may))) keep |= may & -may;
        }
        c.pending_dead = 0;
        // Only narrow registers change, in ascending order as before.
        for (uint32_t rest = c.pins.narrow & ~keep & ~uint32_t(1); rest != 0; rest &= rest - 1) {
            widen(e.as(), c.pins, std::countr_zero(rest));
        }
        for (const int index : c.pending_binds) {
            WalkLabel& label = c.labels.labels[index];
            e.bind(*label.label);
            label.bound = true;
            label.narrow = keep;
            if (label.first_forward < 0) continue;
            for (int j = label.first_forward; j >= 0; j = c.forward_jumps[j].next) {
                const ForwardJump& jump = c.forward_jumps[j];
                const uint32_t extra = jump.narrow & ~keep;
                if (extra == 0) {
                    e.bind(*jump.via);
                } else {
                    c.widen_stubs.push_back({jump.via, label.label, extra});
                }
            }
            label.first_forward = label.last_forward = -1;
            --c.waiting_targets;
        }
        c.pending_binds.clear();
        // Jumps arriving later may leave any of these narrow.
        c.pins.narrow = keep;
    } catch (const Xbyak::Error&) {
        return false;
    }
    return true;
}

}  // namespace live

}  // namespace N64Vantic
