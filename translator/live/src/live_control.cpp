// Function frames, calls, labels, branches, switches, returns and the runtime services.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        if (!c.in_function || !c.pending_jumps.empty() || c.cur_branch_jump != nullptr) {
            errored = true;
            return;
        }
        if (!c.forward_jumps.empty()) {
            errored = true;
            return;
        }
        // Code that runs past the last instruction returns instead of falling into the next function.
        flush_pins(compiler->as(), context->pins);
        leave_frame(*compiler);
        for (const WidenStub& s : c.widen_stubs) {
            compiler->bind(*s.via);
            for (int n = 1; n < 32; ++n) {
                if ((s.widen >> n) & 1) compiler->as().movsxd(c.pins.reg(n), c.pins.reg(n).cvt32());
            }
            compiler->as().jmp(*s.target, CodeGenerator::T_NEAR);
        }
        c.widen_stubs.clear();
        for (size_t s = 0; s < c.switch_case_labels.size(); ++s) {
            c.unlinked_jump_tables.emplace_back(std::move(c.switch_case_labels[s]), c.pending_jump_tables[s]);
        }
        c.switch_case_labels.clear();
        c.pending_jump_tables.clear();
        c.labels.clear();
        c.label_narrow.clear();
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
        auto [it, inserted] = c.labels.try_emplace(target, nullptr);
        if (inserted) {
            it->second = &compiler->new_label();
            c.pending_jumps[target]++;
        }
        // A label already bound takes the registers that may stay narrow there; one still ahead decides when it is
        // bound (see `ForwardJump`).
        auto bound = c.label_narrow.find(it->second);
        if (bound == c.label_narrow.end()) {
            x64emit::Label& via = compiler->new_label();
            c.forward_jumps[it->second].push_back({&via, c.pins.narrow});
            compiler->as().jmp(via, CodeGenerator::T_NEAR);
            c.cache.after_jump = true;
            return;
        }
        for (int n = 1; n < 32; ++n) {
            if (!((bound->second >> n) & 1)) widen(compiler->as(), c.pins, n);
        }
        compiler->as().jmp(*it->second, CodeGenerator::T_NEAR);
        c.cache.after_jump = true;
    });
}

void LiveGenerator::emit_label(const std::string& label_name) const {
    // Placed now, bound by the next step (with any other labels placed here).
    LiveGeneratorContext& c = *context;
    c.prev = std::exchange(c.cache, RegCache{});
    if (errored || !compiler) return;
    auto [it, inserted] = c.labels.try_emplace(label_name, nullptr);
    if (inserted) {
        it->second = &compiler->new_label();
    } else if (!c.pending_jumps.contains(label_name)) {
        return;  // already placed: the first place stays
    }
    uint32_t dead = 0;
    unsigned long at = 0;
    if (label_name.size() == 10 && label_name.starts_with("L_")) at = std::strtoul(label_name.c_str() + 2, nullptr, 16);
    const uint32_t offset = uint32_t(at) - c.vram;
    if (at != 0 && offset % 4 == 0 && offset / 4 < c.dead_at.size()) dead = c.dead_at[offset / 4];
    c.pending_dead = c.pending_binds.empty() ? dead : c.pending_dead & dead;
    c.pending_binds.push_back(it->second);
    c.pending_jumps.erase(label_name);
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
void jump_if(CodeGenerator& a, BinaryOpType t, bool is_signed, x64emit::Label& target) {
    using B = BinaryOpType;
    constexpr auto near = CodeGenerator::T_NEAR;
    switch (t) {
        case B::Equal:
            a.je(target, near);
            break;
        case B::NotEqual:
            a.jne(target, near);
            break;
        case B::Less:
            is_signed ? a.jl(target, near) : a.jb(target, near);
            break;
        case B::LessEq:
            is_signed ? a.jle(target, near) : a.jbe(target, near);
            break;
        case B::Greater:
            is_signed ? a.jg(target, near) : a.ja(target, near);
            break;
        default:
            is_signed ? a.jge(target, near) : a.jae(target, near);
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
                jump_if(a, inverse(op.comparison), false, skip);
            } else {
                const B when = op.comparison == B::NotEqual ? inverse(c.prev.flags_type) : c.prev.flags_type;
                jump_if(a, when, c.prev.flags_signed, skip);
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
        jump_if(a, inverse(op.comparison), c0 == U::ToS64, skip);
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
            if ((c.branch_narrow & ~both) != 0) a.jmp(join, CodeGenerator::T_NEAR);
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
x64emit::Label& jump_via(x64emit::Emitter& e, LiveGeneratorContext& c, x64emit::Label& target, uint32_t narrow) {
    auto bound = c.label_narrow.find(&target);
    if (bound != c.label_narrow.end() && (narrow & ~bound->second) == 0) return target;
    x64emit::Label& via = e.new_label();
    if (bound != c.label_narrow.end()) {
        c.widen_stubs.push_back({&via, &target, narrow & ~bound->second});
    } else {
        c.forward_jumps[&target].push_back({&via, narrow});
    }
    return via;
}

}  // namespace

void LiveGenerator::emit_switch(const Context& ctx, const JumpTable& jtbl, int reg) const {
    guarded_at(errored, compiler.get(), *context, 0, false, [&] {
        LiveGeneratorContext& c = *context;
        if (jtbl.entries.empty() || jtbl.section_index >= ctx.sections.size() || inputs.switch_error == nullptr) {
            errored = true;
            return;
        }
        CodeGenerator& a = compiler->as();
        load_gpr(a, c.pins, rax, reg);
        // The cases take the narrow registers as they are here; a case that needs some widened gets a stub.
        std::unordered_map<uint32_t, x64emit::Label*> vias;
        std::vector<x64emit::Label*> entries;
        entries.reserve(jtbl.entries.size());
        for (uint32_t target : jtbl.entries) {
            auto [via, fresh] = vias.try_emplace(target, nullptr);
            if (fresh) {
                const std::string name = fmt::format("L_{:08X}", target);
                auto [it, inserted] = c.labels.try_emplace(name, nullptr);
                if (inserted) {
                    it->second = &compiler->new_label();
                    c.pending_jumps[name]++;
                }
                via->second = &jump_via(*compiler, c, *it->second, c.pins.narrow);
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
        a.jae(error, CodeGenerator::T_NEAR);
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

namespace live {

bool bind_pending_labels(x64emit::Emitter& e, LiveGeneratorContext& c, uint64_t known) {
    if (c.pending_binds.empty()) return true;
    try {
        uint32_t keep = 0;
        for (int n = 1; n < 32; ++n) {
            if (c.pins.pinned(n) && (((known | c.pending_dead) >> n) & 1)) keep |= uint32_t(1) << n;
        }
        c.pending_dead = 0;
        for (int n = 1; n < 32; ++n) {
            if (!((keep >> n) & 1)) widen(e.as(), c.pins, n);
        }
        for (x64emit::Label* label : c.pending_binds) {
            e.bind(*label);
            c.label_narrow[label] = keep;
            auto jumps = c.forward_jumps.find(label);
            if (jumps == c.forward_jumps.end()) continue;
            for (const ForwardJump& j : jumps->second) {
                const uint32_t extra = j.narrow & ~keep;
                if (extra == 0) {
                    e.bind(*j.via);
                } else {
                    c.widen_stubs.push_back({j.via, label, extra});
                }
            }
            c.forward_jumps.erase(jumps);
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
