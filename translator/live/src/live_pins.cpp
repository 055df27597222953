// Which guest registers a function keeps in host registers: the most used ones, uses inside loops counting more.
#include <algorithm>
#include <functional>
#include <utility>

#include "live_state.h"

namespace N64Vantic::live {

namespace {

constexpr uint64_t kLoopWeight = 8;
constexpr uint64_t kMaxWeight = uint64_t(1) << 30;

// Index of the instruction a branch or jump at index k goes to, or -1 (not a branch, or outside the function).
int64_t branch_target(uint32_t w, size_t k, uint32_t vram, size_t count) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31;
    int64_t target = -1;
    if (op == 1 || (op >= 4 && op <= 7) || (op >= 20 && op <= 23) || (op == 0x11 && rs == 8)) {
        target = int64_t(k) + 1 + int16_t(w & 0xFFFF);
    } else if (op == 2) {
        const uint32_t next = vram + uint32_t(4 * (k + 1));
        const uint32_t addr = (next & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (addr >= vram) target = int64_t((addr - vram) / 4);
    }
    return target >= 0 && target < int64_t(count) ? target : -1;
}

// Whether the word has a delay slot: branches, jumps, calls and register jumps.
bool has_delay_slot(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, funct = w & 63;
    return op == 1 || (op >= 2 && op <= 7) || (op >= 20 && op <= 23) || (op == 0x11 && rs == 8) ||
           (op == 0 && (funct == 8 || funct == 9));
}

// A successor that stands for any instruction of the function: where a switch (jr through a register other than
// ra) may go.
constexpr int64_t kAnywhere = -2;

// Where control goes after instruction i, within [first, last] (at most two places; -1 for none): a delay slot
// goes where its branch goes.
std::array<int64_t, 2> successors(const PlanScratch& d, size_t i) {
    if (d.delay[i] || i == 0 || !d.delay[i - 1]) return {int64_t(i) + 1, -1};
    const uint32_t b = d.words[i - 1], op = b >> 26, funct = b & 63;
    const bool always = op == 2 || (op == 4 && ((b >> 21) & 31) == ((b >> 16) & 31));
    if (op == 0 && funct == 8) return {((b >> 21) & 31) == 31 ? -1 : kAnywhere, -1};  // jr: a return or a switch
    return {d.target[i - 1], always ? -1 : int64_t(i) + 1};
}

// Instruction weights: each backward branch repeats the instructions between its target and its delay slot that
// lead back to it (a switch in the range is taken to lead back through one of its cases); a loop whose range lies
// inside another's with an earlier head repeats them once more (back branches to one head are one loop). Loops whose
// ranges only overlap (the back jump of an `else` placed after the loop body) do not multiply each other, and the code
// after a return in the range (the function's exit) is not repeated.
void loop_weights(PlanScratch& d) {
    const size_t n = d.words.size();
    d.loops.clear();
    for (size_t k = 0; k + 1 < n; ++k) {
        const int64_t t = d.target[k];
        if (t >= 0 && size_t(t) <= k) d.loops.emplace_back(size_t(t), k + 1);
    }
    d.weight.assign(n, 1);
    if (d.loops.empty()) return;
    // Decoded once: the searches below visit each instruction many times.
    d.succ.resize(n);
    for (size_t i = 0; i < n; ++i) d.succ[i] = successors(d, i);
    const auto& loops = d.loops;
    for (size_t j = 0; j < loops.size(); ++j) {
        const auto [first, last] = loops[j];
        uint64_t w = kLoopWeight;
        for (size_t k = 0; k < loops.size(); ++k) {
            const bool outer = loops[k].first < first && loops[k].second >= last;
            if (outer) w = std::min(w * kLoopWeight, kMaxWeight);
        }
        // The instructions of the range that lead to the back branch, found backwards until nothing changes.
        d.reaches.assign(last - first + 1, 0);
        d.reaches[last - first] = 1;
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = last; i-- > first;) {
                if (d.reaches[i - first]) continue;
                for (int64_t next : d.succ[i]) {
                    const bool back = next == kAnywhere || (next >= int64_t(first) && next <= int64_t(last) &&
                                                            d.reaches[size_t(next) - first]);
                    if (back) {
                        d.reaches[i - first] = 1;
                        changed = true;
                        break;
                    }
                }
            }
        }
        for (size_t i = first; i <= last; ++i) {
            if (d.reaches[i - first]) d.weight[i] = std::max(d.weight[i], w);
        }
    }
}

void count_uses(uint32_t w, uint64_t weight, std::array<uint64_t, 32>& uses) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    if (op == 0x11) {  // float unit: only moves to and from it name general registers
        if (rs == 0 || rs == 1 || rs == 4 || rs == 5) uses[rt] += weight;
        return;
    }
    if (op == 2 || op == 3) return;
    uses[rs] += weight;
    uses[rt] += weight;
    if (op == 0) uses[rd] += weight;
}

// Whether the word may read or write hi/lo (SPECIAL 0x10-0x1F: moves, multiplies, divides, and the variable
// doubleword shifts beside them) or the float condition (any coprocessor 1 word, or movf/movt).
bool may_use_hilo(uint32_t w) { return w >> 26 == 0 && (w & 63) >= 0x10 && (w & 63) <= 0x1F; }
bool may_use_cond(uint32_t w) {
    const uint32_t op = w >> 26;
    return op == 0x11 || op == 0x13 || (op == 0 && (w & 63) == 0x01);
}

// A move from or to hi or lo. A multiply or divide writes both at the same cost in the frame as in host registers
// (one store or one move each), so only the moves count.
bool moves_hilo(uint32_t w) { return w >> 26 == 0 && (w & 63) >= 0x10 && (w & 63) <= 0x13; }

constexpr uint32_t kAll = ~uint32_t(1);  // every register but $0

// The general registers an instruction reads and writes, for the liveness below. Anything that may reach the
// context or leave the function (calls, returns, host services, traps, merging loads, conditional moves, float
// control, coprocessor 0, unknown words) reads every register and writes none.
void uses_and_defs(uint32_t w, uint32_t& use, uint32_t& def) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, funct = w & 63;
    const uint32_t s = uint32_t(1) << rs, t = uint32_t(1) << rt, d = uint32_t(1) << rd;
    use = kAll;
    def = 0;
    auto set = [&](uint32_t u, uint32_t v) {
        use = u & kAll;
        def = v & kAll;
    };
    switch (op) {
        case 0x00:
            if (funct == 0x00 || funct == 0x02 || funct == 0x03 || funct == 0x38 || funct == 0x3A || funct == 0x3B ||
                funct == 0x3C || funct == 0x3E || funct == 0x3F) {
                set(t, d);
            } else if (funct == 0x04 || funct == 0x06 || funct == 0x07 || funct == 0x14 || funct == 0x16 ||
                       funct == 0x17 || funct == 0x21 || funct == 0x23 || (funct >= 0x24 && funct <= 0x27) ||
                       funct == 0x2A || funct == 0x2B || funct == 0x2D || funct == 0x2F) {
                set(s | t, d);
            } else if (funct == 0x10 || funct == 0x12) {
                set(0, d);
            } else if (funct == 0x11 || funct == 0x13) {
                set(s, 0);
            } else if (funct >= 0x18 && funct <= 0x1F) {
                set(s | t, 0);
            }
            return;
        case 0x01:
            if (rt <= 3) set(s, 0);
            return;
        case 0x02:
            set(0, 0);
            return;
        case 0x04:
        case 0x05:
        case 0x14:
        case 0x15:
            set(s | t, 0);
            return;
        case 0x06:
        case 0x07:
        case 0x16:
        case 0x17:
            set(s, 0);
            return;
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x19:
        case 0x20:
        case 0x21:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x27:
        case 0x37:
            set(s, t);
            return;
        case 0x0F:
            set(0, t);
            return;
        case 0x28:
        case 0x29:
        case 0x2B:
        case 0x3F:
            set(s | t, 0);
            return;
        case 0x31:
        case 0x35:
        case 0x39:
        case 0x3D:
            set(s, 0);
            return;
        case 0x11:
            if (rs == 0 || rs == 1) {
                set(0, t);
            } else if (rs == 4 || rs == 5) {
                set(t, 0);
            } else if (rs != 2 && rs != 6) {
                set(0, 0);
            }
            return;
        default:
            return;
    }
}

bool is_call(uint32_t w) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 31, funct = w & 63;
    return op == 3 || (op == 1 && rt >= 16 && rt <= 19) || (op == 0 && funct == 9);
}

bool is_likely(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    return (op >= 0x14 && op <= 0x17) || (op == 1 && (rt == 2 || rt == 3)) || (op == 0x11 && rs == 8 && (rt & 2));
}

constexpr uint32_t kLo = 1, kHi = 2, kHiLo = kLo | kHi;

// Hi and lo read and written by an instruction: the moves, multiplies and divides, and everything that may reach
// the context or leave the function (what reads every general register above) reads both.
void hilo_uses_and_defs(uint32_t w, uint32_t gpr_use, uint32_t& use, uint32_t& def) {
    use = gpr_use == kAll ? kHiLo : 0;
    def = 0;
    const uint32_t op = w >> 26, funct = w & 63;
    if (op != 0 || funct < 0x10 || funct > 0x1F) return;
    if (funct == 0x10 || funct == 0x12) {
        use = funct == 0x10 ? kHi : kLo;
    } else if (funct == 0x11 || funct == 0x13) {
        def = funct == 0x11 ? kHi : kLo;
    } else if (funct >= 0x18) {
        def = kHiLo;
    }
}

// Where control goes after each instruction, for the liveness pass: up to two instructions (-1 for none), and
// `leaves` where it may leave the function or reach the context. A delay slot goes on where its branch goes.
void flow_of(PlanScratch& d) {
    const size_t n = d.words.size();
    d.next.assign(n, {-1, -1});
    d.leaves.assign(n, 0);
    auto follow = [&](size_t i, int slot, int64_t k) {
        if (k >= 0 && size_t(k) < n) {
            d.next[i][slot] = k;
        } else {
            d.leaves[i] = 1;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = d.words[i];
        if (d.delay[i]) {
            follow(i, 0, int64_t(i) + 1);
            if (is_likely(w)) follow(i, 1, int64_t(i) + 2);
            continue;
        }
        if (i == 0 || !d.delay[i - 1]) {
            follow(i, 0, int64_t(i) + 1);
            continue;
        }
        const uint32_t b = d.words[i - 1], op = b >> 26;
        if (is_call(b) || (op == 0 && (b & 63) == 8)) {
            d.leaves[i] = 1;
            continue;
        }
        follow(i, 0, d.target[i - 1]);
        const bool always = op == 2 || (op == 4 && ((b >> 21) & 31) == ((b >> 16) & 31)) ||
                            (op == 1 && ((b >> 21) & 31) == 0 && (((b >> 16) & 31) == 1));
        if (!always && !is_likely(b)) follow(i, 1, int64_t(i) + 1);
    }
}

// The places of the liveness pass: general registers in bits 1-31, lo and hi in bits 32 and 33. Leaving the
// function reads them all.
constexpr int kHiLoShift = 32;
constexpr uint64_t kEverything = uint64_t(kAll) | (uint64_t(kHiLo) << kHiLoShift);

// What is live after instruction i, from what is live before each instruction.
uint64_t live_after(const PlanScratch& d, size_t i) {
    uint64_t v = d.leaves[i] ? kEverything : 0;
    for (const int64_t k : d.next[i]) {
        if (k >= 0) v |= d.live[size_t(k)];
    }
    return v;
}

// Backward liveness of general registers, hi and lo together (each place on its own, so one pass serves all):
// per instruction, what is live before it.
void live_before(PlanScratch& d) {
    const size_t n = d.words.size();
    d.live.assign(n, 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = n; i-- > 0;) {
            const uint64_t now = d.use[i] | (live_after(d, i) & ~d.def[i]);
            if (now != d.live[i]) {
                d.live[i] = now;
                changed = true;
            }
        }
    }
}

// Decodes each word once: swapped, its branch target, whether it has a delay slot, what it reads and writes.
void decode_words(const std::vector<uint32_t>& words, uint32_t vram, PlanScratch& d) {
    const size_t n = words.size();
    d.words.resize(n);
    d.target.resize(n);
    d.delay.resize(n);
    d.use.resize(n);
    d.def.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = __builtin_bswap32(words[i]);
        d.words[i] = w;
        d.target[i] = branch_target(w, i, vram, n);
        d.delay[i] = has_delay_slot(w);
        uint32_t use = 0, def = 0, hilo_use = 0, hilo_def = 0;
        uses_and_defs(w, use, def);
        hilo_uses_and_defs(w, use, hilo_use, hilo_def);
        d.use[i] = use | (uint64_t(hilo_use) << kHiLoShift);
        d.def[i] = def | (uint64_t(hilo_def) << kHiLoShift);
    }
}

Pins choose_pins(const PlanScratch& d) {
    std::array<uint64_t, 32> uses{};
    bool uses_hilo = false, uses_cond = false;
    uint64_t hilo_moves = 0;
    for (size_t k = 0; k < d.words.size(); ++k) {
        const uint32_t w = d.words[k];
        count_uses(w, d.weight[k], uses);
        uses_hilo |= may_use_hilo(w);
        uses_cond |= may_use_cond(w);
        if (moves_hilo(w)) hilo_moves += d.weight[k];
    }
    uses[0] = 0;
    // rbp is saved by the function frame; r8-r11, rsi and rdi are clobbered by calls and by the few emitters that
    // use them as scratch (those reload the pins afterwards); r13-r15 are saved by the frame.
    using O = Xbyak::Operand;
    std::array<int8_t, 10> homes = {O::RBP, O::R8, O::R9, O::R10, O::R11, O::RSI, O::RDI};
    size_t count = 7;
    Pins pins;
    if (!uses_cond) homes[count++] = int8_t(Regs::s2.getIdx());
    // Hi and lo move to the frame when the registers that would get their host registers (those used often enough
    // to be kept at all) are used more.
    std::array<uint64_t, 32> sorted = uses;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    auto keepable = [](uint64_t n) { return n >= 3 ? n : 0; };
    const uint64_t extra = keepable(sorted[count]) + keepable(sorted[count + 1]);
    if (!uses_hilo || extra > hilo_moves) {
        homes[count++] = int8_t(Regs::s3.getIdx());
        homes[count++] = int8_t(Regs::s4.getIdx());
        pins.hilo_lent = true;
    }
    for (size_t h = 0; h < count; ++h) {
        const auto best = std::max_element(uses.begin(), uses.end());
        if (*best < 3) break;
        pins.home[best - uses.begin()] = homes[h];
        pins.cond_lent |= homes[h] == Regs::s2.getIdx();
        *best = 0;
    }
    return pins;
}

}  // namespace

void plan_function(const std::vector<uint32_t>& words, uint32_t vram, PlanScratch& d, Pins& pins,
                   std::vector<uint32_t>& dead_at, std::vector<uint8_t>& hilo_dead_after) {
    const size_t n = words.size();
    decode_words(words, vram, d);
    d.branched_to.assign(n, 0);
    d.may_switch = false;
    for (size_t i = 0; i < n; ++i) {
        if (d.target[i] >= 0) d.branched_to[size_t(d.target[i])] = 1;
        const uint32_t w = d.words[i];
        if (w >> 26 == 0 && (w & 63) == 8 && ((w >> 21) & 31) != 31) d.may_switch = true;
    }
    loop_weights(d);
    pins = choose_pins(d);
    flow_of(d);
    live_before(d);
    dead_at.resize(n);
    hilo_dead_after.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // A label on a delay slot is placed behind its branch, so nothing is said about it; a delay slot may also
        // be emitted apart from its place (on the taken path only, or before its branch's test).
        const bool slot = i > 0 && d.delay[i - 1];
        dead_at[i] = slot ? 0 : uint32_t(~d.live[i]) & kAll;
        hilo_dead_after[i] = slot ? 0 : uint8_t(~(live_after(d, i) >> kHiLoShift) & kHiLo);
    }
}

}  // namespace N64Vantic::live
