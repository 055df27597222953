/*
 * Turns a branching region of MIPS instructions into straight-line C text that computes the
 * outcome of the listed paths and then picks among them with selects. Each path is run
 * symbolically: an array of 32 strings maps registers to C names, and an instruction replaces the
 * string of the register it writes. All paths start from the same entry values and share one name
 * table, so equal results end up as equal strings and can be compared as text. Entry registers are
 * read first, then the paths are run, and registers are written back last, from names rather than
 * from live registers.
 */
#include "select_print.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <array>
#include <cassert>
#include <map>
#include <stdexcept>
#include <vector>

namespace N64Vantic {

namespace {

using Id = rabbitizer::InstrId::UniqueId;

// Names for the region's values: each distinct expression is computed once, so that paths sharing a prefix share
// its values and a register left alike by several paths needs no select between them.
class ValueNames {
public:
    // The address goes into the prefix in hex, so vram 0x80001000 yields sel80001000_0,
    // sel80001000_1 and so on.
    ValueNames(std::ostream& out, uint32_t vram) : out_(out), prefix_(fmt::format("sel{:X}_", vram)) {}

    // Returns the name holding an expression, printing its declaration on first request. The
    // lookup key is the text alone, so the type matters only the first time. Because operands are
    // themselves names that are not reassigned, identical text means an identical value.
    std::string name(const char* type, const std::string& expr) {
        // The number is taken from the map size before insertion, so names count up from 0 and a
        // repeated expression uses none up.
        auto [it, added] = names_.try_emplace(expr, prefix_ + std::to_string(names_.size()));
        if (added) fmt::print(out_, "    {} {} = {};\n", type, it->second, expr);
        return it->second;
    }

private:
    // Held by reference, so the stream must outlive this object.
    std::ostream& out_;
    std::string prefix_;
    std::map<std::string, std::string> names_;
};

// The value of the low word sign-extended, as a 32-bit operation leaves it.
std::string wide32(const std::string& x) { return fmt::format("(gpr)(int64_t)(int32_t)(uint32_t)({})", x); }

// The int16_t cast makes the immediate signed before it widens: 0xfff0 becomes -16, or
// 0xfffffffffffffff0 as a 64-bit value.
std::string simm(const rabbitizer::InstructionCpu& i) {
    return fmt::format("(gpr)(int64_t)(int16_t){:#x}", i.Get_immediate());
}
// Zero-extended, as the logical immediates need: 0xfff0 stays 0xfff0.
std::string uimm(const rabbitizer::InstructionCpu& i) { return fmt::format("(gpr){:#x}", i.Get_immediate()); }

// The register an operation writes and the value it computes from the current values.
std::pair<int, std::string> operation(const rabbitizer::InstructionCpu& i, const std::array<std::string, 32>& v) {
    const std::string& rs = v[size_t(i.GetO32_rs())];
    const std::string& rt = v[size_t(i.GetO32_rt())];
    const int rd = i.GetO32_rd(), rtn = i.GetO32_rt(), sa = i.Get_sa();
    switch (i.getUniqueId()) {
        case Id::cpu_addu:
            return {rd, wide32(rs + " + " + rt)};
        case Id::cpu_subu:
            return {rd, wide32(rs + " - " + rt)};
        case Id::cpu_negu:
            return {rd, wide32("0 - " + rt)};
        case Id::cpu_addiu:
            return {rtn, wide32(rs + " + " + simm(i))};
        case Id::cpu_daddu:
            return {rd, rs + " + " + rt};
        case Id::cpu_dsubu:
            return {rd, rs + " - " + rt};
        case Id::cpu_daddiu:
            return {rtn, rs + " + " + simm(i)};
        case Id::cpu_and:
            return {rd, rs + " & " + rt};
        case Id::cpu_or:
            return {rd, rs + " | " + rt};
        case Id::cpu_xor:
            return {rd, rs + " ^ " + rt};
        case Id::cpu_nor:
            return {rd, "~(" + rs + " | " + rt + ")"};
        case Id::cpu_andi:
            return {rtn, rs + " & " + uimm(i)};
        case Id::cpu_ori:
            return {rtn, rs + " | " + uimm(i)};
        case Id::cpu_xori:
            return {rtn, rs + " ^ " + uimm(i)};
        case Id::cpu_lui:
            // The u suffix keeps the shift unsigned, so 0x8000 gives 0x80000000 without signed
            // overflow, and wide32 then fills the upper half with ones.
            return {rtn, wide32(fmt::format("{:#x}u << 16", i.Get_immediate()))};
        case Id::cpu_slt:
            return {rd, fmt::format("(gpr)((int64_t){} < (int64_t){})", rs, rt)};
        case Id::cpu_sltu:
            // No cast here, unlike slt: the comparison relies on gpr being an unsigned type.
            return {rd, fmt::format("(gpr)({} < {})", rs, rt)};
        case Id::cpu_slti:
            return {rtn, fmt::format("(gpr)((int64_t){} < (int64_t){})", rs, simm(i))};
        case Id::cpu_sltiu:
            // The immediate is sign-extended first and then compared as unsigned, so 0xffff stands
            // for the largest 64-bit value.
            return {rtn, fmt::format("(gpr)({} < {})", rs, simm(i))};
        case Id::cpu_sll:
            return {rd, wide32(fmt::format("(uint32_t){} << {}", rt, sa))};
        case Id::cpu_srl:
            // Cutting rt to 32 bits first stops its upper half from shifting down:
            // 0xffffffff80000000 shifted by 4 gives 0x08000000.
            return {rd, wide32(fmt::format("(uint32_t){} >> {}", rt, sa))};
        case Id::cpu_sra:
            // The signed cast sits inside the wide32 argument, so the sign bit is copied down
            // before the result is converted to unsigned.
            return {rd, wide32(fmt::format("(int32_t){} >> {}", rt, sa))};
        case Id::cpu_sllv:
            return {rd, wide32(fmt::format("(uint32_t){} << ({} & 31)", rt, rs))};
        case Id::cpu_srlv:
            return {rd, wide32(fmt::format("(uint32_t){} >> ({} & 31)", rt, rs))};
        case Id::cpu_srav:
            return {rd, wide32(fmt::format("(int32_t){} >> ({} & 31)", rt, rs))};
        case Id::cpu_dsll:
            return {rd, fmt::format("{} << {}", rt, sa)};
        case Id::cpu_dsrl:
            return {rd, fmt::format("{} >> {}", rt, sa)};
        case Id::cpu_dsra:
            return {rd, fmt::format("(gpr)((int64_t){} >> {})", rt, sa)};
        case Id::cpu_dsll32:
            // The encoded amount covers 0 to 31, so the 32 forms add the rest: sa 4 shifts by 36.
            return {rd, fmt::format("{} << {}", rt, sa + 32)};
        case Id::cpu_dsrl32:
            return {rd, fmt::format("{} >> {}", rt, sa + 32)};
        case Id::cpu_dsra32:
            return {rd, fmt::format("(gpr)((int64_t){} >> {})", rt, sa + 32)};
        case Id::cpu_dsllv:
            return {rd, fmt::format("{} << ({} & 63)", rt, rs)};
        case Id::cpu_dsrlv:
            return {rd, fmt::format("{} >> ({} & 63)", rt, rs)};
        case Id::cpu_dsrav:
            return {rd, fmt::format("(gpr)((int64_t){} >> ({} & 63))", rt, rs)};
        case Id::cpu_nop:
            // Register 0 tells run_path to drop the result, so the empty expression is never
            // named.
            return {0, ""};
        default:
            break;
    }
    throw std::runtime_error(fmt::format("Select region holds an unexpected instruction at 0x{:08X}\n", i.getVram()));
}

// Whether a conditional branch is taken, from the current values.
std::string condition(const rabbitizer::InstructionCpu& i, const std::array<std::string, 32>& v) {
    const std::string& rs = v[size_t(i.GetO32_rs())];
    const std::string& rt = v[size_t(i.GetO32_rt())];
    switch (i.getUniqueId()) {
        case Id::cpu_beq:
        case Id::cpu_beql:
            return fmt::format("{} == {}", rs, rt);
        case Id::cpu_bne:
        case Id::cpu_bnel:
            return fmt::format("{} != {}", rs, rt);
        case Id::cpu_bgez:
        case Id::cpu_bgezl:
            return fmt::format("(int64_t){} >= 0", rs);
        case Id::cpu_bgtz:
        case Id::cpu_bgtzl:
            return fmt::format("(int64_t){} > 0", rs);
        case Id::cpu_blez:
        case Id::cpu_blezl:
            return fmt::format("(int64_t){} <= 0", rs);
        case Id::cpu_bltz:
        case Id::cpu_bltzl:
            return fmt::format("(int64_t){} < 0", rs);
        default:
            break;
    }
    throw std::runtime_error(fmt::format("Select region holds an unexpected branch at 0x{:08X}\n", i.getVram()));
}

// The registers an instruction of a region reads: register operations read rs and rt, beq and bne (likely or
// not) both, lui none, and the other branches and immediate operations rs.
std::vector<int> read_registers(const rabbitizer::InstructionCpu& i) {
    // The opcode is the top six bits of the instruction word. Shifts by a constant also report
    // their rs field, which costs at most an extra entry read.
    const uint32_t opcode = i.getRaw() >> 26;
    if (opcode == 0x0F) return {};
    const bool two = opcode == 0 || opcode == 0x04 || opcode == 0x05 || opcode == 0x14 || opcode == 0x15;
    if (two) return {i.GetO32_rs(), i.GetO32_rt()};
    return {i.GetO32_rs()};
}

// What one path leaves behind, expressed in names declared in the output.
struct PathResult {
    // Name of an int that is nonzero when this path is the one taken.
    std::string predicate;
    // An empty string marks a register that has no entry name yet and that the path did not write.
    std::array<std::string, 32> values;
    // Bit n is set when the path writes register n, even if the value ends up unchanged.
    uint32_t written = 0;
};

// Runs the steps in order on a private copy of the entry values. The path's decisions must be in
// the order their branches occur in the steps, since one counter walks through them.
PathResult run_path(std::span<const rabbitizer::InstructionCpu> instrs, const SelectPath& path,
                    const std::array<std::string, 32>& entry, ValueNames& names) {
    PathResult result{"", entry, 0};
    std::string predicate;
    size_t decision = 0;
    for (size_t step : path.steps) {
        const rabbitizer::InstructionCpu& i = instrs[step];
        if (i.isBranch() || i.isJump()) {
            // A jump, or a branch with no recorded decision, adds nothing to the predicate.
            if (decision < path.decisions.size() && path.decisions[decision].branch == step) {
                // The condition is named at this point, so a later step that overwrites a tested
                // register, such as the delay slot, does not affect it.
                const std::string taken = names.name("int", condition(i, result.values));
                // Comparisons yield 0 or 1, so bitwise & acts as a logical and without branching.
                // Taking the first branch and not the second gives "a & !b".
                predicate += fmt::format("{}{}{}", predicate.empty() ? "" : " & ",
                                         path.decisions[decision].taken ? "" : "!", taken);
                decision++;
            }
            continue;
        }
        auto [reg, expr] = operation(i, result.values);
        if (reg == 0) continue;
        result.values[size_t(reg)] = names.name("gpr", expr);
        result.written |= 1u << reg;
    }
    assert(decision == path.decisions.size());
    // A path without decisions is unconditional and gets the predicate 1.
    result.predicate = names.name("int", predicate.empty() ? "1" : predicate);
    return result;
}

}  // namespace

void print_select_region(std::ostream& out, std::span<const rabbitizer::InstructionCpu> instrs,
                         const SelectRegion& region, const SelectIo& io) {
    // The braces give the generated names a scope of their own.
    fmt::print(out, "    {{\n");
    ValueNames names(out, instrs[region.entry].getVram());
    // Every register the region reads or writes, named at the entry.
    std::array<std::string, 32> entry;
    // Register 0 reads as a constant; being non-empty, it needs no entry read.
    entry[0] = "(gpr)0";
    for (size_t m : region.members) {
        const rabbitizer::InstructionCpu& i = instrs[m];
        for (int reg : read_registers(i)) {
            if (reg != 0 && entry[size_t(reg)].empty()) entry[size_t(reg)] = names.name("gpr", io.read(reg));
        }
    }
    std::vector<PathResult> results;
    uint32_t written = 0;
    for (const SelectPath& path : region.paths) {
        results.push_back(run_path(instrs, path, entry, names));
        written |= results.back().written;
    }
    // A register some path leaves untouched keeps its entry value there, read before any write at the merge.
    for (int reg = 1; reg < 32; reg++) {
        // Handles registers that are written but not read by the region, which the first pass left
        // without an entry name.
        if (((written >> reg) & 1) == 0 || !entry[size_t(reg)].empty()) continue;
        entry[size_t(reg)] = names.name("gpr", io.read(reg));
        for (PathResult& r : results) {
            if (r.values[size_t(reg)].empty()) r.values[size_t(reg)] = entry[size_t(reg)];
        }
    }
    for (int reg = 1; reg < 32; reg++) {
        if (((written >> reg) & 1) == 0) continue;
        // The paths grouped by the value they leave; the last group is what the others fall back to.
        std::vector<std::pair<std::string, std::string>> groups;  // value, predicate
        for (const PathResult& r : results) {
            const std::string& value = r.values[size_t(reg)];
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == value; });
            if (it == groups.end()) {
                groups.emplace_back(value, r.predicate);
            } else {
                // Paths agreeing on a value merge their predicates. If paths P0, P1 and P2 leave
                // a, b and a, the groups become a under P0 | P2 and b under P1.
                it->second = names.name("int", it->second + " | " + r.predicate);
            }
        }
        // A narrow register is selected and written as an int32_t, so the operands are cut to
        // their low word.
        const bool narrow = io.narrow(reg);
        const auto operand = [&](const std::string& v) { return narrow ? "(int32_t)" + v : v; };
        // The last group's predicate is not tested, which is correct only if the region's paths
        // cover every outcome.
        std::string value = operand(groups.back().first);
        // Builds the chain from the back: groups a, b, c give select(Pb, b, c) first, then
        // select(Pa, a, that result). With a single group the loop does not run and the value is
        // written without a select.
        for (size_t g = groups.size() - 1; g-- > 0;) {
            const std::string select = fmt::format("{}({}, {}, {})", narrow ? "vantic_select32" : "vantic_select",
                                                   groups[g].second, operand(groups[g].first), value);
            value = names.name(narrow ? "int32_t" : "gpr", select);
        }
        io.write(reg, value);
    }
    fmt::print(out, "    }}\n");
}

}  // namespace N64Vantic
