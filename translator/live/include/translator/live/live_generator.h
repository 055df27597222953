// The translator's native back end: turns the MIPS functions of one translator context into one block of x86-64
// code at load time, driven by the instruction walk, with the calls into the game and into other mods left as
// slots that the mod loader binds afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "translator/generator/generator.h"
#include "vantic_abi.h"

namespace x64emit {
class Emitter;
class CodeBlock;
}  // namespace x64emit

namespace N64Vantic {

// What generated code calls in the runtime and the mod system. The two section tables are borrowed: they must
// stay in place (and may be refilled) for as long as the code can run.
struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(vantic_context* ctx, uint32_t value) = nullptr;
    gpr (*cop0_status_read)(vantic_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    vantic_func_t (*get_function)(int32_t vram) = nullptr;
    // May be null: a syscall then prints its address and ends the process.
    void (*syscall_handler)(uint8_t* rdram, vantic_context* ctx, int32_t instruction_vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, vantic_context* ctx, uint32_t event_index) = nullptr;
    int32_t* reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, vantic_context* ctx, uint64_t hook_slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_func_hooks;
    std::unordered_map<size_t, size_t> return_func_hooks;
    std::vector<size_t> original_section_indices;
};

struct ReferenceJumpDetails {
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
};

// One block of generated code with its entry points. Calls to game functions and imports read their target from
// a slot in the block's data page; an unbound slot leads to a stub that names the call and ends the process.
class LiveGeneratorOutput {
public:
    LiveGeneratorOutput();
    ~LiveGeneratorOutput();
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    // Takes over the code, tables and lists; the source is left empty with `good` false.
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;

    size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    ReferenceJumpDetails get_reference_symbol_jump_details(size_t index) const;
    void set_reference_symbol_jump(size_t index, vantic_func_t func);
    // Points every recorded call of `import_index` at `func`; an index without calls changes nothing.
    void populate_import_symbol_jumps(size_t import_index, vantic_func_t func);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> string_literals;
    std::vector<std::unique_ptr<uint64_t[]>> jump_tables;
    void* code = nullptr;
    uint64_t code_size = 0;
    std::vector<vantic_func_t> functions;
    // Each call with the address of its call instruction.
    std::vector<std::pair<ReferenceJumpDetails, void*>> reference_symbol_jumps;
    std::unordered_multimap<size_t, void*> import_jumps_by_index;
    // Executable minus writable address of the block's bytes. Calls are rebound through their slots, which the
    // patch operations above write at their writable address; nothing writes the code once it is finished.
    intptr_t executable_offset = 0;

private:
    friend class LiveGenerator;
    void clear();
    std::unique_ptr<x64emit::CodeBlock> block_;
    std::vector<uint64_t*> reference_slots_;
    std::unordered_multimap<size_t, uint64_t*> import_slots_;
    // Texts named by the unbound-call stubs.
    std::vector<std::unique_ptr<char[]>> stub_texts_;
};

struct LiveGeneratorContext;

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t num_functions, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Builds the block; `good` false (and no code) when anything could not be translated or a called function
    // of the block was never emitted. Call once.
    LiveGeneratorOutput finish();

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t func_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t addr) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                                             uint32_t target_section_offset) const override;
    void emit_function_call(const Context& context, size_t function_index) const override;
    void emit_named_function_call(const std::string& function_name) const override;
    void emit_goto(const std::string& target) const override;
    void emit_label(const std::string& label_name) const override;
    void emit_jtbl_addend_declaration(const JumpTable&, int) const override {}
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const override;
    void emit_case(int, const std::string&) const override {}
    void emit_switch_error(uint32_t, uint32_t) const override {}
    void emit_switch_close() const override {}
    void emit_return(const Context& context, size_t func_index) const override;
    void emit_check_fr(int) const override {}
    void emit_check_nan(int, bool) const override {}
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2, uint64_t known,
                     uint32_t instr_vram) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string&) const override {}
    bool keeps_comments() const override { return false; }
    bool reads_widths_after() const override { return false; }
    size_t branch_free_region(size_t index) const override;
    void emit_branch_free_region(size_t index) const override;

    bool has_errored() const { return errored; }

private:
    std::unique_ptr<x64emit::Emitter> compiler;
    LiveGeneratorInputs inputs;
    std::unique_ptr<LiveGeneratorContext> context;
    mutable bool errored = false;

    // Picks the guest registers the next function keeps in host registers.
    void plan_registers(const Context& context, size_t function_index);
    // Whether lo (bit 0) and hi (bit 1) are dead after the instruction at this address of the current function.
    uint8_t hilo_dead_after(uint32_t instr_vram) const;
    friend bool vanticile_function_live(LiveGenerator&, const Context&, size_t, std::ostream&,
                                        std::span<std::vector<uint32_t>>, bool);
};

// A generated function of the translated-function form that calls `fn` with a fixed third argument and returns
// straight to its caller. It owns its code.
class ShimFunction {
public:
    ShimFunction(void (*fn)(uint8_t* rdram, vantic_context* ctx, uint64_t arg), uint64_t argument);
    ~ShimFunction();
    ShimFunction(const ShimFunction&) = delete;
    ShimFunction& operator=(const ShimFunction&) = delete;

    std::unique_ptr<x64emit::CodeBlock> code;
    vantic_func_t func = nullptr;
};

// Sets the decoder up as the live generator expects it; run once before any translation.
void live_vanticiler_init();

// Translates one function of the context into the generator's block; true when the walk succeeded.
bool vanticile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> new_static_functions,
                             bool mark_symbol_relocs);

}  // namespace N64Vantic
