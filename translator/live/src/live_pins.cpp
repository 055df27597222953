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

// Where control goes after instruction i, within [first, last] (at most two places; -1 for none): a delay slot
// goes where its branch goes.
std::array<int64_t, 2> successors(const std::vector<uint32_t>& words, uint32_t vram, size_t i) {
    const uint32_t w = __builtin_bswap32(words[i]);
    if (has_delay_slot(w) || i == 0 || !has_delay_slot(__builtin_bswap32(words[i - 1]))) {
        return {int64_t(i) + 1, -1};
    }
    const uint32_t b = __builtin_bswap32(words[i - 1]), op = b >> 26, funct = b & 63;
    const bool always = op == 2 || (op == 4 && ((b >> 21) & 31) == ((b >> 16) & 31));
    const bool returns = op == 0 && funct == 8;  // jr: a return or a switch, neither back into the range
    const int64_t target = branch_target(b, i - 1, vram, words.size());
    if (returns) return {-1, -1};
    return {target, always ? -1 : int64_t(i) + 1};
}

// Instruction weights: each backward branch repeats the instructions between its target and its delay slot that
// lead back to it; a loop whose range lies inside another's repeats them once more. Loops whose ranges only
// overlap (the back jump of an `else` placed after the loop body) do not multiply each other, and the code after a
// return in the range (the function's exit) is not repeated.
std::vector<uint64_t> loop_weights(const std::vector<uint32_t>& words, uint32_t vram) {
    std::vector<std::pair<size_t, size_t>> loops;
    for (size_t k = 0; k + 1 < words.size(); ++k) {
        const int64_t t = branch_target(__builtin_bswap32(words[k]), k, vram, words.size());
        if (t >= 0 && size_t(t) <= k) loops.emplace_back(size_t(t), k + 1);
    }
    std::vector<uint64_t> weight(words.size(), 1);
    std::vector<uint8_t> reaches;
    for (size_t j = 0; j < loops.size(); ++j) {
        const auto [first, last] = loops[j];
        uint64_t w = kLoopWeight;
        for (size_t k = 0; k < loops.size(); ++k) {
            const bool outer = loops[k].first <= first && loops[k].second >= last;
            if (k != j && outer && (loops[k] != loops[j] || k < j)) w = std::min(w * kLoopWeight, kMaxWeight);
        }
        // The instructions of the range that lead to the back branch, found backwards until nothing changes.
        reaches.assign(last - first + 1, 0);
        reaches[last - first] = 1;
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = last; i-- > first;) {
                if (reaches[i - first]) continue;
                for (int64_t n : successors(words, vram, i)) {
                    if (n >= int64_t(first) && n <= int64_t(last) && reaches[size_t(n) - first]) {
                        reaches[i - first] = 1;
                        changed = true;
                        break;
                    }
                }
            }
        }
        for (size_t i = first; i <= last; ++i) {
            if (reaches[i - first]) weight[i] = std::max(weight[i], w);
        }
    }
    return weight;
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

// Whether any word may read or write hi/lo (SPECIAL 0x10-0x1F: moves, multiplies, divides, and the variable
// doubleword shifts beside them) or the float condition (any coprocessor 1 word, or movf/movt).
void scan_special_registers(const std::vector<uint32_t>& words, bool& uses_hilo, bool& uses_cond) {
    uses_hilo = uses_cond = false;
    for (uint32_t w : words) {
        w = __builtin_bswap32(w);
        const uint32_t op = w >> 26, funct = w & 63;
        if (op == 0 && funct >= 0x10 && funct <= 0x1F) uses_hilo = true;
        if (op == 0x11 || op == 0x13 || (op == 0 && funct == 0x01)) uses_cond = true;
    }
}

// Weighted moves from and to hi and lo. A multiply or divide writes both at the same cost in the frame as in host
// registers (one store or one move each), so only the moves count.
uint64_t hilo_uses(const std::vector<uint32_t>& words, const std::vector<uint64_t>& weight) {
    uint64_t uses = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        const uint32_t w = __builtin_bswap32(words[k]), funct = w & 63;
        if (w >> 26 == 0 && funct >= 0x10 && funct <= 0x13) uses += weight[k];
    }
    return uses;
}

}  // namespace

Pins choose_pins(const std::vector<uint32_t>& words, uint32_t vram) {
    const std::vector<uint64_t> weight = loop_weights(words, vram);
    std::array<uint64_t, 32> uses{};
    for (size_t k = 0; k < words.size(); ++k) count_uses(__builtin_bswap32(words[k]), weight[k], uses);
    uses[0] = 0;
    // rbp is saved by the function frame; r8-r11, rsi and rdi are clobbered by calls and by the few emitters that
    // use them as scratch (those reload the pins afterwards); r13-r15 are saved by the frame.
    using O = Xbyak::Operand;
    std::vector<int8_t> homes = {O::RBP, O::R8, O::R9, O::R10, O::R11, O::RSI, O::RDI};
    Pins pins;
    bool uses_hilo = false, uses_cond = false;
    scan_special_registers(words, uses_hilo, uses_cond);
    if (!uses_cond) homes.push_back(int8_t(Regs::s2.getIdx()));
    // Hi and lo move to the frame when the two registers that would get their host registers are used more.
    std::array<uint64_t, 32> sorted = uses;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const uint64_t extra = sorted[homes.size()] + sorted[homes.size() + 1];
    if (!uses_hilo || (sorted[homes.size() + 1] >= 3 && extra > hilo_uses(words, weight))) {
        homes.push_back(int8_t(Regs::s3.getIdx()));
        homes.push_back(int8_t(Regs::s4.getIdx()));
        pins.hilo_lent = true;
    }
    for (int8_t home : homes) {
        const auto best = std::max_element(uses.begin(), uses.end());
        if (*best < 3) break;
        pins.home[best - uses.begin()] = home;
        pins.cond_lent |= home == Regs::s2.getIdx();
        *best = 0;
    }
    return pins;
}

}  // namespace N64Vantic::live
