/*
 * Computes, for each instruction of a function, the set of registers for which some fact holds on
 * all paths leading there. One worklist analysis serves two questions, and the step function and
 * the start values passed to it make the difference: whether a register is a sign-extended 32-bit
 * value, and whether the context holds its current value. Sets enter at the first instruction,
 * pass through the step, and are intersected where paths meet. An instruction whose set shrinks is
 * queued again, until nothing changes.
 */
#include "translator/generator/width.h"

#include <optional>

#include "translator/operations/operations.h"

namespace N64Vantic {

namespace {

using Id = rabbitizer::InstrId::UniqueId;

// Register 0 and the -1 that stands for no register both give an empty mask, so setting or
// clearing the result leaves the set as it was and register 0 stays known.
RegisterMask bit(int reg) { return reg <= 0 ? 0u : RegisterMask{1} << reg; }

// Gives -1 for an output that is neither rd nor rt, which bit() then turns into an empty mask.
int output_register(Operand output, const rabbitizer::InstructionCpu& instr) {
    if (output == Operand::Rd) return instr.GetO32_rd();
    if (output == Operand::Rt) return instr.GetO32_rt();
    return -1;
}

// An input that is not one of rs, rt and rd, such as an immediate, counts as known, and so does
// register 0.
bool inputs_known(const BinaryOperands& operands, const rabbitizer::InstructionCpu& instr, RegisterMask known) {
    for (Operand in : operands.inputs) {
        int reg = in == Operand::Rs ? instr.GetO32_rs() : output_register(in, instr);
        if (reg > 0 && !(known & bit(reg))) return false;
    }
    return true;
}

// Whether the result a binary operation writes is a sign-extended 32-bit value, as the C back end prints it.
bool binary_result_sign_extended(const BinaryOp& op, const rabbitizer::InstructionCpu& instr, RegisterMask known) {
    using B = BinaryOpType;
    switch (op.type) {
        // An unsigned halfword is at most 0xFFFF and a comparison gives 0 or 1, so bits 31 to 63
        // are all zero and the value counts as sign-extended too.
        case B::Add32:
        case B::Sub32:
        case B::Sll32:
        case B::Srl32:
        case B::Sra32:
        case B::Lw:
        case B::Lh:
        case B::Lhu:
        case B::Lb:
        case B::Lbu:
        case B::Equal:
        case B::NotEqual:
        case B::Less:
        case B::LessEq:
        case B::Greater:
        case B::GreaterEq:
            return true;
        // Bitwise operations keep every bit above 31 equal to bit 31 when their inputs do (immediates are 16 bits).
        case B::And:
        case B::Or:
        case B::Xor:
        case B::Nor:
            return inputs_known(op.operands, instr, known);
        // Anything not listed is taken as unknown. Dropping a register needlessly costs a back end
        // just the narrower comparison, while keeping one wrongly could change a comparison's
        // result.
        default:
            return false;
    }
}

// Adds the written register to the set or removes it, and passes the rest through. A smaller input
// set never gives a larger output set, which the worklist relies on to settle.
RegisterMask transfer(const rabbitizer::InstructionCpu& instr, bool jump_table_load, RegisterMask known) {
    const Id id = instr.getUniqueId();
    // Must come before the table lookup: as a plain lw the load would mark rt as known.
    if (jump_table_load) return known & ~bit(instr.GetO32_rt());
    const OpRecords& records = op_records(id);
    if (const BinaryOp* binary = records.binary) {
        const int reg = output_register(binary->output, instr);
        if (reg < 0) return known;
        return binary_result_sign_extended(*binary, instr, known) ? known | bit(reg) : known & ~bit(reg);
    }
    if (records.unary != nullptr) {
        const UnaryOp& op = *records.unary;
        // mthi and mtlo copy a register, mfhi and mflo copy hi or lo: the copy is as wide as its source.
        const RegisterMask source = op.input == Operand::Hi   ? hi_known
                                    : op.input == Operand::Lo ? lo_known
                                    : op.input == Operand::Rs ? bit(instr.GetO32_rs()) | only_zero_register
                                                              : 0;
        const bool copies_known = op.operation == UnaryOpType::None && source != 0 && (known & source) == source;
        const RegisterMask target = op.output == Operand::Hi   ? hi_known
                                    : op.output == Operand::Lo ? lo_known
                                                               : bit(output_register(op.output, instr));
        // The result goes to register 0 or to a place this analysis does not track.
        if (target == 0) return known;
        const UnaryOpType t = op.operation;
        const bool extended =
            copies_known || t == UnaryOpType::Lui || t == UnaryOpType::ToS32 || t == UnaryOpType::ToInt32;
        return extended ? known | target : known & ~target;
    }
    // A branch that links writes the return address to register 31, which is then no longer taken
    // as known.
    if (const ConditionalBranchOp* branch = records.branch) return branch->link ? known & ~bit(31) : known;
    switch (id) {
        // The 32-bit forms leave both halves sign-extended (the back ends print them so); the 64-bit ones do not.
        case Id::cpu_mult:
        case Id::cpu_multu:
        case Id::cpu_div:
        case Id::cpu_divu:
            return known | hi_known | lo_known;
        case Id::cpu_dmult:
        case Id::cpu_dmultu:
        case Id::cpu_ddiv:
        case Id::cpu_ddivu:
            return known & ~(hi_known | lo_known);
        case Id::cpu_jal:
            return known & ~bit(31);
        case Id::cpu_jalr:
            return known & ~bit(instr.GetO32_rd());
        case Id::cpu_mfc0:
        case Id::cpu_cfc1:
            return known & ~bit(instr.GetO32_rt());
        default:
            return known;
    }
}

using Transfer = RegisterMask (*)(const rabbitizer::InstructionCpu&, bool, RegisterMask);

// This step just removes registers. They come back through the after_call value, once a call has
// made the context and the copies agree again.
RegisterMask clean_transfer(const rabbitizer::InstructionCpu& instr, bool jump_table_load, RegisterMask clean) {
    return clean & ~registers_written(instr, jump_table_load);
}

// A forward analysis of facts that must hold on every path, over the control flow the walk translates: `entry`
// holds at the function's entry and `after_call` behind every call; anything not reached holds only register 0.
class WidthAnalysis {
public:
    // The instructions, statistics and jump table loads are held by reference, so they must
    // outlive the object. Both callers build it and run it within one expression.
    WidthAnalysis(std::span<const rabbitizer::InstructionCpu> instrs, uint32_t func_vram, const FunctionStats& stats,
                  const std::unordered_set<uint32_t>& jump_table_loads, Transfer transfer, RegisterMask entry,
                  RegisterMask after_call)
        : instrs_(instrs),
          func_vram_(func_vram),
          stats_(stats),
          jump_table_loads_(jump_table_loads),
          transfer_(transfer),
          entry_(entry),
          after_call_(after_call),
          before_(instrs.size()) {}

    // Slot sets are stored while stepping, the others at the end. As an instruction is stepped
    // again whenever its set shrinks, the last slot set written is the final one.
    WidthFacts run() {
        WidthFacts facts;
        facts.before.assign(instrs_.size(), only_zero_register);
        facts.before_slot.assign(instrs_.size(), only_zero_register);
        if (instrs_.empty()) return facts;
        meet(0, entry_);
        // This ends because an instruction is queued on its first visit and after that just when
        // its set has lost at least one bit.
        while (!work_.empty()) {
            const size_t k = work_.back();
            work_.pop_back();
            step(k, facts);
        }
        for (size_t k = 0; k < instrs_.size(); k++) {
            if (before_[k]) facts.before[k] = *before_[k];
        }
        return facts;
    }

private:
    // Joins a path into instruction k. The first arrival is taken whole, later ones are
    // intersected: a loop head reached with 0x11 and then over the back edge with 0x21 keeps 0x01
    // and is queued again.
    void meet(size_t k, RegisterMask known) {
        if (k >= instrs_.size()) return;
        const RegisterMask merged = before_[k] ? (*before_[k] & known) : known;
        if (before_[k] && *before_[k] == merged) return;
        before_[k] = merged;
        work_.push_back(k);
    }

    // With the function at 0x80001000, the address 0x80001010 gives index 4. A target outside the
    // function has no index and so no successor here.
    std::optional<size_t> index_of(uint32_t vram) const {
        if (vram < func_vram_ || (vram - func_vram_) % 4 != 0) return std::nullopt;
        const size_t k = (vram - func_vram_) / 4;
        if (k >= instrs_.size()) return std::nullopt;
        return k;
    }

    RegisterMask transfer_at(size_t k, RegisterMask known) const {
        return transfer_(instrs_[k], jump_table_loads_.contains(instrs_[k].getVram()), known);
    }

    void step(size_t k, WidthFacts& facts) {
        const rabbitizer::InstructionCpu& instr = instrs_[k];
        const Id id = instr.getUniqueId();
        const RegisterMask out = transfer_at(k, *before_[k]);
        const bool jump = id == Id::cpu_j || id == Id::cpu_jal || id == Id::cpu_jr || id == Id::cpu_jalr;
        if (id == Id::cpu_syscall) return;  // the walk returns after a system call
        if (!instr.isBranch() && !jump) {
            meet(k + 1, out);
            return;
        }
        // The copy of the delay slot starts from the set after the branch itself, so a link
        // register is already dropped there.
        facts.before_slot[k] = out;
        const RegisterMask slot_out = k + 1 < instrs_.size() ? transfer_at(k + 1, out) : out;
        if (id == Id::cpu_jal || id == Id::cpu_jalr) {
            // The call returns behind its delay slot, whatever the slot wrote. The slot at k + 1
            // is not a successor: in its own place it is reached just when some other branch leads
            // there.
            meet(k + 2, after_call_);
        } else if (id == Id::cpu_jr) {
            // The entries of the table belonging to this jr are its successors. A jr without a
            // table, such as a return, has none.
            for (const JumpTable& table : stats_.jump_tables) {
                if (table.jr_vram != instr.getVram()) continue;
                for (uint32_t entry : table.entries) {
                    if (auto t = index_of(entry)) meet(*t, slot_out);
                }
            }
        } else if (id == Id::cpu_j || id == Id::cpu_b) {
            const uint32_t target = instr.getBranchVramGeneric();
            if (target == instr.getVram()) {
                // A jump to itself is treated as going on behind itself. The delay slot is then
                // met at its own place, so it gets the set from before the slot.
                meet(k + 1, out);
            } else if (auto t = index_of(target)) {
                meet(*t, slot_out);
            }
        } else {
            conditional_successors(k, out, slot_out, instr.getBranchVramGeneric());
        }
    }

    void conditional_successors(size_t k, RegisterMask out, RegisterMask slot_out, uint32_t target) {
        const ConditionalBranchOp* branch = op_records(instrs_[k].getUniqueId()).branch;
        const bool link = branch != nullptr && branch->link;
        const bool likely = branch != nullptr && branch->likely;
        // A taken branch that links is a call and comes back behind the slot, so its target is not
        // a successor within the function.
        if (link) {
            meet(k + 2, after_call_);
        } else if (auto t = index_of(target)) {
            meet(*t, slot_out);
        }
        // Not taken: a likely branch skips its delay slot, an ordinary one runs it at its own place.
        meet(likely ? k + 2 : k + 1, out);
    }

    std::span<const rabbitizer::InstructionCpu> instrs_;
    uint32_t func_vram_;
    const FunctionStats& stats_;
    const std::unordered_set<uint32_t>& jump_table_loads_;
    Transfer transfer_;
    RegisterMask entry_;
    RegisterMask after_call_;
    // Empty until a path reaches the instruction, which differs from a set that has lost its
    // registers.
    std::vector<std::optional<RegisterMask>> before_;
    std::vector<size_t> work_;
};

}  // namespace

WidthFacts sign_extended_registers(std::span<const rabbitizer::InstructionCpu> instrs, uint32_t func_vram,
                                   const FunctionStats& stats, const std::unordered_set<uint32_t>& jump_table_loads) {
    return WidthAnalysis(instrs, func_vram, stats, jump_table_loads, transfer, only_zero_register, only_zero_register)
        .run();
}

WidthFacts context_current_registers(std::span<const rabbitizer::InstructionCpu> instrs, uint32_t func_vram,
                                     const FunctionStats& stats, const std::unordered_set<uint32_t>& jump_table_loads) {
    // The 32 general registers without hi and lo, which this question does not cover.
    constexpr RegisterMask all = 0xFFFFFFFFu;
    return WidthAnalysis(instrs, func_vram, stats, jump_table_loads, clean_transfer, all, all).run();
}

RegisterMask registers_written(const rabbitizer::InstructionCpu& instr, bool jump_table_load) {
    RegisterMask written = 0;
    if (instr.modifiesRd()) written |= bit(instr.GetO32_rd());
    if (instr.modifiesRt() || jump_table_load) written |= bit(instr.GetO32_rt());
    const OpRecords& records = op_records(instr.getUniqueId());
    // output_register handles just rd and rt, so rs is covered here.
    auto output = [&](Operand o) { return o == Operand::Rs ? bit(instr.GetO32_rs()) : bit(output_register(o, instr)); };
    if (records.binary != nullptr) written |= output(records.binary->output);
    if (records.unary != nullptr) written |= output(records.unary->output);
    switch (instr.getUniqueId()) {
        case Id::cpu_mfc0:
        case Id::cpu_cfc1:
            written |= bit(instr.GetO32_rt());
            break;
        default:
            break;
    }
    // Keeps register 0 and the bits above the general registers out of the result.
    return written & 0xFFFFFFFEu;
}

RegisterMask sign_extended_after(const rabbitizer::InstructionCpu& instr, bool jump_table_load, RegisterMask known) {
    return transfer(instr, jump_table_load, known);
}

}  // namespace N64Vantic
