// Regions translated without branches: finding them, working out each path's values, and picking the values of
// the path that ran with conditional moves.
#include <algorithm>
#include <cassert>

#include "live_state.h"

namespace N64Vantic::live {

namespace {

using namespace Xbyak::util;

enum SelectOp : uint8_t {
    kLeaf,
    kConst,
    kAdd32,
    kSub32,
    kAdd64,
    kSub64,
    kAnd,
    kOr,
    kXor,
    kNor,
    kSll32,
    kSrl32,
    kSra32,
    kSll64,
    kSrl64,
    kSra64,
    // Comparisons, 0 or 1, in pairs of a test and its opposite.
    kEq,
    kNe,
    kLt,
    kGe,
    kGt,
    kLe,
    kLtu,
    kGeu,
};

bool is_compare(uint8_t op) { return op >= kEq; }
bool commutes(uint8_t op) {
    return op == kAdd32 || op == kAdd64 || op == kAnd || op == kOr || op == kXor || op == kNor;
}
uint8_t opposite(uint8_t op) { return uint8_t(((op - kEq) ^ 1) + kEq); }

// Limits that keep the analysis cheap and the region's code short.
constexpr size_t kMaxPaths = 6;
constexpr size_t kMaxSteps = 64;
constexpr size_t kMaxSpan = 16;  // instructions from the entry to the meeting point
constexpr size_t kMaxNodes = 64;
constexpr size_t kMaxEvaluated = 16;
constexpr size_t kMaxMoves = 8;
constexpr int kSlots = 16;  // 8-byte slots in the red zone below rsp: the region calls nothing
static_assert(kMaxEvaluated <= size_t(kSlots));

// A word's integer operation, in the terms of `SelectOp`: the output register, the inputs, and an immediate
// second input or shift amount.
struct Alu {
    uint8_t op = 0;
    int rd = 0, rs = 0, rt = 0;
    bool imm_input = false;  // the second input is `imm`
    bool shift = false;      // `imm` is a shift amount applied to rt
    int32_t imm = 0;
};

// Pure, non-trapping integer operations on registers; false for anything else.
bool decode_alu(uint32_t w, Alu& x) {
    const uint32_t op = w >> 26, funct = w & 63;
    x.rs = int((w >> 21) & 31);
    x.rt = int((w >> 16) & 31);
    x.rd = int((w >> 11) & 31);
    const int sa = int((w >> 6) & 31);
    const int32_t simm = int16_t(w & 0xFFFF), zimm = int32_t(w & 0xFFFF);
    if (op == 0) {
        auto shift = [&](uint8_t kind, int amount) {
            x.op = kind;
            x.shift = true;
            x.imm = amount;
            return true;
        };
        switch (funct) {
            case 0x00:
                return shift(kSll32, sa);
            case 0x02:
                return shift(kSrl32, sa);
            case 0x03:
                return shift(kSra32, sa);
            case 0x38:
                return shift(kSll64, sa);
            case 0x3A:
                return shift(kSrl64, sa);
            case 0x3B:
                return shift(kSra64, sa);
            case 0x3C:
                return shift(kSll64, sa + 32);
            case 0x3E:
                return shift(kSrl64, sa + 32);
            case 0x3F:
                return shift(kSra64, sa + 32);
            case 0x21:
                x.op = kAdd32;
                return true;
            case 0x23:
                x.op = kSub32;
                return true;
            case 0x24:
                x.op = kAnd;
                return true;
            case 0x25:
                x.op = kOr;
                return true;
            case 0x26:
                x.op = kXor;
                return true;
            case 0x27:
                x.op = kNor;
                return true;
            case 0x2A:
                x.op = kLt;
                return true;
            case 0x2B:
                x.op = kLtu;
                return true;
            case 0x2D:
                x.op = kAdd64;
                return true;
            case 0x2F:
                x.op = kSub64;
                return true;
            default:
                return false;
        }
    }
    x.rd = x.rt;
    x.imm_input = true;
    switch (op) {
        case 0x09:
            x.op = kAdd32, x.imm = simm;
            return true;
        case 0x19:
            x.op = kAdd64, x.imm = simm;
            return true;
        case 0x0A:
            x.op = kLt, x.imm = simm;
            return true;
        case 0x0B:
            x.op = kLtu, x.imm = simm;
            return true;
        case 0x0C:
            x.op = kAnd, x.imm = zimm;
            return true;
        case 0x0D:
            x.op = kOr, x.imm = zimm;
            return true;
        case 0x0E:
            x.op = kXor, x.imm = zimm;
            return true;
        case 0x0F:
            x.op = kOr, x.rs = 0, x.imm = int32_t(uint32_t(zimm) << 16);
            return true;
        default:
            return false;
    }
}

// A conditional branch without link: its test of rs (against rt or 0), whether it is likely, and whether it is
// always taken (beq of a register with itself). False for anything else.
struct Branch {
    uint8_t test = kEq;
    int rs = 0, rt = 0;
    bool likely = false;
    bool always = false;
};

bool decode_branch(uint32_t w, Branch& br) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 31;
    br.rs = int((w >> 21) & 31);
    br.rt = 0;
    br.likely = op >= 0x14;
    switch (op & ~uint32_t(0x10)) {
        case 0x04:
        case 0x05:
            br.test = (op & 1) ? kNe : kEq;
            br.rt = int(rt);
            br.always = br.test == kEq && br.rs == br.rt;
            return true;
        case 0x06:
            br.test = kLe;
            return rt == 0;
        case 0x07:
            br.test = kGt;
            return rt == 0;
        case 0x01:
            if (op != 0x01 || rt > 3) return false;
            br.test = (rt & 1) ? kGe : kLt;
            br.likely = rt >= 2;
            return true;
        default:
            return false;
    }
}

using Event = SelectEvent;

// The paths from a region's entry to its meeting point, as a tree of branch outcomes, kept in `s`.
struct PathSearch {
    PathSearch(const PlanScratch& scratch, SelectScratch& storage)
        : d(scratch), s(storage), on_path(storage.on_path), branches(storage.branches) {}
    const PlanScratch& d;
    SelectScratch& s;
    size_t merge = 0;
    size_t steps = 0;
    std::vector<uint32_t>& on_path;   // instructions on the path being followed, to refuse loops
    std::vector<uint32_t>& branches;  // the branches the region runs

    size_t path_count() const { return s.path_ends.size(); }
    void clear_paths() {
        s.path_events.clear();
        s.path_ends.clear();
    }

    bool pure(size_t i) const {
        Alu x;
        return i < d.words.size() && decode_alu(d.words[i], x);
    }

    // Follows every path from instruction `pc` with the events so far; false when one cannot be converted.
    bool follow(size_t pc, std::vector<Event>& events) {
        const size_t mark = events.size(), depth = on_path.size();
        const bool ok = walk(pc, events);
        on_path.resize(depth);
        events.resize(mark);
        return ok;
    }

    bool walk(size_t pc, std::vector<Event>& events) {
        for (;;) {
            if (pc == merge) {
                if (path_count() >= kMaxPaths) return false;
                s.path_events.insert(s.path_events.end(), events.begin(), events.end());
                s.path_ends.push_back(s.path_events.size());
                return true;
            }
            if (pc >= d.words.size() || ++steps > kMaxSteps) return false;
            if (std::find(on_path.begin(), on_path.end(), uint32_t(pc)) != on_path.end()) return false;
            on_path.push_back(uint32_t(pc));
            const uint32_t w = d.words[pc];
            if (pure(pc)) {
                events.push_back({uint32_t(pc), -1});
                ++pc;
                continue;
            }
            Branch br;
            const bool jump = w >> 26 == 2;
            if ((!jump && !decode_branch(w, br)) || !pure(pc + 1) || d.target[pc] < 0) return false;
            branches.push_back(uint32_t(pc));
            const size_t target = size_t(d.target[pc]);
            if (jump || br.always) {
                events.push_back({uint32_t(pc + 1), -1});
                pc = target;
                continue;
            }
            const size_t mark = events.size();
            events.push_back({uint32_t(pc), 1});
            events.push_back({uint32_t(pc + 1), -1});
            if (!follow(target, events)) return false;
            events.resize(mark);
            events.push_back({uint32_t(pc), 0});
            if (!br.likely) events.push_back({uint32_t(pc + 1), -1});
            pc += 2;
        }
    }
};

// Builds the values of every path: nodes shared where equal, simplified where a test is of a 0/1 value.
class Builder {
public:
    explicit Builder(std::vector<SelectNode>& nodes) : nodes_(nodes) {}

    int add(uint8_t op, int a, int b, int32_t imm = 0, int reg = -1) {
        // An input that could not be made (the node limit) fails the whole region.
        const bool shift = op >= kSll32 && op <= kSra64;
        if (op != kLeaf && op != kConst && (a < 0 || (b < 0 && !shift))) return -1;
        // 64-bit operations that leave their first input as it is: moves.
        const bool by_zero = op == kAdd64 || op == kSub64 || op == kOr || op == kXor;
        if ((by_zero && is_zero(b)) || ((op == kOr || op == kAnd) && a == b && a >= 0)) return a;
        if ((op == kOr || op == kXor || op == kAdd64) && is_zero(a) && b >= 0 && nodes_[b].op != kConst) return b;
        if (op == kNe || op == kEq) {
            // A test of a 0/1 value against 0 is the value or its opposite.
            for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
                if (is_zero(y) && nodes_[x].boolean) return op == kNe ? x : negate(x);
            }
        }
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const SelectNode& n = nodes_[i];
            if (n.op == op && n.a == a && n.b == b && n.imm == imm && n.reg == reg) return int(i);
        }
        if (nodes_.size() >= kMaxNodes) return -1;
        SelectNode n;
        n.op = op;
        n.a = int16_t(a);
        n.b = int16_t(b);
        n.imm = imm;
        n.reg = int8_t(reg);
        n.boolean = is_compare(op) || ((op == kAnd || op == kOr || op == kXor) && a >= 0 && b >= 0 &&
                                       nodes_[a].boolean && nodes_[b].boolean);
        nodes_.push_back(n);
        return int(nodes_.size() - 1);
    }
    int leaf(int reg) { return reg == 0 ? constant(0) : add(kLeaf, -1, -1, 0, reg); }
    int constant(int32_t v) { return add(kConst, -1, -1, v); }
    int negate(int x) {
        if (x < 0) return -1;
        if (is_compare(nodes_[x].op)) return add(opposite(nodes_[x].op), nodes_[x].a, nodes_[x].b);
        const int one = constant(1);
        return add(kXor, x, one);
    }

private:
    bool is_zero(int x) const { return x >= 0 && nodes_[x].op == kConst && nodes_[x].imm == 0; }
    std::vector<SelectNode>& nodes_;
};

constexpr int kTrue = -2, kFalse = -3;

// Whether the path that ran belongs to the class, over paths [first, last), which share the outcomes of their first
// `depth` branches: as a 0/1 node, or kTrue / kFalse. The search keeps the paths that took a branch first.
int class_predicate(Builder& b, const SelectScratch& s, int cls, size_t first, size_t last, size_t depth) {
    const std::vector<int>& class_of = s.class_of;
    if (last - first == 1) return class_of[first] == cls ? kTrue : kFalse;
    auto outcome = [&](size_t path) { return s.outcomes[s.outcome_starts[path] + depth]; };
    const int test = outcome(first).first;
    size_t split = first;
    while (split < last && outcome(split).second) ++split;
    if (split == first || split == last) return -1;
    const int x = class_predicate(b, s, cls, first, split, depth + 1);
    const int y = class_predicate(b, s, cls, split, last, depth + 1);
    if (x == -1 || y == -1) return -1;
    if (x == y) return x;
    if (x == kTrue && y == kFalse) return test;
    if (x == kFalse && y == kTrue) return b.negate(test);
    if (x == kTrue) return b.add(kOr, test, y);
    if (x == kFalse) return b.add(kAnd, b.negate(test), y);
    if (y == kFalse) return b.add(kAnd, test, x);
    if (y == kTrue) return b.add(kOr, b.negate(test), x);
    return b.add(kOr, b.add(kAnd, test, x), b.add(kAnd, b.negate(test), y));
}

// The first instruction behind the entry that every path reaches, among those the fall-through path meets.
bool find_paths(const PlanScratch& d, size_t entry, PathSearch& search) {
    const size_t n = d.words.size();
    Branch br;
    if (!decode_branch(d.words[entry], br) || br.always || !search.pure(entry + 1)) return false;
    auto stops = [&](size_t i) { return !search.pure(i) && !decode_branch(d.words[i], br) && d.words[i] >> 26 != 2; };
    for (size_t m = entry + 2; m < n && m < entry + 2 + kMaxSpan; ++m) {
        // The fall-through path runs up to the meeting point: past an instruction it cannot run, none is found.
        if (m > entry + 2 && stops(m - 1)) return false;
        if (!d.branched_to[m] || d.delay[m - 1]) continue;
        search.merge = m;
        search.steps = 0;
        search.clear_paths();
        search.branches.clear();
        search.on_path.clear();
        std::vector<Event>& events = search.s.events;
        events.clear();
        if (search.follow(entry, events)) return search.path_count() > 1;
        if (search.steps > kMaxSteps) return false;
    }
    return false;
}

// No branch outside the region goes inside it.
bool single_entry(const PlanScratch& d, const PathSearch& search, size_t entry) {
    for (size_t i = 0; i < d.words.size(); ++i) {
        const int64_t t = d.target[i];
        if (t <= int64_t(entry) || t >= int64_t(search.merge)) continue;
        if (std::find(search.branches.begin(), search.branches.end(), uint32_t(i)) == search.branches.end()) {
            return false;
        }
    }
    return true;
}

// Works out the value of every register at the end of each path, and each path's branch tests.
// Registers a path left alone are -1.
bool evaluate_paths(const PlanScratch& d, SelectScratch& s, Builder& b) {
    s.finals.clear();
    s.outcomes.clear();
    s.outcome_starts.clear();
    size_t start = 0;
    for (const size_t end : s.path_ends) {
        std::array<int16_t, 32> regs;
        regs.fill(-1);
        auto read = [&](int r) { return regs[r] >= 0 ? int(regs[r]) : b.leaf(r); };
        s.outcome_starts.push_back(s.outcomes.size());
        for (size_t k = start; k < end; ++k) {
            const Event& e = s.path_events[k];
            const uint32_t w = d.words[e.index];
            if (e.taken < 0) {
                Alu x;
                decode_alu(w, x);
                if (x.rd == 0) continue;
                int v = -1;
                if (x.shift) {
                    v = b.add(x.op, read(x.rt), -1, x.imm);
                } else {
                    const int first = read(x.rs);
                    const int second = x.imm_input ? b.constant(x.imm) : read(x.rt);
                    v = first < 0 || second < 0 ? -1 : b.add(x.op, first, second);
                }
                if (v < 0) return false;
                regs[x.rd] = int16_t(v);
                continue;
            }
            Branch br;
            decode_branch(w, br);
            const int x = read(br.rs), y = read(br.rt);
            const int test = x < 0 || y < 0 ? -1 : b.add(br.test, x, y);
            if (test < 0) return false;
            s.outcomes.emplace_back(test, e.taken == 1);
        }
        s.finals.push_back(regs);
        start = end;
    }
    s.outcome_starts.push_back(s.outcomes.size());
    return true;
}

// Leaves of registers the region writes, and constants, need a place of their own when a conditional move
// reads them.
bool needs_place(const SelectPlan& plan, int v, bool as_default, int out_reg) {
    const SelectNode& n = plan.nodes[size_t(v)];
    if (n.op == kConst) return !as_default;
    if (n.op != kLeaf) return true;
    if (as_default && n.reg == out_reg) return false;
    return std::find(plan.outputs.begin(), plan.outputs.end(), n.reg) != plan.outputs.end();
}

void need(const SelectPlan& plan, std::vector<uint8_t>& needed, int v) {
    if (v < 0 || needed[size_t(v)]) return;
    const SelectNode& n = plan.nodes[size_t(v)];
    if (n.op == kLeaf || n.op == kConst) return;
    needed[size_t(v)] = 1;
    need(plan, needed, n.a);
    need(plan, needed, n.b);
}

// The nodes the emitted code works out (`needed`), and those read by the conditional moves at its end (`kept`);
// returns how many are worked out.
size_t count_needed(const SelectPlan& plan, std::vector<uint8_t>& needed, std::vector<uint8_t>& kept) {
    const size_t count = plan.nodes.size();
    needed.assign(count, 0);
    kept.assign(count, 0);
    auto keep = [&](int v, bool as_default, int out_reg) {
        if (!needs_place(plan, v, as_default, out_reg)) return;
        kept[size_t(v)] = 1;
        needed[size_t(v)] = 1;
        need(plan, needed, plan.nodes[size_t(v)].a);
        need(plan, needed, plan.nodes[size_t(v)].b);
    };
    for (size_t o = 0; o < plan.outputs.size(); ++o) keep(plan.defaults[o], true, plan.outputs[o]);
    for (const SelectMove& m : plan.moves) {
        keep(m.value, false, plan.outputs[m.output]);
        kept[size_t(m.predicate)] = 1;
        need(plan, needed, m.predicate);
    }
    return size_t(std::count(needed.begin(), needed.end(), uint8_t(1)));
}

// The search from a forward branch, kept out of line: most instructions are refused before it, cheaply.
__attribute__((noinline)) size_t plan_from(const PlanScratch& d, const std::vector<uint32_t>& dead_at, size_t entry,
                                           SelectPlan& plan, SelectScratch& s) {
    PathSearch search(d, s);
    if (!search.pure(entry + 1) || !find_paths(d, entry, search) || !single_entry(d, search, entry)) return 0;
    // Cleared rather than replaced: the plan's storage serves the next region too.
    plan.nodes.clear();
    plan.outputs.clear();
    plan.defaults.clear();
    plan.moves.clear();
    plan.entry = entry;
    plan.merge = search.merge;
    Builder b(plan.nodes);
    if (!evaluate_paths(d, s, b)) return 0;
    std::vector<std::array<int16_t, 32>>& finals = s.finals;
    uint32_t written = 0;
    for (const auto& regs : finals) {
        for (int r = 1; r < 32; ++r) written |= uint32_t(regs[r] >= 0) << r;
    }
    // A register a path left alone has its value at the entry.
    for (auto& regs : finals) {
        for (int r = 1; r < 32; ++r) {
            if (regs[r] < 0 && ((written >> r) & 1)) {
                const int leaf = b.leaf(r);
                if (leaf < 0) return 0;
                regs[r] = int16_t(leaf);
            }
        }
    }
    // Each register changed and live where the paths meet takes the last path's value, then, by a conditional move
    // each, every other value some paths give it.
    const uint32_t dead = search.merge < dead_at.size() ? dead_at[search.merge] : 0;
    const size_t last = finals.size() - 1;
    std::vector<int>& class_of = s.class_of;
    class_of.assign(finals.size(), 0);
    for (int r = 1; r < 32; ++r) {
        if (((dead >> r) & 1) || finals[0][r] < 0) continue;
        const size_t o = plan.outputs.size();
        plan.outputs.push_back(int8_t(r));
        // A path that leaves the register alone gives the value to start from: nothing to write or keep aside.
        const int leaf = b.leaf(r);
        int16_t first = finals[last][r];
        for (const auto& f : finals) {
            if (f[r] == leaf) first = int16_t(leaf);
        }
        plan.defaults.push_back(first);
        for (size_t p = 0; p < finals.size(); ++p) {
            const int16_t v = finals[p][r];
            bool fresh = v != first;
            for (size_t q = 0; q < p && fresh; ++q) fresh = finals[q][r] != v;
            if (!fresh) continue;
            for (size_t q = 0; q < finals.size(); ++q) class_of[q] = finals[q][r] == v ? 0 : 1;
            const int g = class_predicate(b, s, 0, 0, finals.size(), 0);
            if (g < 0 || plan.moves.size() >= kMaxMoves) return 0;
            plan.moves.push_back({int16_t(g), uint8_t(o), v});
        }
    }
    // Moves under one test follow each other, so that the test is made once.
    std::stable_sort(plan.moves.begin(), plan.moves.end(),
                     [](const SelectMove& x, const SelectMove& y) { return x.predicate < y.predicate; });
    if (count_needed(plan, s.needed, s.kept) > kMaxEvaluated) return 0;
    return plan.merge - entry;
}

}  // namespace

size_t plan_select(const PlanScratch& d, const std::vector<uint32_t>& dead_at, size_t entry, SelectPlan& plan) {
    SelectScratch scratch;
    return plan_select(d, dead_at, entry, plan, scratch);
}

size_t plan_select(const PlanScratch& d, const std::vector<uint32_t>& dead_at, size_t entry, SelectPlan& plan,
                   SelectScratch& s) {
    const size_t n = d.words.size();
    if (d.may_switch || entry + 2 >= n) return 0;
    // The target first: most instructions have none. A backward branch closes a loop.
    if (d.target[entry] <= int64_t(entry) + 1 || (entry > 0 && d.delay[entry - 1])) return 0;
    Branch br;
    if (!decode_branch(d.words[entry], br) || br.always) return 0;
    return plan_from(d, dead_at, entry, plan, s);
}

namespace {

// An input of a node: a register, a memory slot, or an immediate.
struct Where {
    enum Kind { Reg, Mem, Imm } kind = Imm;
    int reg = 0;
    int disp = 0;  // from rsp (a slot) or s1 (a register's place in the context)
    bool on_stack = false;
    int32_t imm = 0;
};

class Emission {
public:
    Emission(CodeGenerator& a, Pins& pins, const SelectPlan& plan, SelectScratch& s)
        : a_(a),
          pins_(pins),
          plan_(plan),
          s_(s),
          needed_(s.needed),
          kept_(s.kept),
          place_(s.place),
          borrowed_(s.borrowed) {}

    void run() {
        borrowed_.clear();
        mark_needed();
        allocate();
        for (const auto& [reg, slot] : borrowed_) a_.mov(a_.qword[rsp - 8 * (slot + 1)], Reg64(reg));
        for (size_t i = 0; i < plan_.nodes.size(); ++i) {
            if (needed_[i]) evaluate(int(i));
        }
        write_outputs();
        for (const auto& [reg, slot] : borrowed_) a_.mov(Reg64(reg), a_.qword[rsp - 8 * (slot + 1)]);
    }

private:
    static constexpr int kInRax = -2;

    const SelectNode& node(int i) const { return plan_.nodes[size_t(i)]; }

    void mark_needed() { count_needed(plan_, needed_, kept_); }

    void allocate() {
        const size_t count = plan_.nodes.size();
        std::vector<int>& last_use = s_.last_use;
        std::vector<int>& uses = s_.uses;
        last_use.assign(count, -1);
        uses.assign(count, 0);
        for (size_t i = 0; i < count; ++i) {
            if (!needed_[i]) continue;
            for (int in : {int(node(int(i)).a), int(node(int(i)).b)}) {
                if (in >= 0 && needed_[in]) {
                    last_use[in] = int(i);
                    ++uses[in];
                }
            }
        }
        place_.assign(count, -1);
        // Working registers: rcx and rdx, then host registers the region neither reads nor writes, lent for its
        // length (their values wait in slots).
        std::vector<int>& pool = s_.pool;
        pool.assign({rcx.getIdx(), rdx.getIdx()});
        uint32_t touched = 0;
        auto touch = [&](int r) {
            if (r > 0 && pins_.pinned(r)) touched |= uint32_t(1) << pins_.reg(r).getIdx();
        };
        for (const SelectNode& n : plan_.nodes) {
            if (n.op == kLeaf) touch(n.reg);
        }
        for (int8_t r : plan_.outputs) touch(r);
        for (const Reg64& h : {Regs::s0, rsi, rdi, r8, r9, r10, r11, rbp, Regs::s2, Regs::s3, Regs::s4}) {
            if (((touched >> h.getIdx()) & 1) == 0) pool.push_back(h.getIdx());
        }
        std::vector<uint8_t>& free_reg = s_.free_reg;
        free_reg.assign(pool.size(), 1);
        int slots = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!needed_[i]) continue;
            size_t next = i + 1;
            while (next < count && !needed_[next]) ++next;
            const bool chained =
                !kept_[i] && uses[i] == 1 && next < count && last_use[i] == int(next) &&
                (node(int(next)).a == int(i) || (commutes(node(int(next)).op) && node(int(next)).b == int(i)));
            // The first input's register may take the result when this is its last use: it is read first.
            const int a = node(int(i)).a;
            if (!chained && a >= 0 && needed_[a] && last_use[a] == int(i) && !kept_[a]) {
                for (size_t k = 0; k < pool.size(); ++k) {
                    if (place_[a] == pool[k]) free_reg[k] = 1;
                }
            }
            if (chained) {
                place_[i] = kInRax;
            } else if (const auto f = std::find(free_reg.begin(), free_reg.end(), 1); f != free_reg.end()) {
                const size_t k = size_t(f - free_reg.begin());
                *f = 0;
                place_[i] = pool[k];
                const bool lent = k >= 2 && std::none_of(borrowed_.begin(), borrowed_.end(),
                                                         [&](const auto& b) { return b.first == pool[k]; });
                if (lent) borrowed_.emplace_back(pool[k], slots++);
            } else {
                place_[i] = 100 + slots++;
            }
            for (int in : {int(node(int(i)).a), int(node(int(i)).b)}) {
                if (in < 0 || !needed_[in] || last_use[in] != int(i) || kept_[in]) continue;
                for (size_t k = 0; k < pool.size(); ++k) {
                    if (place_[in] == pool[k] && pool[k] != place_[i]) free_reg[k] = 1;
                }
            }
        }
        assert(slots <= kSlots);
        (void)slots;
    }

    // Where the value of node v can be read.
    Where where(int v) const {
        const SelectNode& n = node(v);
        Where w;
        if (needed_[v] && place_[v] != -1) {
            const int p = place_[v];
            if (p == kInRax) {
                w.kind = Where::Reg, w.reg = rax.getIdx();
            } else if (p >= 100) {
                w.kind = Where::Mem, w.on_stack = true, w.disp = -8 * (p - 100 + 1);
            } else {
                w.kind = Where::Reg, w.reg = p;
            }
            return w;
        }
        if (n.op == kConst) {
            w.imm = n.imm;
            return w;
        }
        if (pins_.pinned(n.reg)) {
            w.kind = Where::Reg, w.reg = pins_.reg(n.reg).getIdx();
        } else {
            w.kind = Where::Mem, w.disp = kGprOffset + 8 * n.reg;
        }
        return w;
    }

    Xbyak::Address mem(const Where& w, bool wide) const {
        const Reg64 base = w.on_stack ? rsp : Regs::s1;
        return wide ? a_.qword[base + w.disp] : a_.dword[base + w.disp];
    }

    // dst := the value at w (64 bits).
    void load(const Reg64& dst, const Where& w) {
        if (w.kind == Where::Reg) {
            if (w.reg != dst.getIdx()) a_.mov(dst, Reg64(w.reg));
        } else if (w.kind == Where::Mem) {
            a_.mov(dst, mem(w, true));
        } else if (w.imm == 0) {
            a_.xor_(dst.cvt32(), dst.cvt32());
        } else {
            a_.mov(dst, int64_t(w.imm));
        }
    }

    // t op= w, 64 or 32 bits wide.
    template <typename RegForm, typename MemForm, typename ImmForm>
    void combine(const Reg64& t, const Where& w, bool wide, RegForm reg_form, MemForm mem_form, ImmForm imm_form) {
        const Xbyak::Reg tt = wide ? Xbyak::Reg(t) : Xbyak::Reg(t.cvt32());
        if (w.kind == Where::Reg) {
            reg_form(tt, wide ? Xbyak::Reg(Reg64(w.reg)) : Xbyak::Reg(Reg64(w.reg).cvt32()));
        } else if (w.kind == Where::Mem) {
            mem_form(tt, mem(w, wide));
        } else {
            imm_form(tt, w.imm);
        }
    }

    void arith(uint8_t op, const Reg64& t, const Where& w, bool wide) {
        using Bin = void (CodeGenerator::*)(const Xbyak::Operand&, const Xbyak::Operand&);
        using BinImm = void (CodeGenerator::*)(const Xbyak::Operand&, uint32_t);
        auto pick = [&](Bin rr, BinImm ri) {
            combine(
                t, w, wide, [&](const Xbyak::Reg& x, const Xbyak::Reg& y) { (a_.*rr)(x, y); },
                [&](const Xbyak::Reg& x, const Xbyak::Address& y) { (a_.*rr)(x, y); },
                [&](const Xbyak::Reg& x, int32_t v) { (a_.*ri)(x, uint32_t(v)); });
        };
        switch (op) {
            case kAdd32:
            case kAdd64:
                pick(&CodeGenerator::add, &CodeGenerator::add);
                break;
            case kSub32:
            case kSub64:
                pick(&CodeGenerator::sub, &CodeGenerator::sub);
                break;
            case kAnd:
                pick(&CodeGenerator::and_, &CodeGenerator::and_);
                break;
            case kOr:
            case kNor:
                pick(&CodeGenerator::or_, &CodeGenerator::or_);
                break;
            case kXor:
                pick(&CodeGenerator::xor_, &CodeGenerator::xor_);
                break;
            default:
                pick(&CodeGenerator::cmp, &CodeGenerator::cmp);
                break;
        }
    }

    void set_from_flags(uint8_t op, const Reg64& t) {
        const Xbyak::Reg8 b = t.cvt8();
        switch (op) {
            case kEq:
                a_.sete(b);
                break;
            case kNe:
                a_.setne(b);
                break;
            case kLt:
                a_.setl(b);
                break;
            case kGe:
                a_.setge(b);
                break;
            case kGt:
                a_.setg(b);
                break;
            case kLe:
                a_.setle(b);
                break;
            case kLtu:
                a_.setb(b);
                break;
            default:
                a_.setae(b);
                break;
        }
        a_.movzx(t.cvt32(), b);
    }

    void evaluate(int v) {
        const SelectNode& n = node(v);
        const int p = place_[v];
        const Reg64 t = p == kInRax || p >= 100 ? rax : Reg64(p);
        if (n.op == kLeaf || n.op == kConst) {
            load(t, where_home(v));
        } else if (is_compare(n.op)) {
            const Where x = where(n.a), y = where(n.b);
            Reg64 lhs = t;
            if (x.kind == Where::Reg) {
                lhs = Reg64(x.reg);
            } else {
                load(t, x);
            }
            if (y.kind == Where::Imm && y.imm == 0 && (n.op == kEq || n.op == kNe)) {
                a_.test(lhs, lhs);
            } else {
                arith(kEq, lhs, y, true);
            }
            set_from_flags(n.op, t);
        } else if (n.op >= kSll32 && n.op <= kSra64) {
            load(t, where(n.a));
            const Reg32 t32 = t.cvt32();
            switch (n.op) {
                case kSll32:
                    a_.shl(t32, n.imm);
                    break;
                case kSrl32:
                    a_.shr(t32, n.imm);
                    break;
                case kSra32:
                    a_.sar(t, n.imm);
                    break;
                case kSll64:
                    a_.shl(t, n.imm);
                    break;
                case kSrl64:
                    a_.shr(t, n.imm);
                    break;
                default:
                    a_.sar(t, n.imm);
                    break;
            }
            if (n.op <= kSra32) a_.movsxd(t, t32);
        } else {
            // The second input left in rax by the node just before takes the first there, then moves.
            const bool swap = commutes(n.op) && needed_[size_t(n.b)] && place_[size_t(n.b)] == kInRax;
            const Reg64 u = swap ? rax : t;
            load(u, where(swap ? n.b : n.a));
            const bool wide = n.op != kAdd32 && n.op != kSub32;
            arith(n.op, u, where(swap ? n.a : n.b), wide);
            if (n.op == kNor) a_.not_(u);
            if (!wide) a_.movsxd(u, u.cvt32());
            if (u.getIdx() != t.getIdx()) a_.mov(t, u);
        }
        if (p >= 100) a_.mov(mem(where(v), true), rax);
    }

    // The register's own place for a leaf, the constant for a constant (before they are given places).
    Where where_home(int v) const {
        Where w;
        const SelectNode& n = node(v);
        if (n.op == kConst) {
            w.imm = n.imm;
        } else if (pins_.pinned(n.reg)) {
            w.kind = Where::Reg, w.reg = pins_.reg(n.reg).getIdx();
        } else {
            w.kind = Where::Mem, w.disp = kGprOffset + 8 * n.reg;
        }
        return w;
    }

    void write_outputs() {
        for (size_t o = 0; o < plan_.outputs.size(); ++o) {
            const int r = plan_.outputs[o];
            const int v = plan_.defaults[o];
            pins_.set_narrow(r, false);
            if (node(v).op == kLeaf && node(v).reg == r) continue;
            const Where w = where(v);
            if (pins_.pinned(r)) {
                load(pins_.reg(r), w);
            } else if (w.kind == Where::Reg) {
                a_.mov(gpr_at(a_, r), Reg64(w.reg));
            } else if (w.kind == Where::Imm) {
                a_.mov(gpr_at(a_, r), w.imm);
            } else {
                a_.mov(rax, mem(w, true));
                a_.mov(gpr_at(a_, r), rax);
            }
        }
        int tested = -1;
        for (const SelectMove& m : plan_.moves) {
            if (m.predicate != tested) {
                const Where g = where(m.predicate);
                if (g.kind == Where::Reg) {
                    a_.test(Reg64(g.reg).cvt32(), Reg64(g.reg).cvt32());
                } else {
                    a_.cmp(mem(g, true), 0);
                }
                tested = m.predicate;
            }
            // Moves and conditional moves leave the flags alone.
            const int r = plan_.outputs[m.output];
            const Where w = where(m.value);
            const Reg64 t = pins_.pinned(r) ? pins_.reg(r) : rax;
            if (!pins_.pinned(r)) a_.mov(rax, gpr_at(a_, r));
            if (w.kind == Where::Reg) {
                a_.cmovne(t, Reg64(w.reg));
            } else {
                a_.cmovne(t, mem(w, true));
            }
            if (!pins_.pinned(r)) a_.mov(gpr_at(a_, r), rax);
        }
    }

    CodeGenerator& a_;
    Pins& pins_;
    const SelectPlan& plan_;
    SelectScratch& s_;
    std::vector<uint8_t>& needed_;
    std::vector<uint8_t>& kept_;
    std::vector<int>& place_;
    std::vector<std::pair<int, int>>& borrowed_;  // host register, slot keeping its value
};

}  // namespace

void emit_select(CodeGenerator& a, Pins& pins, const SelectPlan& plan, SelectScratch& scratch) {
    Emission(a, pins, plan, scratch).run();
}

}  // namespace N64Vantic::live
