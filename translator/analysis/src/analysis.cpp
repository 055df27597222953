/*
 * Walks a function's instructions once in list order and tracks, for each register and stack slot,
 * how far the address of a jump table has been built. A jr through a register that was loaded from
 * such an address yields a JumpTable. Once the walk is over, analyze_function resolves the tables
 * reached through the GOT, sorts all of them by address and reads their entries from the image.
 * Branches are not followed, so what is known about a register carries straight across them.
 */
#include "translator/analysis/analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace N64Vantic {

namespace {

using Id = rabbitizer::InstrId::UniqueId;

// What is known about one register's value. The fields up to got_loaded describe an address under
// construction, while the table_ fields describe a word already loaded from a table, which is what
// jr looks for.
struct RegState {
    uint32_t lui_value = 0;
    int32_t addiu_offset = 0;
    uint32_t addu_vram = 0;
    uint8_t addend_reg = 0;
    uint32_t got_offset = 0;
    bool lui_valid = false;
    bool addiu_valid = false;
    bool addend_valid = false;
    bool got_loaded = false;
    uint32_t table_lw_vram = 0;
    uint32_t table_addu_vram = 0;
    // For a table found through the GOT this is only the immediate of the lw until
    // analyze_function adds the base.
    uint32_t table_address = 0;
    uint8_t table_addend_reg = 0;
    bool table_loaded = false;
    bool table_got_loaded = false;

    void invalidate() { *this = RegState{}; }
};

using RegStates = std::array<RegState, 32>;

constexpr int zero_reg = 0;
constexpr int gp_reg = 28;
constexpr int sp_reg = 29;
constexpr int ra_reg = 31;

// The big-endian word at an image offset, or nothing when it lies outside the image.
std::optional<uint32_t> rom_word(const std::vector<uint8_t>& rom, uint32_t offset) {
    // Added in 64 bits, since an offset such as 0xFFFFFFFE would wrap to 2 in 32 bits and pass the
    // check.
    if (uint64_t(offset) + 4 > rom.size()) {
        return std::nullopt;
    }
    return (uint32_t(rom[offset]) << 24) | (uint32_t(rom[offset + 1]) << 16) | (uint32_t(rom[offset + 2]) << 8) |
           uint32_t(rom[offset + 3]);
}

// Stack slots are words indexed by offset / 4, so an offset that is unaligned or negative has no
// slot. A false result ends the analysis of the whole function.
bool stack_check(int16_t imm, const char* op, const char* dir) {
    if (imm % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {} {} stack: {}\n", op, dir, imm);
        return false;
    }
    if (imm < 0) {
        fmt::print(stderr, "Negative offset for {} {} stack: {}\n", op, dir, imm);
        return false;
    }
    return true;
}

bool analyze_instruction(const rabbitizer::InstructionCpu& instr, FunctionStats& stats, RegStates& regs,
                         std::vector<RegState>& stack, bool has_got) {
    const int rs = instr.GetO32_rs();
    const int rt = instr.GetO32_rt();
    const int rd = instr.GetO32_rd();
    const uint16_t imm = instr.Get_immediate();
    const int16_t simm = static_cast<int16_t>(imm);
    const uint32_t vram = instr.getVram();

    auto copy_to = [&](int dst, const RegState& src) { regs[dst] = src; };
    // Marks rd as table base plus index and remembers which register held the index. The base
    // state is copied first because rd may be the base register itself.
    auto add_index = [&](int base, int index) {
        RegState s = regs[base];
        s.addu_vram = vram;
        s.addend_reg = static_cast<uint8_t>(index);
        s.addend_valid = true;
        regs[rd] = s;
    };

    switch (instr.getUniqueId()) {
        case Id::cpu_lui:
            regs[rt].invalidate();
            regs[rt].lui_value = uint32_t(imm) << 16;
            regs[rt].lui_valid = true;
            break;
        case Id::cpu_addiu: {
            RegState s = regs[rs];
            // Only one low offset is tracked, so a second addiu on the same value makes it
            // unknown.
            if (s.addiu_valid) {
                s.invalidate();
            } else {
                s.addiu_offset = simm;
                s.addiu_valid = true;
            }
            regs[rt] = s;
            break;
        }
        // With register 0 as one operand these are plain moves, and the state moves along.
        case Id::cpu_or:
        case Id::cpu_daddu:
            if (rs == zero_reg) {
                copy_to(rd, regs[rt]);
            } else if (rt == zero_reg) {
                copy_to(rd, regs[rs]);
            } else {
                regs[rd].invalidate();
            }
            break;
        case Id::cpu_addu: {
            // Copies, because rd may be the same register as rs or rt.
            const RegState a = regs[rs], b = regs[rt];
            // If exactly one operand came from the GOT, it is the table base and the other one is
            // the index.
            if (a.got_loaded != b.got_loaded) {
                // Adding gp to a word loaded from a GOT table turns it into the jump target, so
                // the table state is kept. The matching addition for the entries is done in
                // analyze_function.
                add_index(a.got_loaded ? rs : rt, a.got_loaded ? rt : rs);
            } else if ((rs == gp_reg || rt == gp_reg) && a.table_got_loaded != b.table_got_loaded) {
                regs[rd] = a.table_got_loaded ? a : b;
            } else if (a.lui_valid != b.lui_valid) {
                add_index(a.lui_valid ? rs : rt, a.lui_valid ? rt : rs);
            } else if (rs == zero_reg) {
                copy_to(rd, b);
            } else if (rt == zero_reg) {
                copy_to(rd, a);
            } else {
                regs[rd].invalidate();
            }
            break;
        }
        case Id::cpu_sw:
            if (rs == sp_reg) {
                if (!stack_check(simm, "sw", "to")) return false;
                // A spilled register keeps its state in its slot: offset 0x18 is slot 6. Stores
                // through other registers are not tracked.
                size_t index = size_t(simm) / 4;
                if (stack.size() <= index) stack.resize(index + 1);
                stack[index] = regs[rt];
            }
            break;
        case Id::cpu_lw:
            if (rs == sp_reg) {
                if (!stack_check(simm, "lw", "from")) return false;
                size_t index = size_t(simm) / 4;
                // A slot that was never written yields an empty state.
                if (stack.size() <= index) stack.resize(index + 1);
                regs[rt] = stack[index];
            } else {
                const RegState base = regs[rs];
                // The low half of the address sits either in an earlier addiu or in this lw. For
                // example, lui 0x800A, an addu of the index and lw with offset -0x4F00 give a
                // table at 0x800A0000 - 0x4F00 = 0x8009B100.
                if (base.lui_valid && base.addend_valid) {
                    uint32_t address;
                    if (imm == 0) {
                        address = base.lui_value + uint32_t(base.addiu_offset);
                    } else if (base.addiu_valid) {
                        // An addiu together with a nonzero lw offset is not a form handled here,
                        // so the result is unknown.
                        regs[rt].invalidate();
                        break;
                    } else {
                        address = base.lui_value + uint32_t(int32_t(simm));
                    }
                    RegState s;
                    s.table_lw_vram = vram;
                    s.table_addu_vram = base.addu_vram;
                    s.table_address = address;
                    s.table_addend_reg = base.addend_reg;
                    s.table_loaded = true;
                    regs[rt] = s;
                } else if (base.got_loaded && base.addend_valid) {
                    RegState s;
                    s.got_offset = base.got_offset;
                    s.table_lw_vram = vram;
                    s.table_addu_vram = base.addu_vram;
                    s.table_address = imm;
                    s.table_addend_reg = base.addend_reg;
                    s.table_got_loaded = true;
                    regs[rt] = s;
                } else {
                    regs[rt].invalidate();
                    // A load through gp fetches a pointer from the GOT; its offset is kept so that
                    // the slot can be read later.
                    if (rs == gp_reg && has_got) {
                        regs[rt].got_loaded = true;
                        regs[rt].got_offset = imm;
                    }
                }
            }
            break;
        case Id::cpu_jr:
            // A jr through ra is a return. A jr through a register with no table state is passed
            // over without a message.
            if (rs != ra_reg) {
                const RegState& s = regs[rs];
                if (s.table_loaded || s.table_got_loaded) {
                    JumpTable table;
                    table.vram = s.table_address;
                    table.addend_reg = s.table_addend_reg;
                    table.lw_vram = s.table_lw_vram;
                    table.addu_vram = s.table_addu_vram;
                    table.jr_vram = vram;
                    // Set only for GOT tables; its presence is what analyze_function tests later.
                    if (!s.table_loaded) {
                        table.got_offset = s.got_offset;
                    }
                    stats.jump_tables.push_back(std::move(table));
                }
            }
            break;
        default:
            // An unhandled instruction that overwrites a register must clear its state, or a stale
            // address could be taken for a table.
            if (instr.modifiesRd()) regs[rd].invalidate();
            if (instr.modifiesRt()) regs[rt].invalidate();
            break;
    }
    // Register 0 never carries anything.
    regs[zero_reg].invalidate();
    return true;
}

}  // namespace

// `stats` should come in empty: the later passes work on every table in it, and a GOT table from
// an earlier call would get its base added twice. After a false result it may hold tables that are
// only partly filled in.
bool analyze_function(const Context& context, const Function& function,
                      const std::vector<rabbitizer::InstructionCpu>& instructions, FunctionStats& stats) {
    if (function.section_index >= context.sections.size()) {
        fmt::print(stderr, "Function {} names section {}, but only {} exist\n", function.name, function.section_index,
                   context.sections.size());
        return false;
    }
    const Section& section = context.sections[function.section_index];
    const bool has_got = section.got_ram_addr.has_value();
    const uint32_t got = section.got_ram_addr.value_or(0);

    RegStates regs{};
    std::vector<RegState> stack;
    for (const auto& instr : instructions) {
        if (!analyze_instruction(instr, stats, regs, stack, has_got)) {
            return false;
        }
    }

    // The unsigned difference may wrap, and wraps back when added: rom 0x1000 and vram 0x80000400
    // give 0x80000C00, which maps 0x80000400 to 0x1000 again.
    const uint32_t rom_to_vram = function.rom - function.vram;
    if (has_got) {
        for (JumpTable& table : stats.jump_tables) {
            if (!table.got_offset) continue;
            auto word = rom_word(context.rom, rom_to_vram + got + *table.got_offset);
            if (!word) {
                fmt::print(stderr, "GOT entry at offset 0x{:X} for the jump table at 0x{:08X} lies outside the image\n",
                           *table.got_offset, table.jr_vram);
                return false;
            }
            // The GOT word is taken relative to the section's start, so the sum of immediate, word
            // and section address is the table's final address.
            table.vram += *word + section.ram_addr;
        }
    }

    // Needs the final addresses, so it follows the GOT pass; the loop below relies on the order to
    // bound each table by the next.
    std::sort(stats.jump_tables.begin(), stats.jump_tables.end(),
              [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    const uint32_t func_end = function.vram + uint32_t(function.words.size() * 4);
    for (size_t t = 0; t < stats.jump_tables.size(); t++) {
        JumpTable& table = stats.jump_tables[t];
        table.rom = function.rom + table.vram - function.vram;
        table.section_index = function.section_index;
        // A table ends at the latest where the next one starts: tables at 0x80101000 and
        // 0x80101020 leave the first at most 8 entries. The last table is bounded only by the
        // checks in the loop.
        const uint32_t limit = t + 1 < stats.jump_tables.size() ? stats.jump_tables[t + 1].vram : 0xFFFFFFFFu;
        // A word outside the image ends the table like a target outside the function does.
        for (uint64_t address = table.vram; address < limit; address += 4) {
            auto word = rom_word(context.rom, rom_to_vram + uint32_t(address));
            if (!word) break;
            // Entries of a GOT table are offsets from the GOT address, those of other tables are
            // full addresses.
            uint32_t target = *word + ((has_got && table.got_offset) ? got : 0);
            if (target < function.vram || target >= func_end) break;
            table.entries.push_back(target);
        }
        // A table without a single target inside the function makes the analysis fail.
        if (table.entries.empty()) {
            fmt::print(stdout, "Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.vram, table.jr_vram);
            return false;
        }
    }
    return true;
}

}  // namespace N64Vantic
