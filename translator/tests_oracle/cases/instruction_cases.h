// Generated differential cases: one small MIPS function per instruction form, each with a table of inputs drawn
// from edge values and a fixed-seed generator, so every run replays the same cases.
#pragma once

#include <string>
#include <vector>

#include "harness/block.h"

namespace oracle {

struct CaseFunction {
    std::string name;           // symbol of the function in the program
    std::string body;           // assembly lines, ending with the return
    std::vector<Block> inputs;  // func is filled once the program is built
};

struct CaseSet {
    std::vector<CaseFunction> functions;
    // All functions as one assembly file.
    std::string assembly() const;
};

// Instruction x edge-value cases for one ABI: 32-bit forms for both, 64-bit forms for n32 only.
CaseSet instruction_cases(Abi abi, unsigned seed);

// Seeded random straight-line sequences of integer and memory instructions. o32 draws from the 32-bit forms; n32
// from the forms that are defined for any 64-bit register value (32-bit forms on values that are not sign-extended
// are unpredictable on the console).
CaseSet random_sequences(Abi abi, unsigned seed, int functions, int length);

// Seeded random floating-point sequences (arithmetic, conversions, compares and moves) on values that can never
// become NaN, infinite or denormal.
CaseSet random_fp_sequences(Abi abi, unsigned seed, int functions, int length);

// Edge values of 64-bit registers: zero, +-1, the 32-bit limits and 64-bit sign patterns.
const std::vector<uint64_t>& edge_values_64();
// The same set reduced to values that are valid 32-bit registers (sign-extended from bit 31).
const std::vector<uint64_t>& edge_values_32();

}  // namespace oracle
