// A second decoder for cross-checking: a linear search of the instruction table with the field rules written out
// once more, independent of the decoder's lookup arrays. Shared by the unit test and the fuzz target.
#pragma once

#include "translator/r4300i/instruction.h"

namespace r4300i_reference {

inline bool row_matches(const r4300i::InstrInfo& in, uint32_t w) {
    using r4300i::Table;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 63;
    switch (in.table) {
        case Table::Opcode:
            return op == in.code && op != 0 && op != 1 && op != 16 && op != 17;
        case Table::Special:
            return op == 0 && funct == in.code;
        case Table::Regimm:
            return op == 1 && rt == in.code;
        case Table::Cop0:
            return op == 16 && rs < 16 && rs != 8 && rs == in.code;
        case Table::Cop0Bc:
            return op == 16 && rs == 8 && rt == in.code;
        case Table::Cop0Co:
            return op == 16 && rs >= 16 && funct == in.code;
        case Table::Cop1:
            return op == 17 && rs == in.code && rs != 8 && rs != 16 && rs != 17 && rs != 20 && rs != 21;
        case Table::Cop1Bc:
            return op == 17 && rs == 8 && rt == in.code;
        case Table::Cop1S:
            return op == 17 && rs == 16 && funct == in.code;
        case Table::Cop1D:
            return op == 17 && rs == 17 && funct == in.code;
        case Table::Cop1W:
            return op == 17 && rs == 20 && funct == in.code;
        case Table::Cop1L:
            return op == 17 && rs == 21 && funct == in.code;
        default:
            return false;
    }
}

// The base instruction of a word (no pseudo forms); cpu_invalid when no row matches.
inline r4300i::UniqueId base_id(uint32_t w) {
    for (size_t i = 0; i < static_cast<size_t>(r4300i::UniqueId::count); ++i) {
        const auto id = static_cast<r4300i::UniqueId>(i);
        if (row_matches(r4300i::info(id), w)) return id;
    }
    return r4300i::UniqueId::cpu_invalid;
}

// What the decoder must report for w under the configuration in force.
inline r4300i::UniqueId expected_id(uint32_t w) {
    using r4300i::UniqueId;
    const r4300i::Config& c = r4300i::config();
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const UniqueId base = base_id(w);
    if (w == 0 && c.pseudo_nop) return UniqueId::cpu_nop;
    if (base == UniqueId::cpu_beq && rs == 0 && rt == 0 && c.pseudo_b) return UniqueId::cpu_b;
    if (base == UniqueId::cpu_beq && rt == 0 && c.pseudo_beqz) return UniqueId::cpu_beqz;
    if (base == UniqueId::cpu_bne && rt == 0 && c.pseudo_bnez) return UniqueId::cpu_bnez;
    if (base == UniqueId::cpu_bgezal && rs == 0 && c.pseudo_bal) return UniqueId::cpu_bal;
    if (base == UniqueId::cpu_or && rt == 0 && c.pseudo_move) return UniqueId::cpu_move;
    if (base == UniqueId::cpu_nor && rt == 0 && c.pseudo_not) return UniqueId::cpu_not;
    if (base == UniqueId::cpu_subu && rs == 0 && c.pseudo_negu) return UniqueId::cpu_negu;
    return base;
}

}  // namespace r4300i_reference
