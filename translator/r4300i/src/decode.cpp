/*
 * Turns an instruction word into an id and answers questions about its code field and branch
 * target. The instruction list is expanded into kInfo, from which kLookup is built at compile
 * time; decode_base finds the base id there and apply_pseudo may then swap it according to
 * g_config. The constructor stores the result, so a later change of the switches leaves existing
 * objects as they were.
 */
#include <array>

#include "translator/r4300i/instruction.h"

namespace r4300i {

namespace {

// Expanded from the same list as UniqueId, so an id is also its index here; the two expansions
// must stay in step.
constexpr std::array<InstrInfo, static_cast<size_t>(UniqueId::count)> kInfo = {{
#define R4300I_INSN(id, mnemonic, table, code, format, flags) {mnemonic, Table::table, code, Format::format, flags},
#include "translator/r4300i/instructions.inc"
#undef R4300I_INSN
}};

// One 64-entry lookup per encoding table, built from the instruction list.
struct Lookup {
    // Pseudo is the last enumerator, so its value counts the tables before it.
    std::array<std::array<UniqueId, 64>, static_cast<size_t>(Table::Pseudo)> by_table{};

    constexpr Lookup() {
        for (auto& t : by_table) t.fill(UniqueId::cpu_invalid);
        for (size_t i = 0; i < kInfo.size(); ++i) {
            const InstrInfo& in = kInfo[i];
            if (in.table != Table::Invalid && in.table != Table::Pseudo) {
                // If two entries share a table and code, the later one wins.
                by_table[static_cast<size_t>(in.table)][in.code] = static_cast<UniqueId>(i);
            }
        }
    }
    constexpr UniqueId at(Table t, uint32_t code) const { return by_table[static_cast<size_t>(t)][code & 63]; }
};

constexpr Lookup kLookup;

Config g_config;

// The major opcode selects the table and another field indexes it: 0x00641023 has opcode 0 and
// function 35, which finds subu.
UniqueId decode_base(uint32_t w) {
    const uint32_t op = w >> 26;
    const uint32_t rs = (w >> 21) & 31;
    const uint32_t rt = (w >> 16) & 31;
    const uint32_t funct = w & 63;
    switch (op) {
        case 0:
            return kLookup.at(Table::Special, funct);
        case 1:
            return kLookup.at(Table::Regimm, rt);
        case 16:
            // Values 16 to 31 of rs all lead to the function table.
            if (rs & 16) return kLookup.at(Table::Cop0Co, funct);
            if (rs == 8) return rt < 4 ? kLookup.at(Table::Cop0Bc, rt) : UniqueId::cpu_invalid;
            return kLookup.at(Table::Cop0, rs);
        case 17:
            switch (rs) {
                case 8:
                    return rt < 4 ? kLookup.at(Table::Cop1Bc, rt) : UniqueId::cpu_invalid;
                case 16:
                    return kLookup.at(Table::Cop1S, funct);
                case 17:
                    return kLookup.at(Table::Cop1D, funct);
                case 20:
                    return kLookup.at(Table::Cop1W, funct);
                case 21:
                    return kLookup.at(Table::Cop1L, funct);
                default:
                    return kLookup.at(Table::Cop1, rs);
            }
        default:
            return kLookup.at(Table::Opcode, op);
    }
}

// Pseudo forms keep the base encoding's fields; only the id changes.
UniqueId apply_pseudo(UniqueId id, uint32_t w) {
    const Config& c = g_config;
    const uint32_t rs = (w >> 21) & 31;
    const uint32_t rt = (w >> 16) & 31;
    switch (id) {
        case UniqueId::cpu_sll:
            return (w == 0 && c.pseudo_nop) ? UniqueId::cpu_nop : id;
        case UniqueId::cpu_beq:
            if (rt != 0) return id;
            // Must come before the beqz test, because beq $0, $0 satisfies both.
            if (rs == 0 && c.pseudo_b) return UniqueId::cpu_b;
            return c.pseudo_beqz ? UniqueId::cpu_beqz : id;
        case UniqueId::cpu_bne:
            return (rt == 0 && c.pseudo_bnez) ? UniqueId::cpu_bnez : id;
        case UniqueId::cpu_bgezal:
            return (rs == 0 && c.pseudo_bal) ? UniqueId::cpu_bal : id;
        case UniqueId::cpu_or:
            return (rt == 0 && c.pseudo_move) ? UniqueId::cpu_move : id;
        case UniqueId::cpu_nor:
            return (rt == 0 && c.pseudo_not) ? UniqueId::cpu_not : id;
        case UniqueId::cpu_subu:
            return (rs == 0 && c.pseudo_negu) ? UniqueId::cpu_negu : id;
        default:
            return id;
    }
}

}  // namespace

const InstrInfo& info(UniqueId id) {
    const auto i = static_cast<size_t>(id);
    // An id past the end gets entry 0 instead of reading outside the array.
    return kInfo[i < kInfo.size() ? i : 0];
}

Config& config() { return g_config; }

UniqueId decode(uint32_t word) { return apply_pseudo(decode_base(word), word); }

InstructionCpu::InstructionCpu(uint32_t word, uint32_t vram) : word_(word), vram_(vram), id_(decode(word)) {}

uint32_t InstructionCpu::Get_code() const {
    switch (id_) {
        case UniqueId::cpu_syscall:
        case UniqueId::cpu_break:
            return (word_ >> 6) & 0xFFFFF;
        default:
            return (word_ >> 6) & 0x3FF;
    }
}

uint32_t InstructionCpu::getBranchVramGeneric() const {
    if (isBranch()) {
        // The offset counts words from the delay slot: 0xFFFF is -1, so -4 + 4 makes the branch
        // target itself.
        const int32_t offset = static_cast<int16_t>(word_ & 0xFFFF) * 4;
        return vram_ + 4 + static_cast<uint32_t>(offset);
    }
    if (id_ == UniqueId::cpu_j || id_ == UniqueId::cpu_jal) {
        // The top four bits come from the delay slot's address, not the jump's: a jal at
        // 0x8FFFFFFC lands in the 0x90000000 region.
        return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
    }
    return 0;
}

}  // namespace r4300i
