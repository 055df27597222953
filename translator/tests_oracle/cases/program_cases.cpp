/*
 * Prepares calls to the functions in programs.c: program_source loads that C text, and
 * program_calls lists function names with the argument registers and memory to start each from.
 * The entries have empty bodies because the code comes from the C file. Inputs are drawn in
 * sequence from one seeded generator, so the same seed repeats them and an extra draw changes the
 * random data after it. Buffers are written into the block's window and passed by their address.
 */
#include "program_cases.h"

#include <bit>
#include <cstring>
#include <random>

#include "harness/tools.h"

namespace oracle {

namespace {

// Buffers start here and the highest address passed is 0x800 above it, so the window has to reach
// well beyond that.
constexpr uint32_t kProgramData = kWindowAddr + 0x100;

}  // namespace

SourceFile program_source() { return {"programs.c", read_text(std::filesystem::path(ORACLE_MIPS_DIR) / "programs.c")}; }

std::vector<CaseFunction> program_calls(Abi abi, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<CaseFunction> out;
    out.reserve(32);  // references to entries are held while others are added
    auto call = [&](const std::string& name) -> CaseFunction& {
        out.push_back({name, {}, {}});
        return out.back();
    };
    auto random_bytes = [&](Block& b, uint32_t addr, uint32_t n) {
        // The window is indexed by distance from its base address. Nothing checks the bound, so
        // addr + n has to stay inside the window.
        for (uint32_t i = 0; i < n; ++i) b.window[addr - kWindowAddr + i] = uint8_t(rng());
    };
    // 64-bit arguments: o32 passes them in register pairs, high word first; n32 in one register each.
    auto put64 = [&](Block& b, int first, uint64_t v) {
        if (abi == Abi::O32) {
            // Each half is sign-extended, as a 32-bit register value must be: 0x00000000FFFFFFFF
            // becomes 0 in the first register and all ones in the second.
            b.gpr[first] = uint64_t(int64_t(int32_t(v >> 32)));
            b.gpr[first + 1] = uint64_t(int64_t(int32_t(v)));
        } else {
            b.gpr[first] = v;
        }
    };
    for (const char* crc : {"prog_crc32", "prog_crc32_table"}) {
        auto& f = call(crc);
        for (uint32_t n : {0u, 1u, 7u, 64u, 1000u}) {
            Block b = make_block(0);
            random_bytes(b, kProgramData, n);
            b.gpr[4] = kProgramData;
            b.gpr[5] = n;
            f.inputs.push_back(b);
        }
    }
    {
        auto& f = call("prog_quicksort");
        // Sizes start at 1 because $6 gets n - 1, the last index, and would turn negative for an
        // empty array. About a third of the words come from just five values at 0x80000000, giving
        // duplicates and the lowest signed numbers.
        for (int n : {1, 2, 17, 200}) {
            Block b = make_block(0);
            for (int i = 0; i < n; ++i)
                b.put32(kProgramData + 4 * i, (rng() % 3 == 0) ? 0x80000000u + rng() % 5 : rng());
            b.gpr[4] = kProgramData;
            b.gpr[5] = 0;
            b.gpr[6] = uint64_t(n - 1);
            f.inputs.push_back(b);
        }
    }
    {
        auto& f = call("prog_machine");
        for (uint32_t n : {0u, 5u, 300u}) {
            Block b = make_block(0);
            random_bytes(b, kProgramData, n);
            b.gpr[4] = kProgramData;
            b.gpr[5] = n;
            f.inputs.push_back(b);
        }
    }
    {
        auto& f = call("prog_ackermann");
        for (auto [m, n] : {std::pair{0, 0}, std::pair{1, 3}, std::pair{2, 3}, std::pair{3, 3}}) {
            Block b = make_block(0);
            b.gpr[4] = m;
            b.gpr[5] = n;
            f.inputs.push_back(b);
        }
        auto& fib = call("prog_fib");
        for (int n : {0, 1, 10, 15}) {
            Block b = make_block(0);
            b.gpr[4] = n;
            fib.inputs.push_back(b);
        }
    }
    out.push_back({"prog_apply", {}, {}});
    const size_t apply_index = out.size() - 1;
    // The square of -46341 is 2147488281, just past the signed 32-bit limit.
    for (int x : {0, 3, -46341}) {
        Block b = make_block(0);
        b.gpr[5] = uint64_t(int64_t(x));
        out[apply_index].inputs.push_back(b);  // $4 is set to prog_square's address once the program is built
    }
    {
        auto& f = call("prog_poly");
        for (double x : {0.0, 1.0, -2.5, 1e5, 0.1}) {
            Block b = make_block(0);
            b.fpr[12] = std::bit_cast<uint64_t>(x);
            f.inputs.push_back(b);
        }
        auto& s = call("prog_newton_sqrt");
        for (double x : {0.0, 2.0, 1e6, 0.25}) {
            Block b = make_block(0);
            b.fpr[12] = std::bit_cast<uint64_t>(x);
            s.inputs.push_back(b);
        }
        auto& d = call("prog_dot");
        for (int n : {0, 3, 50}) {
            Block b = make_block(0);
            for (int i = 0; i < 2 * n; ++i) {
                // The conversion to int comes before the subtraction, so half the range is
                // negative. Multiples of 1/64 up to 15.625 in size are exact as floats. The second
                // array follows the first directly, which is why 2n values are written.
                b.put32(kProgramData + 4 * i, std::bit_cast<uint32_t>(float(int(rng() % 2001) - 1000) / 64.0f));
            }
            b.gpr[4] = kProgramData;
            b.gpr[5] = kProgramData + 4 * n;
            b.gpr[6] = n;
            d.inputs.push_back(b);
        }
        auto& m = call("prog_float_mix");
        for (auto [a, c] : {std::pair{0, 0}, std::pair{7, 2}, std::pair{-1000, 3}, std::pair{123456, -77}}) {
            Block b = make_block(0);
            b.gpr[4] = uint64_t(int64_t(a));
            b.gpr[5] = uint64_t(int64_t(c));
            m.inputs.push_back(b);
        }
    }
    {
        auto& f = call("prog_records");
        for (int n : {0, 1, 5}) {
            Block b = make_block(0);
            random_bytes(b, kProgramData, 0x400);
            // Done after the random fill, which could otherwise leave a NaN pattern in these
            // doubles. Record 2 gets 2.25 at offset 224, and five records of 96 bytes fit in the
            // 0x400 bytes filled.
            for (int i = 0; i < n; ++i) b.put64(kProgramData + 96 * i + 32, std::bit_cast<uint64_t>(double(i) + 0.25));
            b.gpr[4] = kProgramData + 0x800;
            b.gpr[5] = kProgramData;
            b.gpr[6] = n;
            f.inputs.push_back(b);
        }
        auto& st = call("prog_strings");
        for (const char* text : {"", "a", "Quorvan Blocks", "the quick brown fox jumps over the lazy dog"}) {
            Block b = make_block(0);
            for (size_t i = 0; text[i]; ++i) b.window[kProgramData - kWindowAddr + i] = uint8_t(text[i]);
            b.window[kProgramData - kWindowAddr + std::strlen(text)] = 0;
            b.gpr[4] = kProgramData;
            st.inputs.push_back(b);
        }
    }
    {
        auto& f = call("prog_mix64");
        // f is still in use after this call, which is valid only while the list stays within its
        // reserved capacity.
        auto& c = call("prog_compare64");
        const uint64_t vals[] = {
            0, 1, ~0ull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0x123456789ABCDEF0ull};
        for (size_t i = 0; i < std::size(vals); ++i) {
            for (auto* fn : {&f, &c}) {
                Block b = make_block(0);
                put64(b, 4, vals[i]);
                // On o32 the first value occupies $4 and $5, so the second starts at $6. The
                // partner index gives 3 for i = 3, so one pair has equal values.
                put64(b, abi == Abi::O32 ? 6 : 5, vals[(i * 3 + 1) % std::size(vals)]);
                fn->inputs.push_back(b);
            }
        }
    }
    return out;
}

}  // namespace oracle
