// The back-end contract of the translator: the instruction walk expresses every decision about one MIPS function
// as calls on a Generator, which turns them into native code or C text.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "translator/analysis/analysis.h"
#include "translator/context/context.h"
#include "translator/decoder/decoder.h"
#include "translator/operations/operations.h"

namespace N64Vantic {

// Decoded operands and relocation of the instruction being translated.
struct InstructionContext {
    int32_t rd = 0;
    int32_t rs = 0;
    int32_t rt = 0;
    int32_t sa = 0;
    int32_t fd = 0;
    int32_t fs = 0;
    int32_t ft = 0;
    int32_t cop1_cs = 0;
    uint16_t imm16 = 0;
    bool reloc_as_reference = false;
    uint8_t reloc_type = 0;
    uint32_t reloc_section = 0;
    uint32_t reloc_target_offset = 0;
    // Bit n set: general register n is known to hold a sign-extended 32-bit value before this instruction (bits 32
    // and 33: hi and lo). The walk fills it; none set keeps every comparison 64-bit.
    uint64_t sign_extended_gprs = 0;
    // The same after this instruction: an output register set here receives a sign-extended 32-bit value.
    uint64_t sign_extended_gprs_after = 0;
};

// The 32 operations in slot order. No virtual destructor: back ends are owned and destroyed by their own type.
class Generator {
public:
    virtual void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_store_op(const StoreOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_function_start(const std::string& function_name, size_t func_index) const = 0;
    virtual void emit_function_end() const = 0;
    virtual void emit_function_call_lookup(uint32_t addr) const = 0;
    virtual void emit_function_call_by_register(int reg) const = 0;
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) const = 0;
    virtual void emit_function_call(const Context& context, size_t function_index) const = 0;
    virtual void emit_named_function_call(const std::string& function_name) const = 0;
    virtual void emit_goto(const std::string& target) const = 0;
    virtual void emit_label(const std::string& label_name) const = 0;
    virtual void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_branch_close() const = 0;
    virtual void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_case(int case_index, const std::string& target_label) const = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const = 0;
    virtual void emit_switch_close() const = 0;
    virtual void emit_return(const Context& context, size_t func_index) const = 0;
    virtual void emit_check_fr(int fpr) const = 0;
    virtual void emit_check_nan(int fpr, bool is_double) const = 0;
    virtual void emit_cop0_status_read(int reg) const = 0;
    virtual void emit_cop0_status_write(int reg) const = 0;
    virtual void emit_cop1_cs_read(int reg) const = 0;
    virtual void emit_cop1_cs_write(int reg) const = 0;
    // `sign_extended` has bit n set where register n is known to hold a sign-extended 32-bit value (see width.h).
    virtual void emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2, uint64_t sign_extended,
                             uint32_t instr_vram) const = 0;
    virtual void emit_syscall(uint32_t instr_vram) const = 0;
    virtual void emit_do_break(uint32_t instr_vram) const = 0;
    virtual void emit_pause_self() const = 0;
    virtual void emit_trigger_event(uint32_t event_index) const = 0;
    virtual void emit_comment(const std::string& comment) const = 0;
    // Whether the back end keeps text: comments and the walk's layout of the printed output. One that drops them
    // spares the walk their disassembly and its writes to the output stream.
    virtual bool keeps_comments() const { return true; }
    // How many instructions from instruction `index` of the function on the back end translates as one piece
    // without branches (0 or 1: none). The walk asks at every instruction that no label or skipped slot follows.
    virtual size_t branch_free_region(size_t) const { return 0; }
    // Translates that piece; the walk then goes on behind it. Its inner labels are reached from inside it only.
    virtual void emit_branch_free_region(size_t) const {}
    // Whether the back end reads `InstructionContext::sign_extended_gprs_after`; one that does not spares the walk
    // working it out for every instruction (it is left 0 then).
    virtual bool reads_widths_after() const { return true; }
    // Whether the back end wants note_context_copies before every instruction it translates.
    virtual bool tracks_context_copies() const { return false; }
    // Before an instruction (or the copy of a delay slot): the general registers whose context copy is current on
    // every path to it, and those the instruction may write.
    virtual void note_context_copies(uint64_t current, uint64_t written) const {
        (void)current;
        (void)written;
    }

protected:
    ~Generator() = default;
};

enum class JalResolution { NoMatch = 0, Match = 1, NewStatic = 2, Ambiguous = 3 };

// Which function a jal to `target` from a function of `section_index` reaches.
JalResolution resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& function_index_out);

// Translates one function of the context with a caller-supplied back end; true when it was translated.
// `new_static_functions` has one list per section (or is empty, in which case a jal that would need a new
// static function fails the function).
bool vanticile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& output, std::span<std::vector<uint32_t>> new_static_functions,
                               bool mark_symbol_relocs);

}  // namespace N64Vantic
