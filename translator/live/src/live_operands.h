// Where each operand of a table-driven instruction lives, and loads and stores of those places.
#pragma once

#include "live_state.h"

namespace N64Vantic::live {

enum class Place { Imm, Gpr, Slot, Word, Hi, Lo, Cond, Unsupported };

struct Loc {
    Place place = Place::Unsupported;
    int n = 0;
    int64_t imm = 0;
    bool is_gpr_zero() const { return place == Place::Gpr && n == 0; }
};

// Register operands name their field; register 0 read as an input is the immediate 0.
Loc locate(Operand op, const InstructionContext& c, bool as_input);
bool is_word_view(Operand op);
// Whether the place is the float condition while the function lends its host register to a pin.
inline bool is_lent(const Pins& pins, const Loc& l) { return pins.cond_lent && l.place == Place::Cond; }

// Loads a value (64 bits; a word view zero-extended) into dst. `tmp` may be used for the f_odd pointer.
void load(CodeGenerator& a, Pins& pins, const Reg64& dst, const Loc& loc, const RegCache& cache = {});
// The host register an input can be read from in place: a pinned register's own, else `scratch` after loading.
Reg64 input_reg(CodeGenerator& a, Pins& pins, const Loc& loc, const Reg64& scratch, const RegCache& cache);
// The same for a reader of the low 32 bits only: a narrow pinned register is read as it is.
Reg64 input_reg_low(CodeGenerator& a, Pins& pins, const Loc& loc, const Reg64& scratch, const RegCache& cache);
// Loads an input into dst for a reader of its low 32 bits only (the high bits may be anything).
void load_low(CodeGenerator& a, Pins& pins, const Reg64& dst, const Loc& loc, const RegCache& cache);
// After an instruction left the value of general register `gpr` in rax (-1: no register value).
RegCache remember(const RegCache& prev, int gpr);
// Stores the 64-bit src (a word view takes its low 32 bits). rdx may be used for the f_odd pointer.
void store(CodeGenerator& a, Pins& pins, const Loc& loc, const Reg64& src);
// Host address of a 32-bit word view for float loads and stores: sets `ptr_reg` when the register is odd.
Xbyak::Address word_at(CodeGenerator& a, int n, const Reg64& ptr_reg);

// dst := the run-time address of a relocated symbol (sign-extended 32 bits), from the section tables.
bool load_relocated_address(CodeGenerator& a, const LiveGeneratorInputs& inputs, const InstructionContext& c,
                            const Reg64& dst, const Reg64& tmp);

// Unaligned accesses: from the address in edx, edx := the aligned address and ecx := the bit shift of the
// register's part (counted from the low end for the right-hand forms).
void split_unaligned(CodeGenerator& a, bool word, bool left);
// Shifts a value and its byte mask together by cl, toward the high end when `up`.
void shift_with_mask(CodeGenerator& a, const Xbyak::Reg& value, const Xbyak::Reg& mask, bool up);
// value := value | (old & ~mask); the mask register is left inverted.
void merge_outside_mask(CodeGenerator& a, const Xbyak::Reg& value, const Xbyak::Reg& mask, const Xbyak::Reg& old);

}  // namespace N64Vantic::live
