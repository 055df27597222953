// Finishing the block, the output with its patch operations, shims and the translation entry point.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform/log.h"
#include "live_state.h"
#include "translator/generator/walk_impl.h"

namespace N64Vantic {

using namespace live;
using namespace Xbyak::util;

namespace {

// Where an unbound call leads: names the call and ends the process.
void unbound_call(const char* what) {
    platform::log::print(platform::log::Area::Untagged, "Call to %s, which was never bound", what);
    std::exit(1);
}

// The heap array keeps its address when the owning vector grows or moves, so finish() can embed
// that address in emitted code. The extra byte copies the terminator.
std::unique_ptr<char[]> copy_text(const std::string& s) {
    auto p = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

LiveGeneratorOutput::LiveGeneratorOutput() = default;
LiveGeneratorOutput::~LiveGeneratorOutput() = default;

// Default-initialises the members, then lets the assignment take over the contents, so the source
// ends up cleared here too.
LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept { *this = std::move(other); }

LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this == &other) return *this;
    good = other.good;
    string_literals = std::move(other.string_literals);
    jump_tables = std::move(other.jump_tables);
    code = other.code;
    code_size = other.code_size;
    functions = std::move(other.functions);
    reference_symbol_jumps = std::move(other.reference_symbol_jumps);
    import_jumps_by_index = std::move(other.import_jumps_by_index);
    executable_offset = other.executable_offset;
    // Only the pointer moves; the CodeBlock stays where it is, so the copied code pointer still
    // matches block_->base(). A block this object held before is freed here, and function pointers
    // taken from it die with it.
    block_ = std::move(other.block_);
    reference_slots_ = std::move(other.reference_slots_);
    import_slots_ = std::move(other.import_slots_);
    stub_texts_ = std::move(other.stub_texts_);
    // good, code, code_size and executable_offset were plainly copied, so without this the source
    // would still describe a block it no longer owns.
    other.clear();
    return *this;
}

// Frees the block along with the lists, so function pointers read from this output must not be
// called afterwards.
void LiveGeneratorOutput::clear() {
    good = false;
    string_literals.clear();
    jump_tables.clear();
    code = nullptr;
    code_size = 0;
    functions.clear();
    reference_symbol_jumps.clear();
    import_jumps_by_index.clear();
    executable_offset = 0;
    block_.reset();
    reference_slots_.clear();
    import_slots_.clear();
    stub_texts_.clear();
}

ReferenceJumpDetails LiveGeneratorOutput::get_reference_symbol_jump_details(size_t index) const {
    return index < reference_symbol_jumps.size() ? reference_symbol_jumps[index].first : ReferenceJumpDetails{};
}

// The index is the position in reference_symbol_jumps, because finish() appends to both vectors
// together. A null function or an index out of range changes nothing, so an unset slot goes on
// leading to its stub.
void LiveGeneratorOutput::set_reference_symbol_jump(size_t index, vantic_func_t func) {
    if (index < reference_slots_.size() && func != nullptr) *reference_slots_[index] = uint64_t(func);
}

// The map holds an entry for each recorded call, so an import called from three places has three
// entries under one index and the loop writes them all. Null leaves the slots as they are.
void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, vantic_func_t func) {
    if (func == nullptr) return;
    auto [begin, end] = import_slots_.equal_range(import_index);
    for (auto it = begin; it != end; ++it) *it->second = uint64_t(func);
}

LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput out;
    LiveGeneratorContext& c = *context;
    // Early returns hand back an output whose good flag was not set. A block can't be closed while
    // a function or a conditional branch is still open.
    if (errored || !compiler || c.in_function || c.cur_branch_jump != nullptr) return out;
    for (const InnerCall& call : c.inner_calls) {
        // An inner call to a function that was not emitted would have no code to land on, so the
        // whole block is refused.
        if (!c.func_emitted[call.target_func_index]) return out;
    }
    try {
        CodeGenerator& a = compiler->as();
        if (!c.switch_error_jumps.empty()) {
            x64emit::Label& exit = compiler->new_label();
            for (const SwitchErrorJump& j : c.switch_error_jumps) {
                compiler->bind(*j.jump);
                // Uses the pins saved with the jump, since plan_registers() replaces the context's
                // pins for each function and the current ones may belong to another.
                flush_pins(a, j.pins);
                a.mov(Regs::arg0, reinterpret_cast<uint64_t>(j.function_name));
                a.mov(Regs::arg1.cvt32(), j.instr_vram);
                a.mov(Regs::arg2.cvt32(), j.jtbl_vram);
                compiler->call_host(reinterpret_cast<const void*>(inputs.switch_error));
                // If the handler returns, control goes to one shared exit that leaves the frame,
                // which saves repeating that code per switch.
                compiler->jmp(exit);
            }
            compiler->bind(exit);
            leave_frame(*compiler);
        }
        // Each slot starts at a stub naming its call; the stubs run on the frame of the function that called.
        for (const SlotCall& call : c.slot_calls) {
            std::string what = call.is_import ? fmt::format("import {}", call.import_index)
                                              : fmt::format("game function at offset 0x{:X} of section {}",
                                                            call.details.section_offset, call.details.section_index);
            // The stub embeds the text's raw address, so the output owns the text and must keep it
            // as long as the code can run.
            auto& text = out.stub_texts_.emplace_back(copy_text(what));
            compiler->bind(*call.stub);
            a.mov(Regs::arg0, reinterpret_cast<uint64_t>(text.get()));
            // Together with the eight-byte return address pushed by a call this makes 16, so the
            // stack alignment at the call site holds again for the host call. Nothing gives the
            // bytes back, because unbound_call ends the process.
            a.sub(rsp, 8);
            compiler->call_host(reinterpret_cast<const void*>(&unbound_call));
        }
        // The address lookups below come after this step has succeeded. On failure the stub texts
        // go too, as no code will use them.
        if (!compiler->finish()) {
            out.stub_texts_.clear();
            return out;
        }
    } catch (const Xbyak::Error&) {
        out.stub_texts_.clear();
        return out;
    }
    // Positions match func_labels; functions that were not emitted stay null, so callers must
    // check an entry before using it.
    out.functions.resize(c.func_labels.size(), nullptr);
    for (size_t i = 0; i < c.func_labels.size(); ++i) {
        if (c.func_emitted[i])
            out.functions[i] = reinterpret_cast<vantic_func_t>(compiler->address_of(*c.func_labels[i]));
    }
    for (const SlotCall& call : c.slot_calls) {
        void* site = compiler->address_at(call.call_offset);
        uint64_t* slot = compiler->slot_address(call.slot);
        if (call.is_import) {
            out.import_jumps_by_index.emplace(call.import_index, site);
            out.import_slots_.emplace(call.import_index, slot);
        } else {
            out.reference_symbol_jumps.emplace_back(call.details, site);
            out.reference_slots_.push_back(slot);
        }
    }
    // Fills the tables with final code addresses. This has to happen before compiler.reset(),
    // since address_of() needs the compiler.
    for (auto& [labels, array] : c.unlinked_jump_tables) {
        for (size_t i = 0; i < labels.size(); ++i) array[i] = uint64_t(compiler->address_of(*labels[i]));
    }
    out.jump_tables = std::move(c.jump_tables);
    out.string_literals = std::move(c.string_literals);
    out.block_ = std::make_unique<x64emit::CodeBlock>(compiler->take_block());
    out.code = out.block_->base();
    out.code_size = out.block_->code_size();
    out.executable_offset = out.block_->executable_offset();
    // With the compiler gone, a second finish() takes the early return at the top.
    compiler.reset();
    errored = false;
    out.good = true;
    return out;
}

// Emits a thunk that puts the argument in the third parameter register and jumps to fn. The first
// two arguments pass through untouched, and fn returns straight to the thunk's caller. If emission
// fails, the constructor returns before setting func or code.
ShimFunction::ShimFunction(void (*fn)(uint8_t* rdram, vantic_context* ctx, uint64_t arg), uint64_t argument) {
    x64emit::Emitter e;
    x64emit::Label& entry = e.new_label();
    e.bind(entry);
    e.as().mov(x64emit::Regs::arg2, argument);
    e.tail_jump_host(reinterpret_cast<const void*>(fn));
    if (!e.finish()) return;
    func = reinterpret_cast<vantic_func_t>(e.address_of(entry));
    code = std::make_unique<x64emit::CodeBlock>(e.take_block());
}

// func points into the code freed here, so copies of it must not be called once the shim is gone.
ShimFunction::~ShimFunction() {
    code.reset();
    func = nullptr;
}

void LiveGenerator::plan_registers(const Context& ctx, size_t function_index) {
    // The previous function's plan is dropped before the bounds check, so an index out of range
    // leaves an empty plan instead of a stale one.
    context->pins = Pins{};
    context->dead_at.clear();
    context->labels.reset(0, 0);
    context->hilo_dead_after.clear();
    if (function_index >= ctx.functions.size()) return;
    const auto& f = ctx.functions[function_index];
    context->labels.reset(f.vram, f.words.size());
    context->vram = f.vram;
    live::plan_function(f.words, f.vram, context->plan_scratch, context->pins, context->dead_at,
                        context->hilo_dead_after);
}

void live_vanticiler_init() { configure_decoder(); }

bool vanticile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> new_static_functions,
                             bool mark_symbol_relocs) {
    // Has to precede the walk, which emits code against the pins and labels set up here.
    generator.plan_registers(context, function_index);
    return walk_detail::vanticile_function_impl(generator, context, function_index, output, new_static_functions,
                                                mark_symbol_relocs);
}

}  // namespace N64Vantic
