// The back end that prints a translated MIPS function as C source text.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "translator/analysis/select_region.h"
#include "translator/generator/generator.h"

namespace N64Vantic {

class CGenerator : Generator {
public:
    // `context` lets the generator check branch targets against the function being printed.
    CGenerator(std::ostream& output, const Context& context);
    ~CGenerator();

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
    void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const override;
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const override;
    void emit_case(int case_index, const std::string& target_label) const override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const override;
    void emit_switch_close() const override;
    void emit_return(const Context& context, size_t func_index) const override;
    void emit_check_fr(int fpr) const override;
    void emit_check_nan(int fpr, bool is_double) const override;
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2, uint64_t sign_extended,
                     uint32_t instr_vram) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string& comment) const override;
    bool tracks_context_copies() const override { return true; }
    void note_context_copies(uint64_t current, uint64_t written) const override;
    using Generator::branch_free_region;
    using Generator::emit_branch_free_region;
    // A region of pure arithmetic as straight-line C; `entry_known` and `merge_known` are the registers known to
    // be sign-extended at its entry and where its paths meet.
    void emit_select_region(std::span<const rabbitizer::InstructionCpu> instrs, const SelectRegion& region,
                            uint64_t entry_known, uint64_t merge_known) const;
    using Generator::keeps_comments;
    using Generator::reads_widths_after;

private:
    struct FunctionRange;
    // Copies of the registers kept in locals to and from the context (empty when there are none).
    std::string to_context() const;
    std::string from_context() const;
    // A return: the registers written since the entry or the last call first.
    void print_return(const std::string& statement) const;
    // A call that may read and change any register: the registers before it, the locals reloaded after it.
    void print_call(const std::string& call) const;
    std::ostream& output_;
    const Context& context_;
    std::unique_ptr<FunctionRange> range_;
};

// Prints one function of the context as C; false (after a message naming the function and the reason) when it
// cannot be translated.
bool vanticile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> new_static_functions, bool mark_symbol_relocs);

// Translates a block of big-endian instruction words at `vram` as one function named `name` and returns the C
// text, or an empty string when it cannot be translated. Calls out of the block go through the run-time lookup.
std::string translate_words_to_c(std::span<const uint32_t> be_words, uint32_t vram, const std::string& name);

}  // namespace N64Vantic
