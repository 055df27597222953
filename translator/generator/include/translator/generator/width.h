// Which general registers hold a sign-extended 32-bit value at each point of a function, so that a back end may
// compare them as 32-bit values: on such values a 64-bit comparison and a 32-bit one agree.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "translator/analysis/analysis.h"
#include "translator/decoder/decoder.h"

namespace N64Vantic {

// Bit n set: register n is known to hold a sign-extended 32-bit value. Register 0 is always known. Two more bits
// stand for hi and lo, which a 32-bit multiply or divide leaves sign-extended for mfhi and mflo to pass on.
using RegisterMask = uint64_t;
constexpr RegisterMask only_zero_register = 1;
constexpr RegisterMask hi_known = RegisterMask{1} << 32;
constexpr RegisterMask lo_known = RegisterMask{1} << 33;

struct WidthFacts {
    std::vector<RegisterMask> before;       // before each instruction at its own place
    std::vector<RegisterMask> before_slot;  // before the copy of the delay slot a branch at this index translates
};

// Forward analysis over the function's control flow as the walk translates it. Entry, the return point of every
// call and anything not reached know nothing but register 0; where paths join only what holds on all is kept.
WidthFacts sign_extended_registers(std::span<const rabbitizer::InstructionCpu> instrs, uint32_t func_vram,
                                   const FunctionStats& stats, const std::unordered_set<uint32_t>& jump_table_loads);

// Which general registers hold in the context the value the function's own copy holds, on every path: all at the
// entry and behind every call (whose copies are read back), less those written since. A back end that keeps
// registers in locals writes only the others back.
WidthFacts context_current_registers(std::span<const rabbitizer::InstructionCpu> instrs, uint32_t func_vram,
                                     const FunctionStats& stats, const std::unordered_set<uint32_t>& jump_table_loads);

// The general registers an instruction's translation may write (a superset; register 0 never).
RegisterMask registers_written(const rabbitizer::InstructionCpu& instr, bool jump_table_load);

// The registers known after one instruction, given those known before it (the analysis's own step).
RegisterMask sign_extended_after(const rabbitizer::InstructionCpu& instr, bool jump_table_load, RegisterMask known);

}  // namespace N64Vantic
