#include "translator/analysis/select_region.h"

#include <algorithm>
#include <cassert>
#include <set>

namespace N64Vantic {

namespace {

using Id = rabbitizer::InstrId::UniqueId;

// Bounds that keep the paths' evaluation cheaper than the branch it replaces.
constexpr size_t max_paths = 8;
constexpr size_t max_steps = 24;

enum class BranchKind { None, Conditional, Likely, Always };

BranchKind branch_kind(Id id) {
    switch (id) {
        case Id::cpu_beq:
        case Id::cpu_bne:
        case Id::cpu_bgez:
        case Id::cpu_bgtz:
        case Id::cpu_blez:
        case Id::cpu_bltz:
            return BranchKind::Conditional;
        case Id::cpu_beql:
        case Id::cpu_bnel:
        case Id::cpu_bgezl:
        case Id::cpu_bgtzl:
        case Id::cpu_blezl:
        case Id::cpu_bltzl:
            return BranchKind::Likely;
        case Id::cpu_b:
        case Id::cpu_j:
            return BranchKind::Always;
        default:
            return BranchKind::None;
    }
}

// Whether control runs from this instruction's delay slot (or from itself) into the next instruction without a
// branch: anything but the unconditional jumps that do not come back.
bool ends_flow(Id id) { return id == Id::cpu_j || id == Id::cpu_b || id == Id::cpu_jr; }

struct PathEnd {
    size_t at = 0;
    SelectRefusal why = SelectRefusal::None;
};

// A place control arrives at on a path, and how much of the path came before it.
struct Arrival {
    size_t at = 0;
    size_t steps = 0;
    size_t decisions = 0;
};

bool arrives_at(const std::vector<Arrival>& arrivals, size_t at) {
    return std::any_of(arrivals.begin() + 1, arrivals.end(), [&](const Arrival& a) { return a.at == at; });
}

struct Walker {
    std::span<const rabbitizer::InstructionCpu> instrs;
    std::vector<SelectPath> paths;
    std::vector<std::vector<Arrival>> arrivals;  // per path, its end last
    std::vector<PathEnd> ends;
    bool too_many = false;

    std::optional<size_t> index_of(uint32_t vram) const {
        const uint32_t start = instrs.front().getVram();
        if (vram < start || (vram - start) % 4 != 0 || (vram - start) / 4 >= instrs.size()) return std::nullopt;
        return size_t((vram - start) / 4);
    }

    void finish(SelectPath path, std::vector<Arrival> arrived, size_t at, SelectRefusal why) {
        if (paths.size() >= max_paths) {
            too_many = true;
            return;
        }
        arrived.push_back({at, path.steps.size(), path.decisions.size()});
        paths.push_back(std::move(path));
        arrivals.push_back(std::move(arrived));
        ends.push_back({at, why});
    }

    // Follows control from `at` until something a region cannot hold, forking at conditional branches.
    void follow(SelectPath path, std::vector<Arrival> arrived, size_t at) {
        while (!too_many) {
            const bool again =
                std::any_of(arrived.begin(), arrived.end(), [&](const Arrival& a) { return a.at == at; });
            if (again) return finish(std::move(path), std::move(arrived), at, SelectRefusal::Loop);
            if (path.steps.size() >= max_steps) {
                return finish(std::move(path), std::move(arrived), at, SelectRefusal::TooLarge);
            }
            const Id id = instrs[at].getUniqueId();
            const BranchKind kind = branch_kind(id);
            if (kind == BranchKind::None) {
                if (!is_pure_register_op(id) || at + 1 >= instrs.size()) {
                    return finish(std::move(path), std::move(arrived), at, SelectRefusal::UnsafeInstruction);
                }
                arrived.push_back({at, path.steps.size(), path.decisions.size()});
                path.steps.push_back(at);
                at++;
                continue;
            }
            const bool slot_ok = at + 1 < instrs.size() && is_pure_register_op(instrs[at + 1].getUniqueId());
            if (!slot_ok) return finish(std::move(path), std::move(arrived), at, SelectRefusal::UnsafeInstruction);
            const std::optional<size_t> target = index_of(instrs[at].getBranchVramGeneric());
            if (!target) return finish(std::move(path), std::move(arrived), at, SelectRefusal::LeavesFunction);
            arrived.push_back({at, path.steps.size(), path.decisions.size()});
            path.steps.push_back(at);
            if (kind != BranchKind::Always) {
                SelectPath skipped = path;
                skipped.decisions.push_back({at, false});
                if (kind == BranchKind::Conditional) skipped.steps.push_back(at + 1);
                follow(std::move(skipped), arrived, at + 2);
                path.decisions.push_back({at, true});
            }
            path.steps.push_back(at + 1);
            at = *target;
        }
    }
};

// The first place on the first path, after the entry, that every path arrives at.
std::optional<size_t> common_merge(const std::vector<std::vector<Arrival>>& arrivals) {
    for (size_t k = 1; k < arrivals[0].size(); k++) {
        const size_t candidate = arrivals[0][k].at;
        const bool everywhere = std::all_of(arrivals.begin(), arrivals.end(),
                                            [&](const std::vector<Arrival>& a) { return arrives_at(a, candidate); });
        if (everywhere) return candidate;
    }
    return std::nullopt;
}

// Cuts a path at its first arrival at the merge; false when it stopped before (or where) it got there.
bool cut_at(SelectPath& path, const std::vector<Arrival>& arrived, size_t merge) {
    for (size_t k = 1; k < arrived.size(); k++) {
        if (arrived[k].at != merge) continue;
        path.steps.resize(arrived[k].steps);
        path.decisions.resize(arrived[k].decisions);
        return true;
    }
    return false;
}

// Every instruction that can pass control to another one, mapped to the instructions it reaches: a superset of
// the function's flow (calls return behind their delay slot, every branch may fall through).
std::vector<std::vector<size_t>> predecessors(std::span<const rabbitizer::InstructionCpu> instrs) {
    std::vector<std::vector<size_t>> preds(instrs.size());
    const uint32_t start = instrs.front().getVram();
    for (size_t i = 0; i < instrs.size(); i++) {
        const rabbitizer::InstructionCpu& instr = instrs[i];
        const Id id = instr.getUniqueId();
        const bool transfers = instr.isBranch() || instr.isJump();
        if (!transfers) {
            const bool in_slot = i > 0 && (instrs[i - 1].isBranch() || instrs[i - 1].isJump());
            if (!in_slot && i + 1 < instrs.size()) preds[i + 1].push_back(i);
            continue;
        }
        if (i + 1 < instrs.size()) preds[i + 1].push_back(i);
        if (!ends_flow(id) && i + 2 < instrs.size()) preds[i + 2].push_back(i);
        if (instr.isBranch() || id == Id::cpu_j) {
            const uint32_t target = instr.getBranchVramGeneric();
            if (target >= start && (target - start) % 4 == 0 && (target - start) / 4 < instrs.size()) {
                preds[(target - start) / 4].push_back(i);
            }
        }
    }
    return preds;
}

// The first member other than the entry that something outside the region reaches, if any.
std::optional<size_t> outside_reach(std::span<const rabbitizer::InstructionCpu> instrs, const SelectRegion& region,
                                    std::span<const uint32_t> outside_entries) {
    const std::set<size_t> members(region.members.begin(), region.members.end());
    const std::vector<std::vector<size_t>> preds = predecessors(instrs);
    for (size_t m : region.members) {
        if (m == region.entry) continue;
        const uint32_t vram = instrs[m].getVram();
        if (m == 0 || std::find(outside_entries.begin(), outside_entries.end(), vram) != outside_entries.end()) {
            return m;
        }
        for (size_t p : preds[m]) {
            if (!members.contains(p)) return m;
        }
    }
    return std::nullopt;
}

// The general register an instruction of a region writes, or 0.
int written_register(const rabbitizer::InstructionCpu& instr) {
    if (instr.modifiesRd()) return instr.GetO32_rd();
    if (instr.modifiesRt()) return instr.GetO32_rt();
    return 0;
}

// Whether some register is computed on every path by instructions that not every path runs. A branch around a
// rare correction (a wrap-around, a clamp) leaves one path without such work; it predicts well, and a select
// would only lengthen the chain of values that depends on it.
bool computes_on_every_side(std::span<const rabbitizer::InstructionCpu> instrs, const SelectRegion& region) {
    std::set<size_t> shared(region.paths[0].steps.begin(), region.paths[0].steps.end());
    for (const SelectPath& path : region.paths) {
        std::set<size_t> both;
        for (size_t step : path.steps) {
            if (shared.contains(step)) both.insert(step);
        }
        shared = std::move(both);
    }
    uint32_t everywhere = ~1u;
    for (const SelectPath& path : region.paths) {
        uint32_t own = 0;
        for (size_t step : path.steps) {
            if (!shared.contains(step)) own |= 1u << written_register(instrs[step]);
        }
        everywhere &= own;
    }
    return everywhere != 0;
}

SelectVerdict refuse(SelectRefusal why, size_t at) { return {std::nullopt, why, at}; }

}  // namespace

bool is_pure_register_op(Id id) {
    switch (id) {
        case Id::cpu_nop:
        case Id::cpu_addu:
        case Id::cpu_addiu:
        case Id::cpu_subu:
        case Id::cpu_negu:
        case Id::cpu_daddu:
        case Id::cpu_daddiu:
        case Id::cpu_dsubu:
        case Id::cpu_and:
        case Id::cpu_or:
        case Id::cpu_xor:
        case Id::cpu_nor:
        case Id::cpu_andi:
        case Id::cpu_ori:
        case Id::cpu_xori:
        case Id::cpu_lui:
        case Id::cpu_slt:
        case Id::cpu_sltu:
        case Id::cpu_slti:
        case Id::cpu_sltiu:
        case Id::cpu_sll:
        case Id::cpu_srl:
        case Id::cpu_sra:
        case Id::cpu_sllv:
        case Id::cpu_srlv:
        case Id::cpu_srav:
        case Id::cpu_dsll:
        case Id::cpu_dsrl:
        case Id::cpu_dsra:
        case Id::cpu_dsll32:
        case Id::cpu_dsrl32:
        case Id::cpu_dsra32:
        case Id::cpu_dsllv:
        case Id::cpu_dsrlv:
        case Id::cpu_dsrav:
            return true;
        default:
            return false;
    }
}

SelectVerdict find_select_region(std::span<const rabbitizer::InstructionCpu> instrs, size_t entry,
                                 std::span<const uint32_t> outside_entries) {
    assert(entry < instrs.size());
    const BranchKind kind = branch_kind(instrs[entry].getUniqueId());
    if (kind != BranchKind::Conditional && kind != BranchKind::Likely) {
        return refuse(SelectRefusal::NotConditionalBranch, entry);
    }
    if (entry > 0 && (instrs[entry - 1].isBranch() || instrs[entry - 1].isJump())) {
        return refuse(SelectRefusal::InDelaySlot, entry);
    }
    Walker walker{instrs, {}, {}, {}, false};
    walker.follow({}, {}, entry);
    if (walker.too_many) return refuse(SelectRefusal::TooLarge, entry);
    const std::optional<size_t> merge = common_merge(walker.arrivals);
    if (!merge) {
        // A path leaving the function or looping says why the paths never met before one stopped at an
        // instruction a region cannot hold.
        for (SelectRefusal why : {SelectRefusal::LeavesFunction, SelectRefusal::Loop, SelectRefusal::TooLarge,
                                  SelectRefusal::UnsafeInstruction}) {
            for (const PathEnd& end : walker.ends) {
                if (end.why == why) return refuse(why, end.at);
            }
        }
        return refuse(SelectRefusal::NoMerge, entry);
    }
    SelectRegion region;
    region.entry = entry;
    region.merge = *merge;
    std::set<size_t> members;
    for (size_t k = 0; k < walker.paths.size(); k++) {
        SelectPath path = std::move(walker.paths[k]);
        [[maybe_unused]] const bool reached = cut_at(path, walker.arrivals[k], *merge);
        assert(reached);
        // Paths that fork only behind the merge are the same path within the region.
        const bool seen = std::any_of(region.paths.begin(), region.paths.end(),
                                      [&](const SelectPath& p) { return p.steps == path.steps; });
        if (seen) continue;
        members.insert(path.steps.begin(), path.steps.end());
        region.paths.push_back(std::move(path));
    }
    // A likely branch's slot belongs to the region even on paths that skip it.
    for (size_t m : std::vector<size_t>(members.begin(), members.end())) {
        if (branch_kind(instrs[m].getUniqueId()) != BranchKind::None) members.insert(m + 1);
    }
    if (members.contains(*merge)) return refuse(SelectRefusal::Loop, *merge);
    region.members.assign(members.begin(), members.end());
    if (const std::optional<size_t> entered = outside_reach(instrs, region, outside_entries)) {
        return refuse(SelectRefusal::EnteredFromOutside, *entered);
    }
    if (!computes_on_every_side(instrs, region)) return refuse(SelectRefusal::OneSided, entry);
    return {std::move(region), SelectRefusal::None, entry};
}

}  // namespace N64Vantic
