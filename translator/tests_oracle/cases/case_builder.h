// The shared builder of generated differential cases: seeded noise, case functions and input pairs.
#pragma once

#include <fmt/format.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "instruction_cases.h"

namespace oracle::case_builder {

inline uint64_t sx32(uint64_t v) { return uint64_t(int64_t(int32_t(uint32_t(v)))); }

constexpr uint32_t kData = kWindowAddr + 0x100;  // base register of the memory forms

struct Builder {
    Abi abi;
    std::mt19937_64 rng;
    CaseSet set;

    uint64_t random_reg(bool wide) { return wide ? rng() : sx32(rng()); }

    // A block whose other registers hold seeded noise, so a missing or extra write shows.
    Block base_block(bool wide) {
        Block b = make_block(0);
        for (int r = 1; r < 32; ++r) {
            if (r == 29 || r == 31) continue;
            b.gpr[r] = random_reg(wide);
        }
        for (uint32_t off = 0; off < kWindowSize - 0x200; ++off) b.window[off] = uint8_t(off * 7 + 3);
        return b;
    }

    CaseFunction& add(const std::string& tag, const std::string& body) {
        CaseFunction f;
        f.name = fmt::format("t{}_{}", set.functions.size(), tag);
        f.body = body;
        set.functions.push_back(std::move(f));
        return set.functions.back();
    }

    // Pairs of values for $4 and $5: every edge value against a few others, plus seeded random pairs.
    std::vector<std::pair<uint64_t, uint64_t>> pairs(bool wide, size_t randoms = 6) {
        const auto& edges = wide ? edge_values_64() : edge_values_32();
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (size_t i = 0; i < edges.size(); ++i) {
            out.emplace_back(edges[i], edges[(i * 5 + 3) % edges.size()]);
            out.emplace_back(edges[(i * 3 + 1) % edges.size()], edges[i]);
        }
        for (size_t i = 0; i < randoms; ++i) out.emplace_back(random_reg(wide), random_reg(wide));
        return out;
    }
};

inline std::string ret() { return "  jr $31\n  nop\n"; }

}  // namespace oracle::case_builder
